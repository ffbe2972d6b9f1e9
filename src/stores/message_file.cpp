#include "stores/message_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "host/fs.hpp"

namespace norve {
namespace {

constexpr std::size_t most_blanks_dropped = block_size - 1;
constexpr std::size_t tagline_limit = 80;
constexpr std::string_view marker_letters = "SOM";
constexpr std::size_t read_buffer_size = 16 * 1024;

// An existing file left with 0x1A as its last byte loses that byte before anything is appended;
// reports whether it did.
// Cuts off the 0x1A that ends the file, if one does; the file's length then. None when that
// cannot be told or the byte not cut off: bytes appended behind it would be hidden.
std::optional<std::int64_t> length_without_end_of_text(DiskFile& file) {
    const std::optional<std::int64_t> size = file.size();
    if (!size || *size == 0) return size;
    std::array<std::uint8_t, 1> last{};
    if (file.read_at(last, *size - 1) != 1) return std::nullopt;
    if (last[0] != end_of_text) return size;
    if (!file.truncate(*size - 1)) return std::nullopt;
    return *size - 1;
}

bool is_marker_of(std::string_view piece, unsigned slot) {
    return piece.size() >= 5 && static_cast<std::uint8_t>(piece[0]) == marker_byte &&
           piece.substr(1, 3) == marker_letters && piece[4] == static_cast<char>('0' + slot);
}

bool is_any_marker(std::string_view piece) {
    return piece.size() >= 4 && static_cast<std::uint8_t>(piece[0]) == marker_byte &&
           piece.substr(1, 3) == marker_letters;
}

}  // namespace

inline void MessageText::put(Staging& s, std::uint8_t byte) {
    // A 0x1A would hide everything behind it, later messages included, from every reader.
    if (byte == end_of_text) byte = ' ';
    if (byte == ' ' && s.held < most_blanks_dropped) {
        ++s.held;
        return;
    }
    // Room for the held blanks, a CR and the byte: at most 127 + 2 of the 4096.
    if (s.count + s.held + 2 > staged_.size()) hand_over(s);
    if (byte != ' ') {
        for (; s.held > 0; --s.held) staged_[s.count++] = ' ';
        if (byte == '\n') staged_[s.count++] = '\r';
    }
    staged_[s.count++] = byte;
}

void MessageText::hand_over(Staging& s) {
    out_.bytes.insert(out_.bytes.end(), staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(s.count));
    s.count = 0;
}

void MessageText::begin_message(unsigned slot) {
    out_.starts.push_back(out_.bytes.size());
    ++begun_;
    Staging s{0, held_blanks_};
    if (slot != 0) put(s, '\n');
    put(s, marker_byte);
    for (char c : marker_letters) put(s, static_cast<std::uint8_t>(c));
    put(s, static_cast<std::uint8_t>('0' + slot));
    put(s, '\n');
    hand_over(s);
    held_blanks_ = s.held;
    column_ = 0;
}

// The bytes of a text that go to the file as they are: all but line ends and the bytes that
// could break the file.
constexpr std::array<bool, 256> plain_text_bytes = [] {
    std::array<bool, 256> plain{};
    plain.fill(true);
    for (std::uint8_t special : {std::uint8_t{'\n'}, qwk_line_end, end_of_text, std::uint8_t{0}, marker_byte})
        plain[special] = false;
    return plain;
}();

void MessageText::write_qwk_text(std::span<const std::uint8_t> text) { write_text(text, true); }

void MessageText::write_converted_text(std::span<const std::uint8_t> text) { write_text(text, false); }

void MessageText::write_text(std::span<const std::uint8_t> text, bool e3_ends_line) {
    Staging s{0, held_blanks_};
    while (!text.empty()) {
        std::size_t run = 0;
        while (run < text.size() && plain_text_bytes[text[run]]) ++run;
        if (run > 0) {
            // The blanks that end a run are held back when they may end the text: at the end
            // of what is given, or before a byte that is written as a blank.
            std::size_t head = run;
            if (run == text.size() || text[run] == 0 || text[run] == end_of_text)
                while (head > 0 && text[head - 1] == ' ') --head;
            if (head > 0) put_run(s, text.first(head));
            if (head < run) put_blanks(s, run - head);
            text = text.subspan(run);
            column_ = (column_ + run) % line_piece_limit;
            continue;
        }
        std::uint8_t byte = text.front();
        text = text.subspan(1);
        if (byte == qwk_line_end && e3_ends_line) byte = '\n';
        if (byte == 0 || (byte == marker_byte && column_ == 0)) byte = ' ';
        put(s, byte);
        column_ = byte == '\n' ? 0 : (column_ + 1) % line_piece_limit;
    }
    hand_over(s);
    held_blanks_ = s.held;
}

// Blanks are held back, up to the most that may be dropped; those beyond go out at once.
void MessageText::put_blanks(Staging& s, std::size_t blanks) {
    const std::size_t total = s.held + blanks;
    s.held = std::min(total, most_blanks_dropped);
    for (std::size_t out = total - s.held; out > 0;) {
        if (s.count + s.held + 1 > staged_.size()) hand_over(s);
        const std::size_t n = std::min(out, staged_.size() - s.held - s.count);
        std::fill_n(staged_.begin() + static_cast<std::ptrdiff_t>(s.count), n, ' ');
        s.count += n;
        out -= n;
    }
}

// Bytes that go as they are: the held blanks, then the bytes.
void MessageText::put_run(Staging& s, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        if (s.count + s.held + 1 > staged_.size()) hand_over(s);
        for (; s.held > 0; --s.held) staged_[s.count++] = ' ';
        const std::size_t n = std::min(bytes.size(), staged_.size() - s.count);
        std::copy_n(bytes.begin(), n, staged_.begin() + static_cast<std::ptrdiff_t>(s.count));
        s.count += n;
        bytes = bytes.subspan(n);
    }
}

