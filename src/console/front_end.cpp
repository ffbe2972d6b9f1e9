// The installed front end, the keyboard and the tick count as the system reads them.
#include "console/front_end.hpp"

#include <cstdlib>

#include <unistd.h>

#include "console/headless_front_end.hpp"
#include "console/terminal_front_end.hpp"
#include "console/window.hpp"
#include "host/clock.hpp"

namespace norve {
namespace {

// How long key_waiting lets the front end wait for a key: short enough for the pauses to
// notice Esc at once, long enough that a pause does not keep a processor busy.
constexpr int key_poll_ms = 5;

std::unique_ptr<FrontEnd>& installed() {
    static std::unique_ptr<FrontEnd> fe = make_headless_front_end();
    return fe;
}

TickSource& tick_source() {
    static TickSource source = ticks_since_midnight;
    return source;
}

// A key that key_waiting has taken from the front end and read_key has not yet returned.
std::optional<std::uint16_t> held_key;

bool on_a_terminal() {
    const char* term = std::getenv("TERM");
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && term != nullptr && *term != '\0' &&
           std::string_view(term) != "dumb";
}

}  // namespace

std::unique_ptr<FrontEnd> choose_front_end() {
    if (on_a_terminal()) {
        if (auto terminal = make_terminal_front_end()) return terminal;
    }
    return make_headless_front_end();
}

FrontEnd& front_end() { return *installed(); }

void install_front_end(std::unique_ptr<FrontEnd> fe) { installed() = std::move(fe); }

void set_tick_source(TickSource source) {
    tick_source() = source ? std::move(source) : TickSource(ticks_since_midnight);
}

void drop_held_key() { held_key.reset(); }

std::uint32_t read_ticks() { return tick_source()(); }

bool key_waiting() {
    if (held_key) return true;
    present_screen();
    held_key = front_end().poll_key(key_poll_ms);
    return held_key.has_value();
}

std::uint16_t read_key() {
    if (held_key) {
        std::uint16_t key = *held_key;
        held_key.reset();
        return key;
    }
    present_screen();
    return front_end().wait_key();
}

}  // namespace norve
