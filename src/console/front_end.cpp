// Placeholder front end: headless only.
#include "console/front_end.hpp"

#include <cstdio>

namespace norve {
namespace {

class Headless final : public FrontEnd {
public:
    void present(const Screen&) override {}
    std::optional<std::uint16_t> poll_key(int) override { return std::nullopt; }
    std::uint16_t wait_key() override { return 0x011B; }
    void echo_status(std::string_view text) override {
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
    bool pauses_wait() const override { return false; }
    void suspend() override {}
    void resume() override {}
    void shutdown() override { std::fflush(stdout); }
};

std::unique_ptr<FrontEnd>& installed() {
    static std::unique_ptr<FrontEnd> fe = std::make_unique<Headless>();
    return fe;
}

}  // namespace

std::unique_ptr<FrontEnd> choose_front_end() { return std::make_unique<Headless>(); }
FrontEnd& front_end() { return *installed(); }
void install_front_end(std::unique_ptr<FrontEnd> fe) { installed() = std::move(fe); }
void set_tick_source(TickSource) {}

}  // namespace norve
