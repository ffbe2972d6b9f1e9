#include "stores/message_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "config/channels.hpp"
#include "driver/fatal.hpp"
#include "host/fs.hpp"

namespace norve {
namespace {

constexpr std::size_t most_blanks_dropped = block_size - 1;
constexpr std::size_t tagline_limit = 80;
constexpr std::string_view marker_letters = "SOM";
constexpr std::size_t read_buffer_size = 16 * 1024;

// An existing file left with 0x1A as its last byte loses that byte before anything is appended;
// reports whether it did.
bool cut_end_of_text(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size == 0) return false;
    std::uint8_t last = 0;
    return pread(fd, &last, 1, st.st_size - 1) == 1 && last == end_of_text &&
           ftruncate(fd, st.st_size - 1) == 0;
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

void MessageFileWriter::open(std::string_view area_dir, std::uint16_t file_number) {
    if (file_ && file_number == file_number_ && area_dir == area_dir_) return;
    close();
    std::string path = names_.path_of(area_dir, file_number);
    int fd = open_regular_file(path, O_RDWR | O_APPEND);
    if (fd >= 0) {
        cut_end_of_text(fd);
    } else {
        fd = create_new_file(path);
        if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_APPEND);
    }
    if (fd >= 0) file_ = StdioFile(fd, "ab");
    if (!file_) {
        status_printf("Unable to Create Message File: %s", path.c_str());
        fail_with_code(exit_code::message_file_create);
    }
    area_dir_ = area_dir;
    file_number_ = file_number;
    path_ = std::move(path);
}

void MessageFileWriter::put(std::uint8_t byte) {
    std::FILE* f = file_.get();
    // A 0x1A would hide everything behind it, later messages included, from every reader.
    if (byte == end_of_text) byte = ' ';
    if (byte == ' ') {
        if (held_blanks_ < most_blanks_dropped) {
            ++held_blanks_;
            return;
        }
        putc_unlocked(' ', f);
        return;
    }
    for (; held_blanks_ > 0; --held_blanks_) putc_unlocked(' ', f);
    if (byte == '\n') putc_unlocked('\r', f);
    putc_unlocked(byte, f);
}

void MessageFileWriter::begin_message(unsigned slot) {
    struct stat st {};
    std::fflush(file_.get());
    message_start_ = fstat(fileno(file_.get()), &st) == 0 ? st.st_size : 0;
    if (slot != 0) put('\n');
    put(marker_byte);
    for (char c : marker_letters) put(static_cast<std::uint8_t>(c));
    put(static_cast<std::uint8_t>('0' + slot));
    put('\n');
}

void MessageFileWriter::write_qwk_text(std::span<const std::uint8_t> text) {
    for (std::uint8_t byte : text) put(byte == qwk_line_end ? '\n' : byte);
}

bool MessageFileWriter::end_message(std::string_view tagline) {
    held_blanks_ = 0;
    put('\n');
    for (char c : tagline.substr(0, tagline_limit)) put(static_cast<std::uint8_t>(c));
    put('\n');
    std::FILE* f = file_.get();
    if (std::fflush(f) == 0 && !std::ferror(f)) return true;
    cut_back(f, message_start_);
    return false;
}

void MessageFileWriter::close() {
    file_.close();
    held_blanks_ = 0;
}

MessageFileReader::MessageFileReader(MessageFileReader&& other) noexcept { *this = std::move(other); }

MessageFileReader& MessageFileReader::operator=(MessageFileReader&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        buffer_ = std::move(other.buffer_);
        pos_ = other.pos_;
        end_ = other.end_;
        ended_ = other.ended_;
        piece_ = other.piece_;
    }
    return *this;
}

bool MessageFileReader::open(const std::string& path) {
    close();
    path_ = path;
    fd_ = open_regular_file(path, O_RDONLY);
    if (fd_ < 0) return false;
    buffer_.resize(read_buffer_size);
    pos_ = end_ = 0;
    ended_ = false;
    return true;
}

void MessageFileReader::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ended_ = true;
}

// The next byte as stored, or -1 at the end of the file or at a 0x1A, behind which nothing is
// read.
int MessageFileReader::peek_raw() {
    if (ended_) return -1;
    if (pos_ == end_) {
        ssize_t n;
        do n = ::read(fd_, buffer_.data(), buffer_.size());
        while (n < 0 && errno == EINTR);
        if (n <= 0) {
            ended_ = true;
            return -1;
        }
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
    std::size_t n = 0;
    while (n < piece_limit) {
        int c = next_char();
        if (c < 0) break;
        piece_[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    if (n == 0) return std::nullopt;
    piece_[n] = '\0';
    return std::string_view(piece_.data(), n);
}

bool MessageFileReader::find_marker(unsigned slot) {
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
