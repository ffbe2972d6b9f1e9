/*
 * Follows message texts into the numbered .MES files and back out again. MessageText turns a
 * message into a marker line, converted text and a tagline, MessageFileAppender adds the result to
 * the end of a file, and MessageFileReader looks up a slot's marker and hands out the text in
 * pieces. The bytes expected are worked out independently, in tables or by a plain second version
 * of the rules, and compared with the disk. A FileWriter collects text in memory until it is
 * closed or moves to another file, so a test closes it before reading. Further tests cover the
 * check that a stored message is whole and the lookup of file names.
 */
#include "stores/message_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "stores/unwritable.hpp"
#include "support/temp_dir.hpp"

namespace norve {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

const std::string tagline = " \xFE NOR-VE1.7\xE1 My BBS" + std::string(64, ' ');  // 85 characters
// Stored messages carry the tagline cut to 80 characters; the one handed in is longer, so the cut
// shows in each comparison.
const std::string tagline80 = tagline.substr(0, 80);

// The span only points into the string, which has to outlive it.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Messages converted and appended file by file, as the import stores them.
class FileWriter {
public:
    void open(std::string_view area, std::uint16_t number) {
        // Further messages for the file already open are added to the collected text; only another
        // number leads to a write and a change of file.
        if (file_.is_open() && number == number_) return;
        // On the first call no file is open and no text collected yet; close then hands over an
        // empty text, and that must not count as a failure.
        close();
        // An ASSERT returns from the function at once, so number_ is set only for a file that was
        // really opened.
        ASSERT_TRUE(file_.open(host_disk(), names_, area, number)) << file_.path();
        number_ = number;
    }
    MessageText& text() { return text_; }
    void close() {
        // take hands over all the text collected since the last write, and write gives back a
        // value only when it fails. The write has to come before the file is closed.
        EXPECT_FALSE(file_.write(text_.take()));
        file_.close();
    }
    const std::string& path() const { return file_.path(); }

private:
    MessageFileNames names_;
    MessageText text_;
    MessageFileAppender file_;
    std::uint16_t number_ = 0;
};

// One message as the import writes it: marker, the text in blocks, tagline.
void write_message(FileWriter& writer, unsigned slot, const std::vector<std::string>& blocks) {
    // The order matters: the marker line first, then the blocks, and end_message last, since
    // trailing blanks can be dropped only once the text is known to be over.
    writer.text().begin_message(slot);
    for (const auto& block : blocks) writer.text().write_qwk_text(bytes_of(block));
    writer.text().end_message(tagline);
}

// The slot is a single digit, so this holds for 0 to 9, the ten messages of a file.
std::string marker(unsigned slot) { return std::string("\x18SOM") + char('0' + slot) + "\r\n"; }

TEST(MessageText, MessagesAsStoredOnDisk) {
    const std::string blanks120(120, ' ');
    // Blanks are dropped from the very end of a text, up to 127 of them, even across blocks: 256
    // blanks leave 256 - 127 = 129. A 0x1A turns into a blank first, so two of them at the end go
    // as well. 0xE3 and LF become CR LF, while a lone CR stays.
    const struct {
        const char* name;
        unsigned slot;
        std::vector<std::string> blocks;
        std::string text_on_disk;  // between the marker line and the tagline's line end
    } cases[] = {
        {"two letters and a line end, slot 3", 3, {"Hi\xE3" + std::string(125, ' ')}, "Hi\r\n"},
        {"no text blocks", 0, {}, ""},
        {"120 blanks end the text", 0, {"Text" + std::string(4, 'x') + blanks120}, "Textxxxx"},
        {"blanks before a line end stay", 1, {"A  \xE3  B \xE3" + std::string(118, ' ')},
         "A  \r\n  B \r\n"},
        {"at most 127 blanks go", 2, {std::string(128, ' '), "X" + std::string(127, ' ')},
         std::string(128, ' ') + "X"},
        {"only blanks", 0, {std::string(128, ' '), std::string(128, ' ')}, std::string(129, ' ')},
        {"a LF in the text and a CR", 0, {"a\nb\rc"}, "a\r\nb\rc"},
        {"0x1A becomes a blank", 0, {"a\x1A" "b\x1A\x1A"}, "a b"},
        {"bytes above 0x7F stay", 0, {"\xE1\xFE\xE2\xE3"}, "\xE1\xFE\xE2\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        fs::create_directories("area/GTMSGS");
        FileWriter writer;
        writer.open("area", 7);
        EXPECT_EQ(writer.path(), "area/GTMSGS/00007.MES");
        write_message(writer, c.slot, c.blocks);
        writer.close();
        // The empty line in front of the marker depends on the slot, not on what the file holds:
        // slot 3 gets it here even in a new file.
        const std::string lead = c.slot != 0 ? "\r\n" : "";
        // A line end follows the text in any case, so a text that already ends in one is followed
        // by an empty line before the tagline.
        EXPECT_EQ(read_file("area/GTMSGS/00007.MES"),
                  lead + marker(c.slot) + c.text_on_disk + "\r\n" + tagline80 + "\r\n");
    }
}

// What a message's text becomes on disk, byte by byte: line ends as CR LF, the bytes that could
// break the file as blanks (a 0x18 where a reader's piece of 259 characters begins), and at
// most 127 blanks dropped at its end.
std::string text_as_stored(const std::string& text) {
    std::string out;
    // Counts characters since the last line end. A reader's piece begins wherever this is a
    // multiple of 259, at 0 as well as at 259 and 518.
    std::size_t column = 0;
    for (char c : text) {
        auto b = static_cast<std::uint8_t>(c);
        if (b == 0xE3) b = '\n';
        // The blanking comes before the dropping, so NUL and 0x1A at the end of a text count as
        // blanks there.
        if (b == 0 || b == 0x1A || (b == 0x18 && column % 259 == 0)) b = ' ';
        column = b == '\n' ? 0 : column + 1;
        out += static_cast<char>(b);
    }
    std::size_t drop = 0;
    while (drop < 127 && drop < out.size() && out[out.size() - 1 - drop] == ' ') ++drop;
    // Dropped before line ends grow to two bytes. Of 140 blanks at the end, 127 go and 13 stay.
    out.resize(out.size() - drop);
    std::string crlf;
    for (char c : out) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return crlf;
}

TEST(MessageText, AnyTextInAnyPiecesIsStoredByTheRules) {
    // The fixed seed gives the same 300 texts in each run, so a failing round can be repeated.
    std::mt19937 random(11);
    // The lengths are chosen to meet the rules' edges: 254 letters and the five characters of a
    // false marker make 259, just one reader's piece, and 140 blanks are more than the 127 that
    // may be dropped.
    const std::string bits[] = {"word", " ", "   ", "\xE3", "\n", std::string(1, '\0'), "\x1A", "\x18SOM1",
                                "\x18", "\r", std::string(140, ' '), "\xE1\xFE", std::string(254, 'w')};
    for (int round = 0; round < 300; ++round) {
        std::string text;
        for (int i = 0, n = static_cast<int>(random() % 20); i < n; ++i) text += bits[random() % std::size(bits)];
        std::vector<std::string> pieces;
        for (std::size_t at = 0; at < text.size();) {
            // The text is cut at random places into blocks of 1 to 200 bytes. The result must not
            // depend on the cuts, so the column and the run of blanks at the end have to carry
            // over from one block to the next.
            std::size_t n = 1 + random() % 200;
            pieces.push_back(text.substr(at, n));
            at += n;
        }
        test::TempDir dir;
        fs::create_directories("area/GTMSGS");
        FileWriter writer;
        writer.open("area", 1);
        write_message(writer, 0, pieces);
        writer.close();
        ASSERT_EQ(read_file("area/GTMSGS/00001.MES"), marker(0) + text_as_stored(text) + "\r\n" + tagline80 + "\r\n")
            << "round " << round;
    }
}

TEST(MessageText, TenMessagesToAFileAndOnToTheNext) {
    test::TempDir dir;
    fs::create_directories("area/GTMSGS");
    // The second file is there already and ends in 0x1A; that byte is dropped before messages 11
    // to 20 are added.
    write_file("area/GTMSGS/00002.MES", "old\r\n\x1A");
    FileWriter writer;
    std::string expected[3];
    // 21 messages fill two files and start a third: 1 to 10, 11 to 20, and 21 alone in slot 0 of
    // file 3.
    for (std::uint16_t number = 1; number <= 21; ++number) {
        MessageLocation at = message_location(number);
        // Called for each message, but the file changes only at numbers 1, 11 and 21.
        writer.open("area", at.file_number);
        std::string text = "Message " + std::to_string(number);
        write_message(writer, at.slot, {text + "\xE3  "});
        expected[at.file_number - 1] += (at.slot != 0 ? "\r\n" : "") + marker(at.slot) + text +
                                        "\r\n\r\n" + tagline80 + "\r\n";
    }
    writer.close();
    EXPECT_EQ(read_file("area/GTMSGS/00001.MES"), expected[0]);
    EXPECT_EQ(read_file("area/GTMSGS/00002.MES"), "old\r\n" + expected[1]);
    EXPECT_EQ(read_file("area/GTMSGS/00003.MES"), expected[2]);
}

TEST(MessageText, ExistingFilesAreAppendedTo) {
    // Only a 0x1A that is the file's last byte is dropped; one in the middle stays, with all that
    // follows it. A file or folder in another letter case is used as it is.
    const struct {
        const char* path;  // an existing file
        std::string contents;
        std::string kept;  // what stays of it
    } cases[] = {
        {"area/GTMSGS/00001.MES", "one\r\n\x1A", "one\r\n"},
        {"area/GTMSGS/00001.MES", "\x1A", ""},
        {"area/GTMSGS/00001.MES", "a\x1A" "b\r\n", "a\x1A" "b\r\n"},
        {"area/GTMSGS/00001.MES", "", ""},
        {"area/gtmsgs/00001.mes", "lower\r\n\x1A", "lower\r\n"},
        {"area/GTMSGS/00001.mes", "mixed\r\n", "mixed\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        test::TempDir dir;
        write_file(c.path, c.contents);
        FileWriter writer;
        writer.open("area", 1);
        EXPECT_EQ(writer.path(), c.path);
        write_message(writer, 1, {"x"});
        writer.close();
        EXPECT_EQ(read_file(c.path), c.kept + "\r\n" + marker(1) + "x\r\n" + tagline80 + "\r\n");
        // Two entries, the folder and the one file: a second file under the usual spelling would
        // make it three or more.
        EXPECT_EQ(std::distance(fs::recursive_directory_iterator("area"), {}), 2);
    }
}

TEST(MessageFileAppenderDeathTest, UnopenableFilesAreLeftAsTheyWere) {
    test::TempDir dir;
    fs::create_directories("dir/GTMSGS/00001.MES");
    write_file("ro/GTMSGS/00001.MES", "old\r\n");
    // Readable but not writable for others. This stops only a process that is not root, hence the
    // child below, and the folders opened up so that it gets as far as the file.
    fs::permissions("ro/GTMSGS/00001.MES", fs::perms::owner_read | fs::perms::others_read);
    fs::create_directories("nogtmsgs");
    for (const char* d : {".", "ro", "ro/GTMSGS", "nogtmsgs"}) test::open_to_everyone(d);
    // Three ways to fail: a folder with the file's name, a read-only file, and an area with no
    // GTMSGS.
    for (const char* area : {"dir", "ro", "nogtmsgs"}) {
        EXPECT_EXIT(
            {
                test::give_up_root();
                MessageFileNames names;
                MessageFileAppender file;
                std::exit(file.open(host_disk(), names, area, 1) ? 0 : 3);
            },
            testing::ExitedWithCode(3), "")
            << area;
    }
    EXPECT_EQ(read_file("ro/GTMSGS/00001.MES"), "old\r\n");
    EXPECT_TRUE(fs::is_directory("dir/GTMSGS/00001.MES"));
    // The appender makes files but not the folder they belong in.
    EXPECT_FALSE(fs::exists("nogtmsgs/GTMSGS"));
}

// Everything the reader yields for the slot's message, or "<no marker>".
std::string read_back(const std::string& path, unsigned slot) {
    // The order the reader needs: open, then find_marker, then pieces until there are none. The
    // bar behind each piece shows in the expected strings where one ends and the next begins.
    MessageFileReader reader;
    if (!reader.open(path)) return "<cannot open>";
    if (!reader.find_marker(slot)) return "<no marker>";
    std::string text;
    while (auto piece = reader.next_text_piece()) {
        EXPECT_LE(piece->size(), MessageFileReader::piece_limit);
        text += std::string(*piece) + "|";
    }
    return text;
}

TEST(MessageFileReader, FindsTheMessageAndReadsItsPieces) {
    const std::string line300(300, 'L');
    // A CR LF arrives as a single line break at the end of its piece, while a lone CR or LF stays
    // as it is. A line of 300 characters comes as 259 and then 41. The text of a slot ends at the
    // next marker line, at a 0x1A or at the end of the file, and a marker counts only where a
    // piece begins.
    const struct {
        const char* name;
        std::string contents;
        unsigned slot;
        std::string pieces;
    } cases[] = {
        {"middle message", marker(0) + "zero\r\n\r\n" + marker(1) + "one\r\n\r\ntag\r\n" + marker(2) + "two\r\n",
         1, "one\n|\n|tag\n|"},
        {"last message, no line end at the end", marker(0) + "a\r\n" + marker(3) + "b\r\nlast", 3, "b\n|last|"},
        {"no text lines", marker(4) + marker(5), 4, ""},
        {"two markers for one slot: the first", marker(2) + "first\r\n" + marker(2) + "second\r\n", 2,
         "first\n|"},
        {"0x1A hides the rest", marker(0) + "seen\r\nhalf\x1Ahidden\r\n", 0, "seen\n|half|"},
        {"0x1A before the marker", "x\x1A" + marker(0) + "t\r\n", 0, "<no marker>"},
        {"marker missing", marker(0) + "t\r\n", 9, "<no marker>"},
        {"lone CR and LF", marker(0) + "a\rb\nc\r\r\n", 0, "a\rb\n|c\r\n|"},
        {"a long line in pieces", marker(0) + line300 + "\r\nend", 0,
         std::string(259, 'L') + "|" + std::string(41, 'L') + "\n|end|"},
        {"marker text inside a line is text", marker(0) + "x\x18SOM1\r\n" + marker(1) + "y", 0,
         "x\x18SOM1\n|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        write_file("00001.MES", c.contents);
        EXPECT_EQ(read_back("00001.MES", c.slot), c.pieces);
    }
    // A new, empty folder, so the file of the last case is not there to be opened.
    test::TempDir dir;
    EXPECT_EQ(read_back("00001.MES", 0), "<cannot open>");
}

TEST(MessageFileReader, LineEndsAcrossTheReadBuffer) {
    // CR LF pairs at every offset around the 16 KiB read buffer's edges.
    test::TempDir dir;
    std::string on_disk = marker(0);
    std::string expected;
    // Line lengths run from 0 to 199 and start over until the file passes 40000 bytes, which takes
    // it over two buffer edges at 16384 and 32768. No line reaches 259 characters, so each comes
    // back as one piece.
    for (std::size_t length = 0; on_disk.size() < 40000; length = (length + 1) % 200) {
        std::string line(length, static_cast<char>('a' + length % 26));
        on_disk += line + "\r\n";
        expected += line + "\n|";
    }
    write_file("00001.MES", on_disk);
    EXPECT_EQ(read_back("00001.MES", 0), expected);
}

TEST(MessageFiles, WrittenMessagesReadBack) {
    test::TempDir dir;
    fs::create_directories("area/GTMSGS");
    FileWriter writer;
    writer.open("area", 1);
    write_message(writer, 0, {"first\xE3second" + std::string(10, ' ')});
    write_message(writer, 1, {});
    write_message(writer, 2, {"\xE3" "after an empty line"});
    writer.close();
    MessageFileNames names;
    const std::string path = names.path_of("area", 1);
    // The last empty piece is the line end written ahead of the next message's marker; it is read
    // as part of the message before it.
    EXPECT_EQ(read_back(path, 0), "first\n|second\n|" + tagline80 + "\n|\n|");
    // A message with no text still has the line end in front of its tagline, read here as an empty
    // first line.
    EXPECT_EQ(read_back(path, 1), "\n|" + tagline80 + "\n|\n|");
    // The last message has no marker behind it, so nothing follows its tagline.
    EXPECT_EQ(read_back(path, 2), "\n|after an empty line\n|" + tagline80 + "\n|");
}

// The pieces of a file that begin with 0x18 "SOM", as a plain reading gives them: each line in
// pieces of 259 characters, a CR LF counting as one.
std::vector<std::string> marker_pieces(const std::string& on_disk) {
    std::string text;
    // Leaves out a CR that stands before a LF, so that the pair counts as one character towards
    // the 259.
    for (std::size_t i = 0; i < on_disk.size(); ++i)
        if (!(on_disk[i] == '\r' && i + 1 < on_disk.size() && on_disk[i + 1] == '\n')) text += on_disk[i];
    std::vector<std::string> markers;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t line_end = text.find('\n', at);
        // A piece ends behind its line break or after 259 characters, whichever comes first; a
        // last line without a break runs to the end of the text.
        std::size_t end = std::min(line_end == std::string::npos ? text.size() : line_end + 1, at + 259);
        // The first four characters decide, and the fifth, the slot's digit, is kept to tell the
        // markers apart.
        if (text.compare(at, 4, "\x18SOM") == 0) markers.push_back(text.substr(at, 5));
        at = end;
    }
    return markers;
}

TEST(MessageFiles, RemoteTextFakesNoMarkerWhereAReaderPieceBegins) {
    test::TempDir dir;
    fs::create_directories("area/GTMSGS");
    // 0x18 "SOM" where the second and third piece of a long line begin, and just off them.
    const std::string fake = std::string(259, 'a') + "\x18SOM1" + std::string(254, 'b') + "\x18SOM2" +
                             std::string(100, 'c') + "\x18SOM3\xE3" + std::string(258, 'd') + "\x18SOM4" +
                             "\xE3\x18SOM5\xE3";
    FileWriter writer;
    writer.open("area", 1);
    // In the first line SOM1 begins at 259 and SOM2 at 259 + 5 + 254 = 518, both starts of pieces,
    // and SOM3 at 518 + 5 + 100 = 623, which is none. SOM4 begins at 258 of its line, one short of
    // a piece's start, and SOM5 at 0.
    write_message(writer, 0, {fake});
    write_message(writer, 6, {"real six\xE3"});
    writer.close();
    const std::string on_disk = read_file("area/GTMSGS/00001.MES");
    // Only the two markers that begin_message wrote may stand where a piece begins.
    EXPECT_EQ(marker_pieces(on_disk), (std::vector<std::string>{"\x18SOM0", "\x18SOM6"}));
    // Every other byte stays: the blanked ones stand where pieces begin.
    EXPECT_NE(on_disk.find(std::string(259, 'a') + " SOM1" + std::string(254, 'b') + " SOM2" + std::string(100, 'c') +
                           "\x18SOM3\r\n" + std::string(258, 'd') + "\x18SOM4\r\n SOM5\r\n"),
              std::string::npos);
    MessageFileNames names;
    const std::string path = names.path_of("area", 1);
    for (unsigned slot : {1u, 2u, 3u, 4u, 5u}) EXPECT_EQ(read_back(path, slot), "<no marker>") << slot;
    // The text ends in a line end of its own and another follows it, which gives the empty piece
    // before the tagline.
    EXPECT_EQ(read_back(path, 6), "real six\n|\n|" + tagline80 + "\n|");
    const std::string first = read_back(path, 0);
    EXPECT_EQ(std::count(first.begin(), first.end(), '\x18'), 2) << "the two off a piece's start stay";
}

// What settling reads back of a message: its marker line, its last line end, and no NUL byte,
// over the bytes it was noted at; a long text is read in pieces.
TEST(MessageFiles, AMessageStandsAsWrittenOnlyWithAllItsBytes) {
    const std::string first = "\x18SOM0\r\nHello\r\n\r\n" + tagline80 + "\r\n";
    // The bytes of a message in a slot other than 0 include the line end ahead of its marker, so
    // its start is noted there. 100000 letters make it too long for a single small read.
    const std::string second = "\r\n\x18SOM1\r\n" + std::string(100000, 'x') + "\r\n\r\n" + tagline80 + "\r\n";
    const std::uint64_t end = first.size() + second.size();
    // The damaged files keep their full length, except the one cut short, so a look at the size
    // alone would not find the damage. A start noted two bytes late is refused although a marker
    // line begins just there, because the line end ahead of it belongs to the message.
    const struct {
        const char* what;
        std::string file;
        std::uint64_t start, end;
        unsigned slot;
        bool whole;
    } cases[] = {
        {"the first", first + second, 0, first.size(), 0, true},
        {"the second, behind a line end", first + second, first.size(), end, 1, true},
        {"another slot", first + second, first.size(), end, 2, false},
        {"not where its marker line is", first + second, first.size() + 2, end, 1, false},
        {"its tail of NUL bytes", first + second.substr(0, 50000) + std::string(second.size() - 50000, '\0'),
         first.size(), end, 1, false},
        {"one NUL byte deep inside", first + second.substr(0, 70000) + '\0' + second.substr(70001),
         first.size(), end, 1, false},
        {"all NUL bytes", std::string(first.size(), '\0'), 0, first.size(), 0, false},
        {"cut short", first + second.substr(0, 100), first.size(), end, 1, false},
        {"without its last line end", first.substr(0, first.size() - 1) + " ", 0, first.size(), 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        write_file("00001.MES", c.file);
        Result<File> file = File::open_existing("00001.MES", Access::read);
        ASSERT_TRUE(file);
        EXPECT_EQ(stands_as_written(*file, c.start, c.end, c.slot), c.whole);
    }
}

// With both 00004.MES and 00004.mes there, the exact name wins. With neither, the answer is the
// name a new file would get, in the folder as it is spelled on the disk.
TEST(MessageFileNames, ExactNameFirstThenAnyCase) {
    test::TempDir dir;
    write_file("a/gtmsgs/00003.mes", "");
    write_file("a/gtmsgs/00004.MES", "");
    write_file("a/gtmsgs/00004.mes", "");
    write_file("b/GTMSGS/x", "");
    MessageFileNames names;
    EXPECT_EQ(names.path_of("a", 3), "a/gtmsgs/00003.mes");
    EXPECT_EQ(names.path_of("a", 4), "a/gtmsgs/00004.MES");
    EXPECT_EQ(names.path_of("a", 5), "a/gtmsgs/00005.MES");
    // The file comes into being after its name was asked for; the same MessageFileNames must give
    // the same path before and after.
    write_file("a/gtmsgs/00005.MES", "");
    EXPECT_EQ(names.path_of("a", 5), "a/gtmsgs/00005.MES");
    EXPECT_EQ(names.path_of("b", 6554), "b/GTMSGS/06554.MES");
    // The slash at the end of the area's name is not doubled, and a folder that does not exist
    // gets the usual spelling.
    EXPECT_EQ(names.path_of("c/", 1), "c/GTMSGS/00001.MES");
}

}  // namespace
}  // namespace norve

namespace norve {
namespace {

// What a reader opened afresh finds for the slot: whether the marker is there, and the text.
std::vector<std::string> fresh_lookup(const std::string& path, unsigned slot) {
    MessageFileReader reader;
    std::vector<std::string> seen;
    // A file that cannot be opened and a missing marker give the same answer, so the caller has to
    // make sure that the file opens.
    if (!reader.open(path) || !reader.find_marker(slot)) return {"<none>"};
    while (auto piece = reader.next_text_piece()) seen.emplace_back(*piece);
    return seen;
}

// Lookups in one open reader go forward, back and over the same slot again, some after a text was
// left half read. Each must give what a new reader gives, so nothing a reader remembers between
// lookups may change an answer.
TEST(MessageFileReader, OneOpenFindsWhatAFreshOpenFinds) {
    test::TempDir dir;
    std::mt19937 random(7);
    // The pieces include two markers for slot 3, a marker ended by LF alone, one with no digit,
    // one deep in a long line, one hidden behind 0x1A, and a line of 20000 characters, longer than
    // the read buffer.
    const std::string bits[] = {"\x18SOM0\r\n", "\x18SOM3\r\n", "\x18SOM3 again\r\n", "\x18SOM9\n", "text\r\n",
                                "\r\n", std::string(300, 'L') + "\x18SOM5\r\n", "\x18SOMx\r\n", "cr\ronly\r\n",
                                "\x1A" "hidden\r\n\x18SOM7\r\n", std::string(20000, 'B') + "\r\n\x18SOM1\r\n"};
    for (int round = 0; round < 60; ++round) {
        std::string file;
        for (int i = 0; i < 12; ++i) file += bits[random() % std::size(bits)];
        test::write_file("00001.MES", file);
        MessageFileReader reader;
        ASSERT_TRUE(reader.open("00001.MES"));
        for (int lookup = 0; lookup < 12; ++lookup) {
            // Many slots have no marker in a given file, so failed lookups come between the others
            // and must not spoil the next one.
            unsigned slot = random() % 10;
            std::vector<std::string> seen;
            if (!reader.find_marker(slot)) {
                seen = {"<none>"};
            } else {
                // Sometimes only part of the text is read before the next lookup.
                std::size_t most = random() % 2 ? 2 : SIZE_MAX;
                // With a limit of 2 the reader is left in the middle of a longer text; with
                // SIZE_MAX the loop ends when there are no more pieces.
                while (seen.size() < most) {
                    auto piece = reader.next_text_piece();
                    if (!piece) break;
                    seen.emplace_back(*piece);
                }
                if (most != SIZE_MAX) {
                    auto whole = fresh_lookup("00001.MES", slot);
                    // Only the beginning can be compared after a partial read. If the new reader
                    // gave fewer pieces, its list stays shorter and the comparison fails.
                    whole.resize(std::min(whole.size(), seen.size()));
                    ASSERT_EQ(seen, whole) << "round " << round << " slot " << slot;
                    continue;
                }
            }
            ASSERT_EQ(seen, fresh_lookup("00001.MES", slot)) << "round " << round << " slot " << slot;
        }
    }
}

}  // namespace
}  // namespace norve
