/*
 * Builds QWK packets and the ZIP archives that carry them, and reads or patches such archives.
 * Free functions turn a Message into 128-byte blocks; PacketWriter appends these to a staging file
 * on disk while it keeps the index records, conference names and optional headers file in memory.
 * Writing the packet gathers all this into ZipEntry values and hands them to write_zip. The
 * running count blocks_ ties the parts together: index records and header sections are derived
 * from it, so it must match what has gone into the staging file.
 */
#include "qwk_writer.hpp"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include <unistd.h>

namespace norve::qwk {
namespace {

// Header block fields (offset, length), as QWK readers know them.
constexpr std::size_t status_at = 0;
constexpr std::size_t number_at = 1, number_len = 7;
constexpr std::size_t date_at = 8, date_len = 8;
constexpr std::size_t time_at = 16, time_len = 5;
constexpr std::size_t to_at = 21, from_at = 46, subject_at = 71, name_len = 25;
constexpr std::size_t password_at = 96, password_len = 12;
constexpr std::size_t reference_at = 108, reference_len = 8;
constexpr std::size_t block_count_at = 116, block_count_len = 6;
constexpr std::size_t active_at = 122;
// Two bytes, low byte first; the rest of the block after them stays blank.
constexpr std::size_t conference_at = 123;

// ZIP header signatures and the positions this file patches or reads.
constexpr std::string_view local_signature = "PK\x03\x04";
constexpr std::string_view central_signature = "PK\x01\x02";
// Counted from the first byte of the signature. The size is the uncompressed one, and the name
// starts right after the fixed part of the header.
constexpr std::size_t local_size_at = 22, local_name_len_at = 26, local_extra_len_at = 28,
                      local_name_at = 30;
constexpr std::size_t central_size_at = 24, central_name_len_at = 28, central_name_at = 46;

// Text into a field: cut to its length, blank filled.
template <std::size_t N>
void put_field(std::array<char, N>& block, std::size_t at, std::size_t len, std::string_view text) {
    for (std::size_t i = 0; i < len; ++i) block[at + i] = i < text.size() ? text[i] : ' ';
}

std::string decimal(unsigned value) { return std::to_string(value); }

// The casts to unsigned char matter where char is signed: a byte of 0x80 or more would otherwise
// spread its sign over the upper bits.
std::uint32_t get_le16(std::string_view bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

// Overwrites four bytes in place, low byte first, and never grows the string, so at + 4 must not
// pass its end.
void put_le32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Offsets of every header with the signature whose name field names the entry.
std::vector<std::size_t> headers_named(std::string_view zip, std::string_view signature,
                                       std::size_t name_len_at, std::size_t name_at,
                                       std::string_view name) {
    std::vector<std::size_t> found;
    for (auto at = zip.find(signature); at != std::string_view::npos;
         at = zip.find(signature, at + 1)) {
        // Both length bytes lie before name_at in either kind of header, so this test also keeps
        // the read below within the string.
        if (at + name_at > zip.size()) break;
        std::size_t len = get_le16(zip, at + name_len_at);
        if (zip.substr(at + name_at, len) == name) found.push_back(at);
    }
    return found;
}

void check(bool ok, zip_t* archive, const std::string& what) {
    if (ok) return;
    // The reason is copied before the archive is discarded, because the text belongs to the
    // archive. Discarding drops pending changes and frees the handle, so callers must not touch it
    // after a failed check.
    std::string reason = archive ? zip_error_strerror(zip_get_error(archive)) : "";
    if (archive) zip_discard(archive);
    throw std::runtime_error(what + ": " + reason);
}

}  // namespace

std::string text_blocks(std::string_view text) {
    std::string blocks(text);
    // Line ends are replaced one byte for one, so the length does not change before the padding is
    // worked out: "Hi\n" is 3 bytes and gets 125 blanks.
    for (char& c : blocks)
        if (c == '\n') c = line_end;
    if (std::size_t partial = blocks.size() % block_size; partial != 0)
        blocks.append(block_size - partial, ' ');
    return blocks;
}

std::array<char, block_size> header_block(const Message& message, unsigned block_count) {
    std::array<char, block_size> block;
    // Blanks first, since the code below leaves the last bytes of the block alone and a fresh
    // std::array holds indeterminate values.
    block.fill(' ');
    block[status_at] = message.status;
    put_field(block, number_at, number_len, decimal(message.number));
    put_field(block, date_at, date_len, message.date);
    put_field(block, time_at, time_len, message.time);
    put_field(block, to_at, name_len, message.to);
    put_field(block, from_at, name_len, message.from);
    put_field(block, subject_at, name_len, message.subject);
    put_field(block, password_at, password_len, message.password);
    put_field(block, reference_at, reference_len,
              message.reference == 0 ? std::string() : decimal(message.reference));
    put_field(block, block_count_at, block_count_len,
              message.block_count_field.value_or(decimal(block_count)));
    block[active_at] = static_cast<char>(message.active);
    block[conference_at] = static_cast<char>(message.conference & 0xFF);
    block[conference_at + 1] = static_cast<char>(message.conference >> 8);
    return block;
}

std::string message_blocks(const Message& message) {
    std::string text = text_blocks(message.text);
    // The count covers the header too, so a message without text has 1 and one of 200 bytes has 1
    // + 256 / 128 = 3.
    auto header = header_block(message, static_cast<unsigned>(1 + text.size() / block_size));
    return std::string(header.data(), header.size()) + text;
}

std::string packet_header_block() {
    std::string block = "Produced by the norve QWK writer";
    block.resize(block_size, ' ');
    return block;
}

std::array<char, 4> msbin(std::uint32_t value) {
    std::uint32_t bits = 0;
    // Zero stays four zero bytes. It has no top bit to normalise, and the first loop below would
    // never end on it.
    if (value != 0) {
        // Mantissa normalised to 24 bits with its top bit implied; exponent biased by 152.
        std::uint32_t mantissa = value;
        std::uint32_t exponent = 152;
        // Small values move up until bit 23 is set. For 10 that takes 20 shifts: the mantissa
        // becomes 0xA00000 and the exponent 132 (0x84), and with the top bit dropped the bytes are
        // 00 00 20 84.
        while (mantissa < 0x800000) {
            mantissa <<= 1;
            --exponent;
        }
        // Values from 2^24 up move down instead and lose their low bits: 16777217 comes out the
        // same as 16777216.
        while (mantissa >= 0x1000000) {
            mantissa >>= 1;
            ++exponent;
        }
        bits = (exponent << 24) | (mantissa & 0x7FFFFF);
    }
    return {static_cast<char>(bits & 0xFF), static_cast<char>((bits >> 8) & 0xFF),
            static_cast<char>((bits >> 16) & 0xFF), static_cast<char>(bits >> 24)};
}

ZipEntry bytes_entry(std::string name, std::string data) {
    ZipEntry entry;
    entry.name = std::move(name);
    entry.data = std::move(data);
    return entry;
}

ZipEntry file_entry(std::string name, std::string file) {
    ZipEntry entry;
    entry.name = std::move(name);
    entry.file = std::move(file);
    return entry;
}

void write_zip(const std::string& path, const std::vector<ZipEntry>& entries) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (archive == nullptr) throw std::runtime_error(path + ": cannot create archive");
    for (const ZipEntry& entry : entries) {
        // The source refers to the entry's data without copying it (the 0 leaves ownership here),
        // and libzip reads buffers and files when the archive is closed. Entries and the files
        // they name must therefore stay unchanged until zip_close returns.
        zip_source_t* source =
            entry.file.empty()
                ? zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0)
                : zip_source_file(archive, entry.file.c_str(), 0, -1);
        check(source != nullptr, archive, entry.name);
        zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_RAW);
        // A successful add hands the source to the archive; after a failed one it is still ours,
        // and it has to be freed before check throws.
        if (index < 0) zip_source_free(source);
        check(index >= 0, archive, entry.name);
        auto at = static_cast<zip_uint64_t>(index);
        if (entry.stored) check(zip_set_file_compression(archive, at, ZIP_CM_STORE, 0) == 0, archive, entry.name);
        // For Unix entries the file mode sits in the upper 16 bits of the external attributes.
        if (entry.unix_mode)
            check(zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX,
                                                   *entry.unix_mode << 16) == 0,
                  archive, entry.name);
    }
    // The archive is written here, so an unreadable source file or a full disk shows up at this
    // call. A failed close leaves the handle open, and check discards it.
    check(zip_close(archive) == 0, archive, path);
}