void MessageText::end_message(std::string_view tagline) {
    Staging s;  // the blanks that end the text are dropped
    put(s, '\n');
    // The tagline comes from norve.cnf, whose reading ends at a 0x1A and a line end: it goes as
    // it is.
    const std::string_view shown = tagline.substr(0, tagline_limit);
    put_run(s, std::span(reinterpret_cast<const std::uint8_t*>(shown.data()), shown.size()));
    put(s, '\n');
    hand_over(s);
    held_blanks_ = s.held;
}

MessageBytes MessageText::take() {
    MessageBytes taken = std::move(out_);
    out_ = MessageBytes{};
    out_.first_message = begun_;
    // Room for as much as the last time, so that the next bytes seldom move.
    out_.bytes.reserve(taken.bytes.size() + staged_size);
    return taken;
}

bool MessageFileAppender::open(Disk& disk, MessageFileNames& names, std::string_view area_dir,
                               std::uint16_t file_number) {
    close();
    disk_ = &disk;
    path_ = names.path_of(area_dir, file_number);
    // Most message files an import writes are new, so creating comes first; creating never
    // replaces a file, and one that is there is opened for appending instead.
    link_.clear();
    Result<std::unique_ptr<DiskFile>> file = disk.create_beneath(area_dir, path_);
    created_ = file.has_value();
    length_ = 0;
    if (!file && file.error().error == EEXIST) {
        file = disk.open_beneath(area_dir, path_);
        if (file) {
            const std::optional<std::int64_t> length = length_without_end_of_text(**file);
            if (length) length_ = *length;
            else file->reset();
        }
    }
    if (file) file_ = std::move(*file);
    else link_ = file.error().link;
    opened_length_ = continued_start_ = length_;
    return is_open();
}

std::optional<std::uint64_t> MessageFileAppender::write(const MessageBytes& text, std::uint64_t until) {
    const std::vector<std::size_t>& starts = text.starts;
    std::size_t end = text.bytes.size();
    if (until < text.first_message) end = 0;
    else if (until - text.first_message < starts.size()) end = starts[static_cast<std::size_t>(until - text.first_message)];
    if (end == 0 || !is_open()) return std::nullopt;
    const std::size_t went = write_all(*file_, std::span(text.bytes).first(end));
    if (went == end) {
        if (!starts.empty()) continued_start_ = length_ + static_cast<std::int64_t>(starts.back());
        length_ += static_cast<std::int64_t>(went);
        return std::nullopt;
    }
    // The message that the disk cut off goes as a whole; those before it stay.
    const auto hit = std::upper_bound(starts.begin(), starts.end(), went);
    std::uint64_t failed = text.first_message == 0 ? 0 : text.first_message - 1;
    std::int64_t keep = continued_start_;
    if (hit != starts.begin()) {
        const auto i = static_cast<std::size_t>(hit - starts.begin()) - 1;
        failed = text.first_message + i;
        keep = length_ + static_cast<std::int64_t>(starts[i]);
    }
    // Nothing more can be done when cutting back fails as well; the caller stops either way.
    file_->truncate(keep);
    length_ = keep;
    return failed;
}

void MessageFileAppender::close() { file_.reset(); }

void MessageFileAppender::close_unused() {
    const bool remove = is_open() && created_ && length_ == opened_length_;
    close();
    if (remove) disk_->remove(path_);
}

