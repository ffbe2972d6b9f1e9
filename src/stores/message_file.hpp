#pragma once
// The message files of a GT area, GTMSGS/nnnnn.MES: text files (CR LF on disk, LF in memory; a
// 0x1A byte ends what can be read), holding up to ten messages. Each message opens with its
// marker line, the byte 0x18, "SOM" and the slot digit; its text lines follow up to the next
// marker line or the end of the file. GT reads these files as well.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "stores/gt_area.hpp"
#include "stores/stdio_file.hpp"

namespace norve {

// Writes imported messages. A message file stays open while consecutive messages go into it
// and is closed when another one is opened, or by close. Trailing blanks of a text are held
// back in memory until something else follows, so that they can be dropped without reading the
// file again.
class MessageFileWriter {
public:
    // Makes message file file_number of area_dir the one written (kept when it is open
    // already): an existing file is opened for appending, its last byte cut off first when that
    // is 0x1A; else it is created, never replacing anything. When neither works: "Unable to
    // Create Message File: %s" and exit code 28.
    void open(std::string_view area_dir, std::uint16_t file_number);

    // A line end when the slot is not 0, then the marker line of the slot.
    void begin_message(unsigned slot);
    // Text of QWK blocks: every 0xE3 and every LF becomes a line end (CR LF on disk). A 0x1A
    // is written as a blank: on disk it would hide the rest of the file from every reader.
    void write_qwk_text(std::span<const std::uint8_t> text);
    // Drops the blanks that end the text (at most 127), then a line end, the first 80
    // characters of the tagline and a line end, and puts the message on the disk. False when
    // the disk did not take all of it (full, or over the file-size limit): the file is then cut
    // back to what it held before the message, so that no message stands in it half written.
    bool end_message(std::string_view tagline);

    void close();
    const std::string& path() const { return path_; }

private:
    void put(std::uint8_t byte);

    MessageFileNames names_;
    std::string area_dir_;
    std::uint16_t file_number_ = 0;
    std::string path_;
    StdioFile file_;
    std::size_t held_blanks_ = 0;
    off_t message_start_ = 0;  // the file's length when the message was begun
};

// Reads a message file back in text form, through a buffer, in pieces of at most 259
// characters: a piece ends after a line feed, after 259 characters, or at the end of the file.
class MessageFileReader {
public:
    static constexpr std::size_t piece_limit = 259;

    MessageFileReader() = default;
    MessageFileReader(MessageFileReader&& other) noexcept;
    MessageFileReader& operator=(MessageFileReader&& other) noexcept;
    ~MessageFileReader() { close(); }

    // Opens the file for reading from its start; false when it cannot be opened.
    bool open(const std::string& path);
    void close();
    bool is_open() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

    // Reads on to the first piece that begins with the marker line of the slot and stops behind
    // it; false when the file ends first.
    bool find_marker(unsigned slot);
    // The next piece of the message's text (a line feed at its end included); none at the end
    // of the file, or when the piece begins with a marker line (the next message's).
    std::optional<std::string_view> next_text_piece();

private:
    std::optional<std::string_view> next_piece();
    int next_char();
    int peek_raw();

    int fd_ = -1;
    std::string path_;
    std::vector<std::uint8_t> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool ended_ = false;
    std::array<char, piece_limit + 1> piece_{};
};

}  // namespace norve
