#pragma once
// How the virtual screen meets the outside world. The terminal front end draws it with
// ncursesw and reads the keyboard raw; the headless one draws nothing, echoes the status
// window's text to standard output and never has a key waiting.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "console/screen.hpp"

namespace norve {

class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    // Draw the screen as it now stands.
    virtual void present(const Screen& screen) = 0;
    // A key that arrives within timeout_ms milliseconds, as a BIOS code.
    virtual std::optional<std::uint16_t> poll_key(int timeout_ms) = 0;
    // Wait for a key.
    virtual std::uint16_t wait_key() = 0;
    // Text written to the status window (code page 437, LF line ends).
    virtual void echo_status(std::string_view text) = 0;
    // A run's report is the status text since the report was last cleared (when its window
    // is opened, and once the menu has shown it). After leave_report, shutdown leaves the
    // report on the terminal's normal screen, written as the headless front end echoes it, so
    // that it can still be read once the program has ended; the headless front end has written
    // it already.
    virtual void clear_report() {}
    virtual void leave_report() {}
    // Whether timed pauses really wait (false when nobody watches a screen).
    virtual bool pauses_wait() const = 0;
    // Hand the terminal to an outside command, and take it back afterwards.
    virtual void suspend() = 0;
    virtual void resume() = 0;
    // Put the terminal back as it was; called on every way out of the program, perhaps more
    // than once.
    virtual void shutdown() = 0;
};

// The terminal front end when standard input and output are terminals and TERM is set and
// not "dumb" (and the terminal can be set up); the headless one otherwise.
std::unique_ptr<FrontEnd> choose_front_end();
FrontEnd& front_end();
void install_front_end(std::unique_ptr<FrontEnd> fe);

// Where read_ticks takes the time from; tests install a clock of their own. An empty source
// puts back the host's clock.
using TickSource = std::function<std::uint32_t()>;
void set_tick_source(TickSource source);

// Forgets a key that key_waiting took from the front end (part of reset_console).
void drop_held_key();

}  // namespace norve
