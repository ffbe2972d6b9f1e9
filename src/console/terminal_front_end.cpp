#include "console/terminal_front_end.hpp"

#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <langinfo.h>
#include <ncurses.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "console/cp437.hpp"
#include "console/keys.hpp"

namespace norve {
namespace {

// The PC's colour numbers (black, blue, green, cyan, red, magenta, brown, light grey) in
// curses' order (black, red, green, yellow, blue, magenta, cyan, white).
constexpr std::array<short, 8> curses_colour_of_dos = {
    COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE,
};

// Esc on its own must be seen at once; the sequences of the cursor keys arrive together.
constexpr int escape_delay_ms = 25;

// What the signal handler needs to put the terminal back; it may use nothing else.
volatile sig_atomic_t terminal_in_use = 0;
struct termios original_termios{};
char restore_sequence[256];
std::size_t restore_length = 0;

extern "C" void restore_terminal_and_die(int sig) {
    if (terminal_in_use) {
        ssize_t ignored = write(STDOUT_FILENO, restore_sequence, restore_length);
        (void)ignored;
        tcsetattr(STDIN_FILENO, TCSANOW, &original_termios);
    }
    // The handler was installed to run once: raising the signal again ends the process as the
    // signal would have.
    raise(sig);
}

void add_capability(const char* name) {
    const char* text = tigetstr(name);
    if (text == nullptr || text == reinterpret_cast<const char*>(-1)) return;
    std::size_t n = std::strlen(text);
    if (restore_length + n > sizeof restore_sequence) return;
    std::memcpy(restore_sequence + restore_length, text, n);
    restore_length += n;
}

void install_signal_handlers() {
    struct sigaction action{};
    action.sa_handler = restore_terminal_and_die;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE}) {
        sigaction(sig, &action, nullptr);
    }
}

bool utf8_locale() {
    std::string_view codeset = nl_langinfo(CODESET);
    return codeset == "UTF-8" || codeset == "utf8";
}

class TerminalFrontEnd;
TerminalFrontEnd* live_terminal = nullptr;