// The staging name carries the process id and the board id, so processes can share a work
// directory. It is built from bbs_id_ because the parameter has been moved from by then.
PacketWriter::PacketWriter(std::string bbs_id, const std::string& work_dir)
    : bbs_id_(std::move(bbs_id)),
      staging_((std::filesystem::path(work_dir) /
                (".qwk-writer-" + std::to_string(getpid()) + "-" + bbs_id_ + ".dat"))
                   .string()),
      out_(staging_, std::ios::binary | std::ios::trunc),
      door_id_{{"DOOR", "norve QWK writer"},
               {"VERSION", "1.0"},
               {"SYSTEM", "norve test board"},
               {"CONTROLNAME", "NORVE"},
               {"CONTROLTYPE", "ADD"},
               {"CONTROLTYPE", "DROP"}} {
    if (!out_) throw std::runtime_error(staging_ + ": cannot create");
    // Written directly and not through add_raw, so blocks_ does not change here. It must already
    // count this block for the first message to be indexed as block 2.
    out_ << packet_header_block();
}

PacketWriter::~PacketWriter() {
    // Closed before the removal, as some platforms refuse to delete an open file. The error_code
    // overload keeps a failed removal from throwing out of the destructor.
    out_.close();
    std::error_code ignored;
    std::filesystem::remove(staging_, ignored);
}

