#pragma once
// The message files of a GT area, GTMSGS/nnnnn.MES: text files (CR LF on disk, LF in memory; a
// 0x1A byte ends what can be read), holding up to ten messages. Each message opens with its
// marker line, the byte 0x18, "SOM" and the slot digit; its text lines follow up to the next
// marker line or the end of the file. GT reads these files as well.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/disk.hpp"
#include "host/file.hpp"
#include "stores/gt_area.hpp"

namespace norve {

// Messages as the import stores them, converted in memory: each opens with its marker line,
// its text follows, and the tagline ends it. Trailing blanks of a text are held back until
// something else follows, so that they can be dropped without looking back.
// Readers take a line in pieces of at most this many characters (in text form, a line end
// counting as one); each piece is looked at on its own, as a possible marker line.
constexpr std::size_t line_piece_limit = 259;

struct MessageBytes {
    std::vector<std::uint8_t> bytes;
    // Where each message begun since the last take starts in bytes: starts[i] belongs to
    // message first_message + i (messages are numbered from 0 in the order they are begun);
    // bytes before starts[0] go on with the message before.
    std::vector<std::size_t> starts;
    std::uint64_t first_message = 0;
};

class MessageText {
public:
    // A line end when the slot is not 0, then the marker line of the slot.
    void begin_message(unsigned slot);
    // Text of QWK blocks: every 0xE3 and every LF becomes a line end (CR LF on disk). Text
    // from outside cannot break the file for its readers: a 0x1A (which would hide the rest of
    // the file), a NUL (which ends a reader's line) and a 0x18 that begins a reader's piece (at
    // a line start, and every line_piece_limit characters on along the line; it could be
    // taken for a marker line) are written as blanks.
    void write_qwk_text(std::span<const std::uint8_t> text);
    // Text converted from UTF-8 to CP437: the same, but only LF ends a line (0xE3 is the
    // character it stands for in CP437).
    void write_converted_text(std::span<const std::uint8_t> text);
    // Drops the blanks that end the text (at most 127), then a line end, the first 80
    // characters of the tagline and a line end.
    void end_message(std::string_view tagline);

    // Bytes converted since the last take.
    std::size_t size() const { return out_.bytes.size(); }
    // Hands over what is converted; the next bytes are numbered on.
    MessageBytes take();

private:
    // Bytes are converted into staged_ and handed to out_ at the end of every public call.
    // While a call converts, the counts live in a Staging of its own, which the compiler can
    // keep in registers (stores into a byte array could otherwise touch any member).
    static constexpr std::size_t staged_size = 4096;
    struct Staging {
        std::size_t count = 0;  // bytes in staged_
        std::size_t held = 0;   // blanks held back
    };
    void write_text(std::span<const std::uint8_t> text, bool e3_ends_line);
    void put(Staging& s, std::uint8_t byte);
    void put_run(Staging& s, std::span<const std::uint8_t> bytes);
    void put_blanks(Staging& s, std::size_t blanks);
    void hand_over(Staging& s);

    std::size_t held_blanks_ = 0;
    std::size_t column_ = 0;  // where the next byte stands in its reader's piece
    std::array<std::uint8_t, staged_size> staged_{};
    MessageBytes out_;
    std::uint64_t begun_ = 0;
};

// A message file that converted messages are appended to.
class MessageFileAppender {
public:
    static constexpr std::uint64_t all = UINT64_MAX;


    // Opens message file file_number of area_dir on the disk: an existing file for appending,
    // its last byte cut off first when that is 0x1A; else it is created, never replacing
    // anything. Nothing beneath area_dir is followed if it is a link, and only an ordinary
    // file is opened. False when neither works, or an existing file's end cannot be read or
    // cut; path() then names the file, and link() the link when one was refused.
    bool open(Disk& disk, MessageFileNames& names, std::string_view area_dir, std::uint16_t file_number);
    bool is_open() const { return file_ != nullptr; }
    const std::string& link() const { return link_; }
    // What the file holds: where the next bytes written go.
    std::uint64_t length() const { return static_cast<std::uint64_t>(length_); }

    // Puts the bytes of the messages numbered below `until` on the disk, in one write. When
    // the disk does not take them all (full, or over the file-size limit), the file is cut back
    // to the end of the last message that stands in it whole, and the number of the message
    // that does not is given.
    std::optional<std::uint64_t> write(const MessageBytes& text, std::uint64_t until = all);

    void close();
    // Closes, and removes the file again when this open created it and nothing was written.
    void close_unused();
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string link_;
    Disk* disk_ = nullptr;
    std::unique_ptr<DiskFile> file_;
    bool created_ = false;
    std::int64_t length_ = 0;           // what the file holds
    std::int64_t opened_length_ = 0;    // what it held when opened
    std::int64_t continued_start_ = 0;  // where the message that the next bytes go on with began
};

// Whether bytes start to end of a message file hold a message of the slot as the import writes
// it: its marker line first (behind a line end unless the slot is 0), a line end last, and no
// NUL byte anywhere, as the import writes none: bytes that never reached the disk read as NUL
// after a power cut.
bool stands_as_written(const File& file, std::uint64_t start, std::uint64_t end, unsigned slot);

// Reads a message file back in text form, through a buffer, in pieces of at most 259
// characters: a piece ends after a line feed, after 259 characters, or at the end of the file.
// A message is found at the first marker line of its slot counted from the file's start; the
// reader notes where each slot's first marker line ends as it meets it, so that finding
// further messages of the same file reads nothing twice.
class MessageFileReader {
public:
    static constexpr std::size_t piece_limit = line_piece_limit;

    MessageFileReader() = default;
    MessageFileReader(const MessageFileReader&) = delete;
    MessageFileReader& operator=(const MessageFileReader&) = delete;
    ~MessageFileReader() { close(); }

    // Opens the file for reading from its start; false when it cannot be opened. path lies
    // beneath dir, which may be a link; nothing of path below dir is followed if it is one,
    // and only an ordinary file is opened. link() names a link that was refused.
    bool open(const std::string& path, std::string_view dir = {});
    // The same for the file name of a folder held open, which path names.
    bool open(const Folder& folder, std::string_view name, const std::string& path);
    void close();
    bool is_open() const { return file_.is_open(); }
    const std::string& path() const { return path_; }
    const std::string& link() const { return link_; }

    // Goes to the first piece of the file that begins with the marker line of the slot and
    // stops behind it; false when the file ends first.
    bool find_marker(unsigned slot);
    // The next piece of the message's text (a line feed at its end included); none at the end
    // of the file, or when the piece begins with a marker line (the next message's).
    std::optional<std::string_view> next_text_piece();

private:
    // Begins reading the file that was opened (none: it could not be).
    bool begin(Result<File> file);
    std::optional<std::string_view> next_piece();
    int next_char();
    int peek_raw();
    std::int64_t offset() const { return buffer_offset_ + static_cast<std::int64_t>(pos_); }
    void seek(std::int64_t offset);

    File file_;
    std::string path_;
    std::string link_;
    std::vector<std::uint8_t> buffer_;
    std::int64_t buffer_offset_ = 0;  // where in the file buffer_[0] stands
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool ended_ = false;
    // How far the pieces counted from the start have been read, and where each slot's first
    // marker line ends (-1 while not met).
    std::int64_t scanned_ = 0;
    bool scan_ended_ = false;
    std::array<std::int64_t, 10> marker_end_{};
    std::array<char, piece_limit + 1> piece_{};
};

}  // namespace norve
