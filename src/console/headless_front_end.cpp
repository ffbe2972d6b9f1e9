#include "console/headless_front_end.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "console/cp437.hpp"
#include "console/keys.hpp"
#include "host/file.hpp"

namespace norve {
namespace {

// Each status text is written to standard output at once, as one write straight to the
// descriptor, so a batch file's log shows each text as the run reaches it, whatever the run
// does next, and nothing of it waits in a buffer that a child process could inherit.
void write_out(std::string_view text) { write_all(STDOUT_FILENO, bytes_of(text)); }

class HeadlessFrontEnd final : public FrontEnd {
public:
    void present(const Screen&) override {}
    std::optional<std::uint16_t> poll_key(int) override { return std::nullopt; }
    std::uint16_t wait_key() override { return keys::esc; }
    void echo_status(std::string_view text) override {
        // Plain ASCII, as most status lines are, needs no conversion.
        if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            write_out(text);
        else
            write_out(cp437_to_utf8(text));
    }
    bool pauses_wait() const override { return false; }
    void suspend() override { std::fflush(stdout); }
    void resume() override {}
    void shutdown() override { std::fflush(stdout); }
};

}  // namespace

std::unique_ptr<FrontEnd> make_headless_front_end() { return std::make_unique<HeadlessFrontEnd>(); }

}  // namespace norve