// Finds the conference or creates it under a default name. add_conference goes through here too,
// so naming a conference after its messages were added keeps their index records.
PacketWriter::Conference& PacketWriter::conference(std::uint16_t number) {
    auto [at, added] = conferences_.try_emplace(number);
    if (added) at->second.name = "Conference " + decimal(number);
    return at->second;
}

void PacketWriter::add_conference(std::uint16_t number, std::string name) {
    conference(number).name = std::move(name);
}

void PacketWriter::add_message(const Message& plain) {
    // A copy, because the styles below put lines in front of the text and the caller's message
    // must not change.
    Message message = plain;
    char section[32];
    // The section name is the byte offset of this message's header in MESSAGES.DAT, in hex: with
    // one block written it is [80]. It has to be taken before add_raw moves blocks_ on.
    std::snprintf(section, sizeof section, "[%x]\r\n", static_cast<unsigned>(blocks_ * block_size));
    if (style_ == Style::synchronet) {
        headers_dat_ += std::string(section) + "To = " + message.to + "\r\nSender = " + message.from +
                        "\r\nSubject = " + message.subject + "\r\nUtf8 = false\r\n\r\n";
        std::string qwke;
        // The header block cuts these fields to 25 bytes, so longer ones are repeated in full at
        // the head of the text.
        if (message.to.size() > name_len) qwke += "To: " + message.to + "\n";
        if (message.from.size() > name_len) qwke += "From: " + message.from + "\n";
        if (message.subject.size() > name_len) qwke += "Subject: " + message.subject + "\n";
        message.text = qwke + message.text;
    } else if (style_ == Style::enigma) {
        const std::string all = message.to + message.from + message.subject + message.text;
        // A single byte of 0x80 or more in any of the four parts marks the message as UTF-8; the
        // encoding itself is not checked.
        const bool utf8 = std::any_of(all.begin(), all.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        headers_dat_ += std::string(section) + "Utf8: " + (utf8 ? "true" : "false") + "\r\nSender: " + message.from +
                        "\r\nSubject: " + message.subject + "\r\nTo: " + message.to + "\r\n\r\n";
        message.text = "@MSGID: <" + decimal(message.number) + ".uuid@enigma-bbs>\n@TZ: 1000\n" + message.text;
    }
    // Only now is the text final, so the block count in the header includes the lines added above.
    std::string blocks = message_blocks(message);
    auto record = msbin(blocks_ + 1);  // index records count blocks from 1
    // Looked up for votes as well, so a conference that holds nothing but votes is still listed in
    // CONTROL.DAT.
    Conference& into = conference(message.conference);
    if (message.status != 'V') {
        into.index.append(record.data(), record.size());
        // An index record is five bytes: the block number, then the low byte of the conference, so
        // 4001 (0x0FA1) leaves 0xA1.
        into.index.push_back(static_cast<char>(message.conference & 0xFF));
    }
    add_raw(blocks);
    ++messages_;
}

void PacketWriter::add_raw(std::string_view bytes) {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out_) throw std::runtime_error(staging_ + ": cannot write");
    // Counts whole blocks. Bytes whose length is not a multiple of 128 would put the index records
    // of later messages out of step with the file.
    blocks_ += static_cast<std::uint32_t>(bytes.size() / block_size);
}

void PacketWriter::set_door_id(std::vector<std::pair<std::string, std::string>> lines) {
    door_id_ = std::move(lines);
}

