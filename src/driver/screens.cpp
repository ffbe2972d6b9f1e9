// Pauses, the banner and the welcome screen.
#include "driver/screens.hpp"

#include "console/front_end.hpp"
#include "console/keys.hpp"
#include "driver/fatal.hpp"

namespace norve {
namespace {

constexpr int ticks_per_second = 18;
constexpr std::uint8_t key_code_mask = 0x7F;  // the scan code and the top bit are ignored
constexpr std::uint8_t ctrl_c_code = 3;
constexpr std::uint8_t esc_code = 27;
constexpr std::uint8_t cleared_attr = 0x07;

// The banner window: frame rows 10 to 18, columns 15 to 66.
constexpr int banner_row = 10, banner_col = 15, banner_width = 50, banner_height = 7;
constexpr std::uint8_t banner_text_attr = 0x15, banner_frame_attr = 0x64;
constexpr std::int16_t banner_seconds = 5;

constexpr std::uint8_t bright_bit = 0x08;
constexpr int welcome_col = 1;
constexpr std::int16_t welcome_seconds = 30;

// Single-line box drawing characters of CP437.
constexpr char box_top_left = '\xDA', box_top_right = '\xBF', box_bottom_left = '\xC0',
               box_bottom_right = '\xD9', box_horizontal = '\xC4', box_vertical = '\xB3';

constexpr BannerLine edge_line(char left, char right) {
    BannerLine line{};
    line[0] = left;
    for (std::size_t i = 1; i < 48; ++i) line[i] = box_horizontal;
    line[48] = right;
    return line;
}

// A line between the box's sides; the text must fill its 47 columns exactly.
constexpr BannerLine side_line(std::string_view inner) {
    if (inner.size() != 47) throw "a banner line holds 47 characters between its sides";
    BannerLine line{};
    line[0] = box_vertical;
    for (std::size_t i = 0; i < inner.size(); ++i) line[i + 1] = inner[i];
    line[48] = box_vertical;
    return line;
}

}  // namespace

// constinit: a line of the wrong width stops the build.
constinit const std::array<BannerLine, 6> banner_lines = {
    edge_line(box_top_left, box_top_right),
    side_line("  NORVE GT16+ Message<->QWK Message Interface  "),
    side_line("   Brings QWK mail to GT boards and back again "),
    side_line("   Free for every sysop to use, copy and share "),
    side_line("   No warranty: keep backups of your areas     "),
    edge_line(box_bottom_left, box_bottom_right),
};

const std::string_view welcome_title = " NORVE - Message Interface for GT and the QWK format ";

const std::array<WelcomeLine, 19> welcome_lines = {{
    {1, "Greetings & Welcome to NORVE 1.7\xE1"},
    {2, " "},
    {3, "I started to write NORVE because I needed a way of picking"},
    {4, "up similar Conferences to the ones that I sponsor, so that"},
    {5, "my users could have a more varied view of things, and need"},
    {6, "only log on to the one BBS to follow their interests.    "},
    {7, "I did not particularly want to join any other BBS Network,"},
    {8, "and certainly did not want the hassle of setting up another"},
    {9, "front end. So NORVE was the result. It allows me to call "},
    {10, "another BBS where I download the conferences in which I am"},
    {11, "interested in, and then creates GT messages from the .QWK "},
    {12, "file it downloads. "},
    {13, "To load messages back - nothing is simpler. I just run,"},
    {14, "NORVE's option which will generates a .REP file for me to"},
    {15, "upload to the remote BBS's QWK Mail reader."},
    {16, "My thanks to you all for testing NORVE. Please let me know"},
    {17, "of any improvements that may be made, no matter how trivial"},
    {18, "              'Success depends on feedback'"},
    {20, "     Press Esc to exit this screen or wait 30 seconds."},
}};

int poll_escape() {
    if (!key_waiting()) return 0;
    const std::uint8_t code = keys::char_code(read_key()) & key_code_mask;
    if (code == ctrl_c_code) {
        clear_screen(cleared_attr);
        set_cursor(0, 0, 0);
        throw ProgramExit{exit_code::done};
    }
    return code == esc_code ? 1 : 0;
}

// The keyboard is polled before every reading of the clock, so that an Esc typed ahead ends
// the pause at once. Only the low 16 bits of the count are used: the elapsed count, taken
// modulo 65,536, survives the wrap from 0xFFFF, and the restart at midnight ends the pause.
int wait_ticks(std::uint16_t ticks) {
    // With nobody at a screen there is nothing to wait for.
    if (!front_end().pauses_wait()) return ticks;
    const std::uint16_t start = static_cast<std::uint16_t>(read_ticks());
    for (;;) {
        if (poll_escape() == 1) return 0;
        const std::uint16_t now = static_cast<std::uint16_t>(read_ticks());
        const std::uint16_t elapsed = static_cast<std::uint16_t>(now - start);
        if (elapsed >= ticks) return ticks;
    }
}

int pause_seconds(std::int16_t seconds) {
    wait_ticks(static_cast<std::uint16_t>(ticks_per_second * seconds));
    return 0;
}

void show_banner() {
    park_cursor();
    WindowHandle w = open_window(window_plain, banner_row, banner_col, banner_width, banner_height,
                                 banner_text_attr, banner_frame_attr);
    if (w == 0) throw ProgramExit{exit_code::menu_left};
    for (const BannerLine& line : banner_lines) wn_printf(w, "%s\n", line.data());
    pause_seconds(banner_seconds);
    wn_close(w);
}

void show_welcome(WindowHandle w) {
    const std::uint8_t frame_attr = wn_frame_attr(w);
    wn_set_frame_attr(w, frame_attr | bright_bit);
    wn_title(w, welcome_title);
    wn_set_frame_attr(w, frame_attr);
    for (const WelcomeLine& line : welcome_lines) wn_puts(w, line.row, welcome_col, line.text);
    pause_seconds(welcome_seconds);
}

}  // namespace norve
