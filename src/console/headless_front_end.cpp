#include "console/headless_front_end.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "console/cp437.hpp"
#include "console/keys.hpp"

namespace norve {
namespace {

class HeadlessFrontEnd final : public FrontEnd {
public:
    void present(const Screen&) override {}
    std::optional<std::uint16_t> poll_key(int) override { return std::nullopt; }
    std::uint16_t wait_key() override { return keys::esc; }
    // A batch file's log should show each line as the run reaches it: every line end is sent
    // on at once.
    void echo_status(std::string_view text) override {
        // Plain ASCII, as most status lines are, needs no conversion.
        if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            std::fwrite(text.data(), 1, text.size(), stdout);
        } else {
            std::string utf8 = cp437_to_utf8(text);
            std::fwrite(utf8.data(), 1, utf8.size(), stdout);
        }
        if (text.find('\n') != std::string_view::npos) std::fflush(stdout);
    }
    bool pauses_wait() const override { return false; }
    void suspend() override { std::fflush(stdout); }
    void resume() override {}
    void shutdown() override { std::fflush(stdout); }
};

}  // namespace

std::unique_ptr<FrontEnd> make_headless_front_end() { return std::make_unique<HeadlessFrontEnd>(); }

}  // namespace norve
