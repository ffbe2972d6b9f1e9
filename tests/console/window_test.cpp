/*
 * Drives the window layer and reads the outcome from the one virtual screen that its calls share.
 * Windows are opened, written to, raised and closed by handle, and the cells, attributes and
 * cursor are compared with what should stand there, above all with a copy taken before a window
 * covered them. The later tests cover the kept screen, the cursor, and when the screen is handed
 * to the front end and keys are taken from it.
 */
#include "console/window.hpp"

#include <gtest/gtest.h>

#include <string>

#include "console/screen.hpp"
#include "support/scripted_front_end.hpp"

namespace norve {
namespace {

using test::screen_text;

class WindowTest : public test::ScriptedConsole {
protected:
    // A screen where every cell differs from its neighbours, so that any cell put back from
    // the wrong place shows.
    void fill_pattern() {
        Screen& s = the_screen();
        for (int r = 0; r < screen_rows; ++r) {
            for (int c = 0; c < screen_cols; ++c) {
                // One column across changes the character by 1 and one row down by 7, so a block
                // put back one cell off cannot match. The mask keeps the blink bit clear.
                s.at(r, c) = Cell{static_cast<std::uint8_t>('A' + (r * 7 + c) % 26),
                                  static_cast<std::uint8_t>((r * 3 + c) & 0x7F)};
            }
        }
    }
};

TEST_F(WindowTest, FrameInteriorAndHiddenCursor) {
    // A visible cursor is set first, so that the check at the end shows that opening the window
    // hid it.
    set_cursor(0, 3, 4);
    // Width and height count the interior alone. The frame adds a cell on each side, so 5 by 2 at
    // row 2, column 3 takes up rows 2 to 5 and columns 3 to 9.
    WindowHandle w = open_window(window_plain, 2, 3, 5, 2, 0x1E, 0x4F);
    ASSERT_NE(w, 0);
    const Screen& s = the_screen();
    EXPECT_EQ(s.at(2, 3), (Cell{0xC9, 0x4F}));
    EXPECT_EQ(s.at(2, 9), (Cell{0xBB, 0x4F}));
    EXPECT_EQ(s.at(5, 3), (Cell{0xC8, 0x4F}));
    EXPECT_EQ(s.at(5, 9), (Cell{0xBC, 0x4F}));
    for (int c = 4; c <= 8; ++c) {
        EXPECT_EQ(s.at(2, c), (Cell{0xCD, 0x4F})) << c;
        EXPECT_EQ(s.at(5, c), (Cell{0xCD, 0x4F})) << c;
        EXPECT_EQ(s.at(3, c), (Cell{' ', 0x1E})) << c;
        EXPECT_EQ(s.at(4, c), (Cell{' ', 0x1E})) << c;
    }
    for (int r = 3; r <= 4; ++r) {
        EXPECT_EQ(s.at(r, 3), (Cell{0xBA, 0x4F}));
        EXPECT_EQ(s.at(r, 9), (Cell{0xBA, 0x4F}));
    }
    EXPECT_EQ(s.at(2, 10), Cell{});
    EXPECT_EQ(s.at(6, 3), Cell{});
    EXPECT_FALSE(s.cursor_visible());
}

TEST_F(WindowTest, WindowsThatDoNotFitAreRefused) {
    struct Case {
        int flags, row, col, width, height;
        bool fits;
    };
    // A plain window needs its size plus 2 each way: 78 + 2 fills the 80 columns and 23 + 2 the 25
    // rows. A shadow takes two more columns and one more row, so the largest is 76 by 22.
    const Case cases[] = {
        {window_plain, 0, 0, 78, 23, true},     // the status window fills the screen
        {window_plain, 0, 0, 79, 23, false},
        {window_plain, 0, 0, 78, 24, false},
        {window_plain, 1, 0, 78, 23, false},
        {window_plain, 0, 1, 78, 23, false},
        {window_plain, -1, 0, 5, 5, false},
        {window_plain, 0, -1, 5, 5, false},
        {window_plain, 0, 0, 0, 5, false},
        {window_plain, 0, 0, 5, 0, false},
        {window_shadow, 5, 14, 50, 15, true},   // the main menu
        {window_shadow, 0, 0, 76, 22, true},
        {window_shadow, 0, 0, 77, 22, false},   // the shadow would leave the screen
        {window_shadow, 0, 0, 76, 23, false},
        {window_plain, 10, 15, 50, 7, true},    // the banner
    };
    for (const Case& c : cases) {
        // Without a fresh console, windows from earlier cases would still be on the screen when a
        // refused one is checked for having drawn nothing.
        reset_console();
        WindowHandle w = open_window(c.flags, c.row, c.col, c.width, c.height, 0x17, 0x17);
        EXPECT_EQ(w != 0, c.fits) << c.flags << " " << c.row << "," << c.col << " " << c.width
                                  << "x" << c.height;
        if (!c.fits) {
            EXPECT_EQ(the_screen().cells, Screen{}.cells);
        }
    }
}

TEST_F(WindowTest, ShadowOfTheMainMenuDarkensWhatLiesThere) {
    fill_pattern();
    const Screen before = the_screen();
    ASSERT_NE(open_window(window_shadow, 5, 14, 50, 15, 0x17, 0x17), 0);
    const Screen& s = the_screen();
    for (int r = 0; r < screen_rows; ++r) {
        for (int c = 0; c < screen_cols; ++c) {
            const bool frame = r >= 5 && r <= 21 && c >= 14 && c <= 65;
            // The shadow starts one row lower and two columns further right than the frame. It
            // takes columns 66 and 67 beside it and row 22 below, and keeps the characters while
            // their attribute becomes 0.
            const bool shadow = (r >= 6 && r <= 22 && (c == 66 || c == 67)) ||
                                (r == 22 && c >= 16 && c <= 65);
            if (frame) {
                EXPECT_EQ(s.at(r, c).attr, 0x17) << r << "," << c;
            } else if (shadow) {
                EXPECT_EQ(s.at(r, c), (Cell{before.at(r, c).ch, 0x00})) << r << "," << c;
            } else {
                EXPECT_EQ(s.at(r, c), before.at(r, c)) << r << "," << c;
            }
        }
    }
}

TEST_F(WindowTest, ClosingPutsBackWhatLayBeneathAndTheCursor) {
    for (int flags : {window_plain, window_shadow}) {
        reset_console();
        fill_pattern();
        set_cursor(0, 3, 4);
        const Screen before = the_screen();
        WindowHandle outer = open_window(flags, 2, 2, 40, 10, 0x17, 0x17);
        wn_printf(outer, "outer text\n");
        // The cursor is moved between the two openings, so each window has a different position to
        // give back: 7, 8 for the inner and 3, 4 for the outer.
        set_cursor(0, 7, 8);
        WindowHandle inner = open_window(flags, 6, 20, 40, 10, 0x70, 0x71);
        wn_printf(inner, "inner text\n");
        wn_close(inner);
        EXPECT_EQ(the_screen().cursor_row, 7);
        EXPECT_EQ(the_screen().cursor_col, 8);
        EXPECT_EQ(screen_text(3, 3, 10), "outer text");
        wn_close(outer);
        EXPECT_EQ(the_screen().cells, before.cells) << flags;
        EXPECT_EQ(the_screen().cursor_row, 3);
        EXPECT_EQ(the_screen().cursor_col, 4);
    }
}

TEST_F(WindowTest, PrintingStartsRowsScrollsAndDropsWhatPassesTheEdge) {
    WindowHandle w = open_window(window_plain, 0, 0, 10, 3, 0x17, 0x17);
    // The thirteen characters are cut at the width of ten and the rest is dropped, not carried to
    // the next row. The second line end moves to the third and last row, which does not scroll
    // yet.
    wn_printf(w, "%s\n%d\n", "0123456789ABC", 42);
    EXPECT_EQ(screen_text(1, 1, 10), "0123456789");
    EXPECT_EQ(the_screen().at(1, 11).ch, 0xBA);  // the frame is not written over
    EXPECT_EQ(screen_text(2, 1, 10), "42        ");
    EXPECT_EQ(screen_text(3, 1, 10), "          ");
    wn_printf(w, "third\nfourth");
    // The line end after "third" scrolled the interior up one row.
    EXPECT_EQ(screen_text(1, 1, 10), "42        ");
    EXPECT_EQ(screen_text(2, 1, 10), "third     ");
    EXPECT_EQ(screen_text(3, 1, 10), "fourth    ");
    EXPECT_EQ(the_screen().at(3, 1).attr, 0x17);
    EXPECT_EQ(the_screen().at(0, 0).ch, 0xC9);
    EXPECT_EQ(the_screen().at(4, 0).ch, 0xC8);
}

TEST_F(WindowTest, AtMost255CharactersAreWritten) {
    WindowHandle w = open_window(window_plain, 0, 0, 20, 20, 0x17, 0x17);
    // 255 characters, then a line end that falls beyond the limit.
    std::string text(254, 'x');
    // The y is character 255 and the line end 256. Had the line end been obeyed, the z or the next
    // print would show in the second row.
    text += "y\n";
    wn_write(w, text + "z");
    EXPECT_EQ(screen_text(1, 1, 20), std::string(20, 'x'));
    EXPECT_EQ(screen_text(2, 1, 1), " ");
    wn_printf(w, "%s", (std::string(255, '.') + "\nq").c_str());
    EXPECT_EQ(screen_text(2, 1, 1), " ");
}

TEST_F(WindowTest, PutsWritesAtAPlaceAndCutsAtTheEdge) {
    WindowHandle w = open_window(window_plain, 4, 4, 8, 3, 0x17, 0x1F);
    // Interior row 1, column 5 is screen row 6, column 10. Three of the eight interior columns are
    // left there, so "abc" is written and the frame keeps its place.
    wn_puts(w, 1, 5, "abcdef");
    EXPECT_EQ(screen_text(6, 5, 9), "     abc\xBA");
    EXPECT_EQ(the_screen().at(6, 10).attr, 0x17);
    wn_putsa(w, 2, 0, "XY", 0x4E);
    EXPECT_EQ(the_screen().at(7, 5), (Cell{'X', 0x4E}));
    // Row 3 would fall on the bottom frame line, screen row 8, which must stay whole.
    wn_puts(w, 3, 0, "outside");  // no such interior row
    EXPECT_EQ(the_screen().at(8, 5), (Cell{0xCD, 0x1F}));
    // The text cursor did not move: printing starts at the top left.
    wn_printf(w, "p");
    EXPECT_EQ(the_screen().at(5, 5).ch, 'p');
}

TEST_F(WindowTest, ClearBlanksTheInteriorAndHomesTheTextCursor) {
    WindowHandle w = open_window(window_plain, 0, 0, 6, 2, 0x17, 0x17);
    wn_printf(w, "abc\ndef");
    wn_clr(w);
    EXPECT_EQ(screen_text(1, 1, 6), "      ");
    EXPECT_EQ(screen_text(2, 1, 6), "      ");
    // The text cursor had been on the second row, so the g landing in the first shows that
    // clearing moved it home.
    wn_printf(w, "g");
    EXPECT_EQ(screen_text(1, 1, 1), "g");
}

TEST_F(WindowTest, TitleIsCentredInTheFrameAttribute) {
    struct Case {
        int col, width;
        std::string title;
        int first;
    };
    // The title starts at col + 1 plus half the spare width, and an odd spare cell goes to the
    // left. The first title has 53 characters in 60 columns, so 7 are spare, 4 of them go before
    // it, and it starts at 9 + 1 + 4 = 14.
    const Case cases[] = {
        {9, 60, " NORVE - Message Interface for GT and the QWK format ", 14},
        {0, 10, "ab", 5},
        {0, 9, "abc", 4},
        {2, 3, "x", 4},
    };
    for (const Case& c : cases) {
        reset_console();
        WindowHandle w = open_window(window_plain, 1, c.col, c.width, 3, 0x70, 0x17);
        // The title takes the frame attribute in force when it is written. Changing that attribute
        // repaints nothing, so the frame beside the title is still 0x17.
        wn_set_frame_attr(w, 0x1F);
        wn_title(w, c.title);
        wn_set_frame_attr(w, 0x17);
        const int len = static_cast<int>(c.title.size());
        EXPECT_EQ(screen_text(1, c.first, len), c.title) << c.title;
        EXPECT_EQ(the_screen().at(1, c.first).attr, 0x1F);
        EXPECT_EQ(the_screen().at(1, c.first + len - 1).attr, 0x1F);
        const std::uint8_t left = c.first - 1 == c.col ? 0xC9 : 0xCD;
        EXPECT_EQ(the_screen().at(1, c.first - 1), (Cell{left, 0x17}));
    }
}

TEST_F(WindowTest, WritingToACoveredWindowBringsItToTheTop) {
    fill_pattern();
    const Screen before = the_screen();
    WindowHandle a = open_window(window_plain, 2, 2, 20, 6, 0x17, 0x17);
    wn_printf(a, "first line of a\n");
    WindowHandle b = open_window(window_shadow, 4, 10, 20, 6, 0x70, 0x70);
    wn_printf(b, "bbbbbbbbbbbbbbbbbbbb");
    // This cell lies in both windows: it is the first interior cell of b and also inside a, which
    // covers rows 2 to 9 and columns 2 to 23. It therefore tells which of the two is on top.
    EXPECT_EQ(the_screen().at(5, 11), (Cell{'b', 0x70}));
    EXPECT_EQ(the_screen().at(3, 3), (Cell{'f', 0x17}));

    wn_printf(a, "second");
    // a lies over b now, with all that it held: the text that b covered came back.
    EXPECT_EQ(screen_text(4, 3, 6), "second");
    EXPECT_EQ(the_screen().at(5, 11), (Cell{' ', 0x17}));
    EXPECT_EQ(the_screen().at(4, 10).attr, 0x17);
    // b shows beside a, its shadow too.
    EXPECT_EQ(the_screen().at(5, 24), (Cell{'b', 0x70}));
    EXPECT_EQ(the_screen().at(5, 32).attr, 0x00);

    // Closed in the order they were opened, both put back the screen as it was.
    wn_close(a);
    // By now a is the upper window although it was opened first, so closing it must uncover b with
    // its text and not the pattern that a first covered.
    EXPECT_EQ(the_screen().at(5, 11), (Cell{'b', 0x70}));
    wn_close(b);
    EXPECT_EQ(the_screen().cells, before.cells);
}

TEST_F(WindowTest, ActivatingTheTopWindowChangesNothing) {
    WindowHandle a = open_window(window_plain, 2, 2, 20, 6, 0x17, 0x17);
    wn_printf(a, "text");
    const Screen before = the_screen();
    wn_activate(a);
    // Zero and a handle that names no window are ignored.
    wn_activate(0);
    wn_activate(999);
    EXPECT_EQ(the_screen().cells, before.cells);
}

TEST_F(WindowTest, CursorFollowsTheTextUnlessSyncIsOff) {
    WindowHandle w = open_window(window_plain, 3, 3, 10, 4, 0x17, 0x17);
    wn_printf(w, "ab\ncd");
    // The text cursor stands in interior row 1, column 2 after "ab" and "cd", which is screen row
    // 3 + 1 + 1 and column 3 + 1 + 2.
    EXPECT_EQ(the_screen().cursor_row, 5);
    EXPECT_EQ(the_screen().cursor_col, 6);
    park_cursor();
    wn_sync(w, false);
    wn_printf(w, "ef");
    EXPECT_FALSE(the_screen().cursor_visible());
}

TEST_F(WindowTest, ScreenKeptAndPutBackOnce) {
    // With no copy kept there is nothing to put back, and the call says so. A successful restore
    // uses the copy up, so the last call fails as well.
    EXPECT_FALSE(restore_screen());
    fill_pattern();
    set_cursor(0, 12, 34);
    const Screen kept = the_screen();
    EXPECT_TRUE(save_screen());
    clear_screen(0x03);
    set_cursor(0, 1, 1);
    EXPECT_TRUE(restore_screen());
    EXPECT_EQ(the_screen().cells, kept.cells);
    EXPECT_EQ(the_screen().cursor_row, 12);
    EXPECT_EQ(the_screen().cursor_col, 34);
    EXPECT_FALSE(restore_screen());
}

TEST_F(WindowTest, SavingAgainReplacesTheKeptCopy) {
    clear_screen(0x03);
    save_screen();
    clear_screen(0x40);
    save_screen();
    clear_screen(0x07);
    EXPECT_TRUE(restore_screen());
    EXPECT_EQ(the_screen().at(0, 0), (Cell{' ', 0x40}));
}

TEST_F(WindowTest, ClearScreenAndRepeatedCharacters) {
    set_cursor(0, 4, 75);
    clear_screen(0x03);
    for (const Cell& cell : the_screen().cells) ASSERT_EQ(cell, (Cell{' ', 0x03}));
    EXPECT_EQ(the_screen().cursor_row, 4);
    EXPECT_EQ(the_screen().cursor_col, 75);
    // Eighty copies are asked for at column 75, but the five cells to the end of the row are all
    // that is written. Nothing runs on into row 5, and neither this nor clearing the screen moves
    // the cursor.
    write_repeated(0, 0xB0, 0x78, 80);
    EXPECT_EQ(the_screen().at(4, 74), (Cell{' ', 0x03}));
    for (int c = 75; c < 80; ++c) EXPECT_EQ(the_screen().at(4, c), (Cell{0xB0, 0x78}));
    EXPECT_EQ(the_screen().at(5, 0), (Cell{' ', 0x03}));
    EXPECT_EQ(the_screen().cursor_col, 75);
    set_cursor(0, 0, 0);
    write_repeated(0, 'z', 0x12, 3);
    EXPECT_EQ(screen_text(0, 0, 4), "zzz ");
}

TEST_F(WindowTest, ParkedCursorIsHidden) {
    set_cursor(0, 2, 2);
    EXPECT_TRUE(the_screen().cursor_visible());
    park_cursor();
    // Row 25 and column 80 are each one past the last cell, 24, 79, so writing at the cursor finds
    // no cell there.
    EXPECT_EQ(the_screen().cursor_row, 25);
    EXPECT_EQ(the_screen().cursor_col, 80);
    EXPECT_FALSE(the_screen().cursor_visible());
    write_repeated(0, 'x', 0x07, 10);  // nowhere to write
    EXPECT_EQ(the_screen().cells, Screen{}.cells);
}

TEST_F(WindowTest, ScreenIsPresentedBeforeWaitingAndNotForEveryLine) {
    WindowHandle w = open_window(window_plain, 0, 0, 78, 23, 0x17, 0x17);
    const int before = keyboard->presents;
    constexpr int lines = 20000;
    for (int i = 0; i < lines; ++i) wn_printf(w, "line %d\n", i);
    // Presents during the stream must stay below 2000 for 20000 lines, so presenting once a line
    // fails by a wide margin.
    EXPECT_LT(keyboard->presents - before, lines / 10);
    const int streamed = keyboard->presents;
    // Looking for a key first presents changes that are still pending, so the user sees the latest
    // text before the program waits.
    EXPECT_FALSE(key_waiting());
    EXPECT_EQ(keyboard->presents, streamed + 1);
    EXPECT_FALSE(key_waiting());  // nothing changed: nothing to present
    EXPECT_EQ(keyboard->presents, streamed + 1);
}

TEST_F(WindowTest, KeyTakenByKeyWaitingIsTheNextRead) {
    type({0x1E61, keys::enter});
    EXPECT_TRUE(key_waiting());
    // The first call has already taken the key from the front end and holds it. Asking again must
    // not take the Enter behind it, or the reads below would lose a key or swap them.
    EXPECT_TRUE(key_waiting());
    EXPECT_EQ(read_key(), 0x1E61);
    EXPECT_EQ(read_key(), keys::enter);
}

}  // namespace
}  // namespace norve
