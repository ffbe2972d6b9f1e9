#pragma once
// Writes QWK mail packets, as a remote board's mail door would, for the tests, the sample
// board and the benchmarks: MESSAGES.DAT (block 0 the packet header, then per message a
// 128-byte header block and its blank-filled text blocks with 0xE3 line ends), one index
// file nnn.NDX per conference, CONTROL.DAT and DOOR.ID, zipped into <id>.QWK. As a Synchronet
// board writes them, index names can have four digits (0004.NDX, 4001.NDX), a conference can
// go without an index file, and poll votes (status 'V') are listed in no index file.
//
// In the style of today's networks it also writes HEADERS.DAT, one section per message named
// by the hex offset of its header block: as a Synchronet hub ("Key = value", Utf8 = false, and
// QWKE lines "To: ", "From: ", "Subject: " at the top of a text whose field is longer than the
// header's 25 characters), or as ENiGMA does (lower-case headers.dat, "Key: value", Utf8 true
// for a message beyond ASCII, and @MSGID: and @TZ: kludge lines at the top of every text).
//
// MESSAGES.DAT is streamed to a staging file as messages are added, so a packet of 100,000
// messages is never held in memory. Damaged packets are built from entries(): change, rename
// or add entries and write them with write_zip; the byte helpers below reach inside a ZIP.
// Failures throw std::runtime_error.
#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norve::qwk {

constexpr std::size_t block_size = 128;
constexpr char line_end = '\xE3';
constexpr std::uint8_t active_message = 0xE1;

struct Message {
    char status = ' ';  // '+' private, ' ' or '*' public, 'V' a vote
    unsigned number = 1;
    std::string date = "01-15-24";  // MM-DD-YY
    std::string time = "12:34";     // HH:MM
    std::string to = "ALL";
    std::string from = "SYSOP";
    std::string subject = "Hello";
    std::string password;  // 12 bytes, blank filled
    unsigned reference = 0;  // blank when 0
    std::uint16_t conference = 0;
    std::uint8_t active = active_message;
    std::string text;  // every LF becomes 0xE3; other bytes (0xE3 included) go as they are
    // When set, written into bytes 116-121 (blank filled) in place of the true block count.
    std::optional<std::string> block_count_field;
};

// The text blocks of a text: LF as 0xE3, filled with blanks to a whole number of blocks.
std::string text_blocks(std::string_view text);
// The message's header block for a message of block_count blocks, header included.
std::array<char, block_size> header_block(const Message& message, unsigned block_count);
// A message as it stands in MESSAGES.DAT: header block and text blocks.
std::string message_blocks(const Message& message);
// The packet header, block 0 of MESSAGES.DAT.
std::string packet_header_block();
// A record number in Microsoft binary single-precision (MKS$), as index files hold it.
std::array<char, 4> msbin(std::uint32_t value);

// One entry of a ZIP archive to write: its bytes, or the file on disk that holds them.
struct ZipEntry {
    std::string name;  // stored as given, "../" and leading "/" included
    std::string data;
    std::string file;  // when not empty, the entry's data is read from this file
    bool stored = false;  // stored instead of deflated
    std::optional<std::uint32_t> unix_mode;  // e.g. S_IFLNK | 0777 makes a symbolic link entry
};

ZipEntry bytes_entry(std::string name, std::string data);
ZipEntry file_entry(std::string name, std::string file);

// Writes a new archive at path holding the entries, in order.
void write_zip(const std::string& path, const std::vector<ZipEntry>& entries);

enum class Style { plain, synchronet, enigma };

class PacketWriter {
public:
    // Stages MESSAGES.DAT in work_dir under a name of its own; removed with the writer.
    PacketWriter(std::string bbs_id, const std::string& work_dir);
    ~PacketWriter();
    PacketWriter(const PacketWriter&) = delete;
    PacketWriter& operator=(const PacketWriter&) = delete;

    // Names a conference in CONTROL.DAT; a conference that gets a message is listed anyway.
    void add_conference(std::uint16_t number, std::string name);
    // Appends the message, and its record to its conference's index file unless it is a vote.
    void add_message(const Message& message);
    // Index files are named by at least this many digits (3 unless set: 004.NDX).
    void set_index_digits(int digits) { index_digits_ = digits; }
    // The conference gets no index file.
    void leave_out_index(std::uint16_t number) { conference(number).indexed = false; }
    // Appends raw bytes to MESSAGES.DAT (a damaged or cut-off message, say).
    void add_raw(std::string_view bytes);
    // HEADERS.DAT and the lines at the top of the texts, for the messages added from now on.
    void set_style(Style style) { style_ = style; }
    // DOOR.ID as KEY = value lines, in place of the default ones.
    void set_door_id(std::vector<std::pair<std::string, std::string>> lines);

    // The packet's entries: MESSAGES.DAT, the index files, CONTROL.DAT and DOOR.ID.
    std::vector<ZipEntry> entries();
    // Writes the packet to path (normally <packet_dir><id>.QWK).
    void write(const std::string& path);

    std::uint32_t message_count() const { return messages_; }

private:
    struct Conference {
        std::string name;
        std::string index;  // 5-byte records
        bool indexed = true;
    };
    Conference& conference(std::uint16_t number);
    std::string control_dat() const;
    std::string door_id() const;

    std::string bbs_id_;
    std::string staging_;
    std::ofstream out_;
    std::uint32_t blocks_ = 1;  // blocks in MESSAGES.DAT so far
    std::uint32_t messages_ = 0;
    int index_digits_ = 3;
    std::map<std::uint16_t, Conference> conferences_;
    std::vector<std::pair<std::string, std::string>> door_id_;
    Style style_ = Style::plain;
    std::string headers_dat_;
};

// The bytes of a file, and a file made of bytes.
std::string read_bytes(const std::string& path);
void write_bytes(const std::string& path, std::string_view bytes);

// The data of the entry named name (exactly) in the archive at path.
std::string entry_bytes(const std::string& path, std::string_view name);

// Where an entry's data starts inside ZIP bytes (from its local header); throws when the
// entry is not there.
std::size_t entry_data_offset(std::string_view zip, std::string_view name);
// Sets the uncompressed size that the entry's local and central headers claim.
void set_claimed_size(std::string& zip, std::string_view name, std::uint32_t size);
// Where the central directory begins (the first central header).
std::size_t central_directory_offset(std::string_view zip);

}  // namespace norve::qwk
