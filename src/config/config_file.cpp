// Reading norve.cnf.
#include "config/config_file.hpp"

#include <cstdio>
#include <string>

#include "config/status_log.hpp"
#include "host/fs.hpp"

namespace norve {
namespace {

constexpr int ctrl_z = 0x1A;


// The text of a line up to its first NUL byte, as the line's string holds it.
std::string_view text_of(const ConfigLine& line) {
    std::string_view text = line.view();
    return text.substr(0, text.find('\0'));
}

// The first word of a global line: blanks and the line end delimit it.
std::string_view first_word(std::string_view text) {
    std::size_t start = text.find_first_not_of(" \n");
    if (start == std::string_view::npos) return {};
    std::size_t end = text.find_first_of(" \n", start);
    return text.substr(start, end == std::string_view::npos ? text.npos : end - start);
}

// A directory of the global lines: backslashes as "/", one "/" appended. An empty word
// stands for the current directory. A word too long for the storage is cut so that the "/"
// still fits: without it the file names would be glued to the directory's last part.
template <std::size_t N>
void store_directory(FixedText<N>& field, std::string_view word) {
    field.clear();
    if (word.empty()) return;
    field.assign(host_path(word.substr(0, FixedText<N>::capacity - 1)));
    field.append("/");
}

// The line as read, without its line end, named in the window and the log with the reason.
void pass_over(const ConfigLine& line, const char* why) {
    std::string_view text = line.view().substr(0, line.view().find_first_of("\n", 0));
    std::string shown(text.substr(0, text.find('\0')));
    status_and_log("Conference line passed over (%s): %s\n", why, shown.c_str());
}

}  // namespace

// A text read of the file as DOS gives it: CR LF comes back as LF, 0x1A ends the file.
int ConfigFile::next_char() {
    if (ended_ || !file_) return EOF;
    int c = next_byte();
    if (c == '\r' && peek_byte() == '\n') {
        ++pos_;
        return '\n';
    }
    if (c == ctrl_z || c == EOF) {
        ended_ = true;
        return EOF;
    }
    return c;
}

int ConfigFile::peek_byte() {
    if (pos_ == end_) {
        end_ = file_->read(buffer_);
        pos_ = 0;
    }
    return pos_ < end_ ? buffer_[pos_] : EOF;
}

int ConfigFile::next_byte() {
    const int c = peek_byte();
    if (c != EOF) ++pos_;
    return c;
}

ConfigLine ConfigFile::read_global_line() {
    ConfigLine line;
    read_line(line);
    return line;
}

Tagline::Tagline(std::string_view sysop_text) {
    char text[160];
    std::string tail(sysop_text);
    std::snprintf(text, sizeof text, " \376 NOR-VE%4s %-70s", std::string(version_text).c_str(),
                  tail.c_str());
    text_.assign(text);
}

bool ConfigFile::open_in(std::string_view dir) {
    close();
    ended_ = false;
    // It may be a link, but only an ordinary file is read: a FIFO there is never waited on.
    file_ = File::open_existing(resolve_fixed_name(dir, "norve.cnf"), Access::read).as_optional();
    return file_.has_value();
}

bool ConfigFile::open() {
    if (open_in("")) return true;
    status_printf("Unable to open NORVE.CNF file\n");
    return false;
}

bool ConfigFile::read_line(ConfigLine& line) {
    line.clear();
    char piece[80];
    std::size_t n = 0;
    while (n < ConfigLine::capacity) {
        int c = next_char();
        if (c == EOF) break;
        piece[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    line.assign({piece, n});
    return n > 0;
}

GlobalSettings ConfigFile::read_global_settings() {
    GlobalSettings settings;
    store_directory(settings.packet_dir, first_word(text_of(read_global_line())));
    store_directory(settings.reply_dir, first_word(text_of(read_global_line())));
    settings.line3_word.assign(first_word(text_of(read_global_line())));
    read_global_line();
    // The line is kept while its text is used: a view into a temporary would outlive it.
    const ConfigLine line5 = read_global_line();
    std::string_view sysop = text_of(line5);
    if (!sysop.empty() && sysop.back() == '\n') sysop.remove_suffix(1);
    settings.tagline = Tagline(sysop);
    return settings;
}

void ConfigFile::close() {
    file_.reset();
    pos_ = end_ = 0;
}

std::optional<std::uint16_t> conference_number_of(std::string_view word) {
    std::size_t i = 0;
    bool negative = false;
    if (i < word.size() && (word[i] == '-' || word[i] == '+')) negative = word[i++] == '-';
    constexpr std::uint32_t highest = 0xFFFF;
    std::uint32_t value = 0;
    for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i) {
        value = value * 10 + static_cast<std::uint32_t>(word[i] - '0');
        if (value > highest) return std::nullopt;
    }
    if (negative && value != 0) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

bool ends_import_list(std::string_view line) { return !line.empty() && line.front() == ' '; }

LineKind parse_conference_line(std::string_view line, ConferenceEntry& entry) {
    std::string_view text = line.substr(0, line.find('\0'));
    std::string_view words[4];
    std::size_t pos = 0;
    for (int w = 0; w < 4; ++w) {
        pos = text.find_first_not_of(' ', pos);
        if (pos == std::string_view::npos) break;
        // The first three words end only at a blank; the last at a blank or the line end.
        std::size_t end = text.find_first_of(w < 3 ? " " : " \n", pos);
        if (end == std::string_view::npos) {
            if (w < 3) break;
            end = text.size();
        }
        words[w] = text.substr(pos, end - pos);
        pos = end;
    }
    if (text.find_first_not_of(" \n") == std::string_view::npos) return LineKind::empty;
    for (std::string_view w : words)
        if (w.empty()) return LineKind::malformed;
    if (words[0].size() > decltype(entry.bbs_id)::capacity) return LineKind::malformed;
    const std::optional<std::uint16_t> number = conference_number_of(words[1]);
    if (!number) return LineKind::number_out_of_range;
    entry.bbs_id.assign(words[0]);
    entry.conference_number = *number;
    entry.third_word.assign(words[2]);
    entry.area_dir.assign(host_path(words[3]));
    return LineKind::conference;
}

bool ConfigFile::next_conference(ListEnd rule, ConferenceEntry& entry) {
    ConfigLine line;
    while (read_line(line)) {
        if (rule == ListEnd::at_blank_line && ends_import_list(line.view())) return false;
        switch (parse_conference_line(line.view(), entry)) {
        case LineKind::conference: return true;
        case LineKind::empty: break;
        case LineKind::malformed: pass_over(line, "needs four words"); break;
        case LineKind::number_out_of_range: pass_over(line, "conference number outside 0-65535"); break;
        }
    }
    return false;
}

}  // namespace norve