std::string PacketWriter::control_dat() const {
    std::string text = "norve Test Board\r\nAnytown, Somewhere\r\n555-555-5555\r\nThe Sysop\r\n";
    text += "00000," + bbs_id_ + "\r\n01-15-2024,12:34:56\r\nA Reader\r\n\r\n0\r\n";
    text += decimal(messages_) + "\r\n";
    // The format wants the count less one. The cast comes before the subtraction, so a packet
    // without conferences gives -1 and not a huge unsigned number.
    text += std::to_string(static_cast<long>(conferences_.size()) - 1) + "\r\n";
    for (const auto& [number, conf] : conferences_) text += decimal(number) + "\r\n" + conf.name + "\r\n";
    text += "HELLO\r\nNEWS\r\nGOODBYE\r\n";
    return text;
}

std::string PacketWriter::door_id() const {
    std::string text;
    // Lines keep their order and a key may repeat, as CONTROLTYPE does in the default list.
    for (const auto& [key, value] : door_id_) text += key + " = " + value + "\r\n";
    return text;
}

std::vector<ZipEntry> PacketWriter::entries() {
    // The archive reads the staging file by its name, so bytes still in the stream's buffer would
    // be missing from the packet. The flush also brings out write errors that add_raw could not
    // see yet.
    out_.flush();
    if (!out_) throw std::runtime_error(staging_ + ": cannot write");
    std::vector<ZipEntry> entries;
    entries.push_back(file_entry("MESSAGES.DAT", staging_));
    for (const auto& [number, conf] : conferences_) {
        // No index file for a conference without records or one that is left out; both still
        // appear in CONTROL.DAT.
        if (conf.index.empty() || !conf.indexed) continue;
        char name[16];
        // The width is a minimum: with 3 digits conference 4 becomes 004.NDX, while 4001 keeps its
        // four.
        std::snprintf(name, sizeof name, "%0*u.NDX", index_digits_, static_cast<unsigned>(number));
        entries.push_back(bytes_entry(name, conf.index));
    }
    entries.push_back(bytes_entry("CONTROL.DAT", control_dat()));
    entries.push_back(bytes_entry("DOOR.ID", door_id()));
    if (!headers_dat_.empty())
        entries.push_back(bytes_entry(style_ == Style::enigma ? "headers.dat" : "HEADERS.DAT", headers_dat_));
    return entries;
}

// The writer stays usable afterwards: more messages can be added and a longer packet written.
void PacketWriter::write(const std::string& path) { write_zip(path, entries()); }

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot open");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // On a stream that failed to open this write fails too, so the check below also reports a path
    // that cannot be created.
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error(path + ": cannot write");
}

std::string entry_bytes(const std::string& path, std::string_view name) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (archive == nullptr) throw std::runtime_error(path + ": cannot open archive");
    std::string wanted(name);
    zip_stat_t st;
    check(zip_stat(archive, wanted.c_str(), 0, &st) == 0, archive, wanted);
    zip_file_t* file = zip_fopen(archive, wanted.c_str(), 0);
    check(file != nullptr, archive, wanted);
    std::string data(st.size, '\0');
    zip_int64_t n = zip_fread(file, data.data(), data.size());
    zip_fclose(file);
    // A short read counts as a failure, so callers get the whole entry or an exception.
    check(n == static_cast<zip_int64_t>(data.size()), archive, wanted);
    zip_discard(archive);
    return data;
}

std::size_t entry_data_offset(std::string_view zip, std::string_view name) {
    auto local = headers_named(zip, local_signature, local_name_len_at, local_name_at, name);
    if (local.empty()) throw std::runtime_error(std::string(name) + ": no such entry");
    std::size_t at = local.front();
    // Both lengths come from the local header itself, since the extra field there may differ from
    // the one in the central directory. A 7-byte name without extra data puts the data 37 bytes
    // after the signature.
    return at + local_name_at + get_le16(zip, at + local_name_len_at) +
           get_le16(zip, at + local_extra_len_at);
}

void set_claimed_size(std::string& zip, std::string_view name, std::uint32_t size) {
    auto local = headers_named(zip, local_signature, local_name_len_at, local_name_at, name);
    auto central = headers_named(zip, central_signature, central_name_len_at, central_name_at, name);
    if (local.empty() || central.empty()) throw std::runtime_error(std::string(name) + ": no such entry");
    // Both copies of the uncompressed size are changed, so the headers agree with each other while
    // the data stays as it was. Nothing moves, so the offsets found above hold throughout.
    for (std::size_t at : local) put_le32(zip, at + local_size_at, size);
    for (std::size_t at : central) put_le32(zip, at + central_size_at, size);
}

std::size_t central_directory_offset(std::string_view zip) {
    auto at = zip.find(central_signature);
    // An archive without entries has no central header and ends up here.
    if (at == std::string_view::npos) throw std::runtime_error("no central directory");
    return at;
}

}  // namespace norve::qwk