bool stands_as_written(const File& file, std::uint64_t start, std::uint64_t end, unsigned slot) {
    std::string first = slot == 0 ? "" : "\r\n";
    first += static_cast<char>(marker_byte);
    first += marker_letters;
    first += static_cast<char>('0' + slot);
    first += "\r\n";
    if (end < start + first.size() + 2) return false;
    std::vector<std::uint8_t> piece(read_buffer_size);
    std::array<char, 2> last{};
    for (std::uint64_t at = start; at < end;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), end - at));
        const std::size_t n = file.read_at(std::span(piece).first(want), static_cast<std::int64_t>(at));
        if (n != want) return false;
        const std::span<const std::uint8_t> got = std::span(piece).first(n);
        if (std::find(got.begin(), got.end(), 0) != got.end()) return false;
        if (at == start && (n < first.size() || !std::equal(first.begin(), first.end(), got.begin()))) return false;
        last = {n >= 2 ? static_cast<char>(got[n - 2]) : last[1], static_cast<char>(got[n - 1])};
        at += n;
    }
    return last[0] == '\r' && last[1] == '\n';
}

bool MessageFileReader::open(const std::string& path, std::string_view dir) {
    close();
    path_ = path;
    return begin(File::open_beneath(dir, path, Access::read));
}

bool MessageFileReader::open(const Folder& folder, std::string_view name, const std::string& path) {
    close();
    path_ = path;
    return begin(folder.open_file(name, path, Access::read));
}

bool MessageFileReader::begin(Result<File> file) {
    link_ = file ? std::string() : file.error().link;
    if (!file) return false;
    file_ = std::move(*file);
    buffer_.resize(read_buffer_size);
    buffer_offset_ = 0;
    pos_ = end_ = 0;
    ended_ = false;
    scanned_ = 0;
    scan_ended_ = false;
    marker_end_.fill(-1);
    return true;
}

void MessageFileReader::close() {
    file_.close();
    ended_ = true;
}

void MessageFileReader::seek(std::int64_t offset) {
    ended_ = false;
    if (offset >= buffer_offset_ && offset <= buffer_offset_ + static_cast<std::int64_t>(end_)) {
        pos_ = static_cast<std::size_t>(offset - buffer_offset_);
        return;
    }
    file_.seek(offset);
    buffer_offset_ = offset;
    pos_ = end_ = 0;
}

// The next byte as stored, or -1 at the end of the file or at a 0x1A, behind which nothing is
// read.
int MessageFileReader::peek_raw() {
    if (ended_) return -1;
    if (pos_ == end_) {
        const std::size_t n = file_.read(buffer_);
        if (n == 0) {
            ended_ = true;
            return -1;
        }
        buffer_offset_ += static_cast<std::int64_t>(end_);
        pos_ = 0;
        end_ = static_cast<std::size_t>(n);
    }
    if (buffer_[pos_] == end_of_text) {
        ended_ = true;
        return -1;
    }
    return buffer_[pos_];
}

// The next character in text form: CR LF comes back as LF.
int MessageFileReader::next_char() {
    int c = peek_raw();
    if (c < 0) return c;
    ++pos_;
    if (c == '\r' && peek_raw() == '\n') {
        ++pos_;
        return '\n';
    }
    return c;
}

std::optional<std::string_view> MessageFileReader::next_piece() {
    const bool at_frontier = !scan_ended_ && offset() == scanned_;
    std::size_t n = 0;
    while (n < piece_limit) {
        if (peek_raw() < 0) break;
        // Ordinary bytes are taken a run at a time; a CR, an LF or a 0x1A ends the run.
        std::span<const std::uint8_t> ahead = std::span<const std::uint8_t>(buffer_).subspan(
            pos_, std::min(end_ - pos_, piece_limit - n));
        std::size_t run = ahead.size();
        for (std::uint8_t stop : {std::uint8_t{'\n'}, std::uint8_t{'\r'}, end_of_text}) {
            if (const void* hit = std::memchr(ahead.data(), stop, run))
                run = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - ahead.data());
        }
        std::memcpy(std::span(piece_).subspan(n).data(), ahead.data(), run);
        n += run;
        pos_ += run;
        if (run == ahead.size()) continue;
        int c = next_char();
        if (c < 0) break;
        piece_[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    std::string_view piece(piece_.data(), n);
    if (at_frontier) {
        scanned_ = offset();
        scan_ended_ = n == 0;
        if (is_any_marker(piece) && piece.size() >= 5 && piece[4] >= '0' && piece[4] <= '9') {
            std::int64_t& noted = marker_end_[static_cast<std::size_t>(piece[4] - '0')];
            if (noted < 0) noted = scanned_;
        }
    }
    if (n == 0) return std::nullopt;
    piece_[n] = '\0';
    return piece;
}

bool MessageFileReader::find_marker(unsigned slot) {
    if (slot >= marker_end_.size() || !file_.is_open()) return false;
    if (marker_end_[slot] >= 0) {
        seek(marker_end_[slot]);
        return true;
    }
    if (scan_ended_) return false;
    seek(scanned_);
    while (auto piece = next_piece())
        if (is_marker_of(*piece, slot)) return true;
    return false;
}

std::optional<std::string_view> MessageFileReader::next_text_piece() {
    auto piece = next_piece();
    if (piece && is_any_marker(*piece)) return std::nullopt;
    return piece;
}

}  // namespace norve