class TerminalFrontEnd final : public FrontEnd {
public:
    explicit TerminalFrontEnd(SCREEN* screen) : screen_(screen) {
        raw();
        noecho();
        nonl();
        keypad(stdscr, TRUE);
        intrflush(stdscr, FALSE);
        set_escdelay(escape_delay_ms);
        curs_set(0);
        set_up_colours();
        restore_length = 0;
        for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) add_capability(cap);
        live_terminal = this;
        terminal_in_use = 1;
    }
    ~TerminalFrontEnd() override {
        shutdown();
        if (live_terminal == this) live_terminal = nullptr;
    }

    void present(const Screen& screen) override {
        if (!active_) return;
        const int rows = std::min(LINES, screen_rows);
        const int cols = std::min(COLS, screen_cols);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                const Cell& cell = screen.at(r, c);
                if (shown_valid_ && shown_.at(r, c) == cell) continue;
                draw_cell(r, c, cell);
            }
        }
        shown_ = screen;
        shown_valid_ = true;
        if (screen.cursor_visible() && screen.cursor_row < rows && screen.cursor_col < cols) {
            move(screen.cursor_row, screen.cursor_col);
            curs_set(1);
        } else {
            curs_set(0);
        }
        refresh();
    }

    std::optional<std::uint16_t> poll_key(int timeout_ms) override {
        if (!active_) return std::nullopt;
        timeout(timeout_ms);
        wint_t ch = 0;
        int kind = get_wch(&ch);
        if (kind == ERR) {
            // A terminal that has gone away reads as no key at once, for ever: end as a
            // hangup does, rather than wait on it.
            if (terminal_gone()) raise(SIGHUP);
            return std::nullopt;
        }
        if (kind == KEY_CODE_YES) {
            if (ch == KEY_RESIZE) {
                redraw();
                return std::nullopt;
            }
            return keys::from_curses_key(static_cast<int>(ch));
        }
        return keys::from_char(static_cast<char32_t>(ch));
    }

    static bool terminal_gone() {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        return poll(&in, 1, 0) > 0 && (in.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    }

    std::uint16_t wait_key() override {
        for (;;) {
            if (!active_) return keys::esc;
            if (auto key = poll_key(-1)) return *key;
        }
    }

    void echo_status(std::string_view text) override {
        report_.append(text);
        // A report longer than any screen keeps its end, from a line's start.
        if (report_.size() > most_kept) {
            std::size_t cut = report_.find('\n', report_.size() - most_kept / 2);
            report_.erase(0, cut == std::string::npos ? report_.size() - most_kept / 2 : cut + 1);
        }
    }
    void clear_report() override {
        report_.clear();
        leave_report_ = false;
    }
    void leave_report() override { leave_report_ = true; }
    bool pauses_wait() const override { return true; }

    void suspend() override {
        if (!active_) return;
        terminal_in_use = 0;
        endwin();
        std::fflush(stdout);
    }

    void resume() override {
        if (!active_) return;
        terminal_in_use = 1;
        redraw();
    }

    void shutdown() override {
        if (!active_) return;
        active_ = false;
        terminal_in_use = 0;
        if (!isendwin()) endwin();
        if (leave_report_) std::fputs(cp437_to_utf8(report_).c_str(), stdout);
        std::fflush(stdout);
        delscreen(screen_);
        screen_ = nullptr;
    }

private:
    // What a report keeps at most: far more than a run's window shows.
    static constexpr std::size_t most_kept = 1 << 20;

    void set_up_colours() {
        if (!has_colors()) return;
        start_color();
        // Bright foregrounds are colours of their own where the terminal has sixteen and room
        // for all the pairs; elsewhere they are drawn bold.
        sixteen_colours_ = COLORS >= 16 && COLOR_PAIRS > 16 * 8;
        foregrounds_ = sixteen_colours_ ? 16 : 8;
        const int pairs = foregrounds_ * 8;
        // Pair 0 cannot be changed; when the terminal has no spare pair, it stands for light
        // grey on black and that combination's number goes to black on black.
        spare_pair_ = COLOR_PAIRS > pairs;
        if (!spare_pair_) assume_default_colors(COLOR_WHITE, COLOR_BLACK);
        for (int bg = 0; bg < 8; ++bg) {
            for (int fg = 0; fg < foregrounds_; ++fg) {
                short number = pair_number(static_cast<short>(fg), static_cast<short>(bg));
                if (number != 0) init_pair(number, static_cast<short>(fg), static_cast<short>(bg));
            }
        }
        colours_ = true;
    }

    short pair_number(short fg, short bg) const {
        const int index = bg * foregrounds_ + fg;
        if (spare_pair_) return static_cast<short>(index + 1);
        const int grey_on_black = COLOR_WHITE;
        if (index == grey_on_black) return 0;
        if (index == 0) return static_cast<short>(grey_on_black);
        return static_cast<short>(index);
    }

    void draw_cell(int r, int c, const Cell& cell) {
        const CellColours colours = cell_colours(cell.attr);
        attr_t attrs = colours.blink ? A_BLINK : A_NORMAL;
        short pair = 0;
        if (colours_) {
            short fg = colours.fg;
            if (colours.bright && sixteen_colours_) fg = static_cast<short>(fg + 8);
            if (colours.bright && !sixteen_colours_) attrs |= A_BOLD;
            pair = pair_number(fg, colours.bg);
        } else if (colours.bright) {
            attrs |= A_BOLD;
        }
        wchar_t text[2] = {static_cast<wchar_t>(cp437_unicode[cell.ch]), L'\0'};
        cchar_t shown{};
        setcchar(&shown, text, attrs, pair, nullptr);
        mvadd_wch(r, c, &shown);
    }

    // After a resize or an outside command: everything is drawn again.
    void redraw() {
        shown_valid_ = false;
        clearok(curscr, TRUE);
        erase();
        present(the_screen());
    }

    SCREEN* screen_;
    bool active_ = true;
    bool colours_ = false;
    bool sixteen_colours_ = false;
    bool spare_pair_ = true;
    int foregrounds_ = 8;
    Screen shown_{};
    bool shown_valid_ = false;
    std::string report_;
    bool leave_report_ = false;
};

void shut_down_at_exit() {
    if (live_terminal != nullptr) live_terminal->shutdown();
}

}  // namespace

CellColours cell_colours(std::uint8_t attr) {
    return CellColours{curses_colour_of_dos[attr & 0x07], curses_colour_of_dos[(attr >> 4) & 0x07],
                       (attr & 0x08) != 0, (attr & 0x80) != 0};
}

std::unique_ptr<FrontEnd> make_terminal_front_end() {
    // The screen's characters go out as UTF-8 whatever the user's locale says of them.
    std::setlocale(LC_CTYPE, "");
    if (!utf8_locale()) std::setlocale(LC_CTYPE, "C.UTF-8");
    tcgetattr(STDIN_FILENO, &original_termios);
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (screen == nullptr) return nullptr;
    auto terminal = std::make_unique<TerminalFrontEnd>(screen);
    static bool registered = false;
    if (!registered) {
        std::atexit(shut_down_at_exit);
        install_signal_handlers();
        registered = true;
    }
    return terminal;
}

}  // namespace norve
