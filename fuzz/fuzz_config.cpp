// norve.cnf as both runs read it: the input is the file.
//
// Invariants: the pieces of lines are at most 79 characters and together give back the file's
// text (CR LF as LF, up to a 0x1A); the settings and every conference entry stay within their
// storage, hold no blank, line end or backslash where a word ends, and the directories end in
// "/"; the import's list of conference lines is the start of the export's.
#include <vector>

#include "config/status_log.hpp"
#include "config/config_file.hpp"
#include "fuzz_support.hpp"
#include "qwk_writer.hpp"

namespace norve::fuzz {
namespace {

bool is_word(std::string_view word) { return word.find_first_of(" \n") == std::string_view::npos; }

template <std::size_t N>
void check_directory(const FixedText<N>& dir) {
    check(dir.size() <= N - 1 && dir.c_str()[dir.size()] == '\0', "a directory stays within its storage");
    check(dir.empty() || dir.view().back() == '/', "a configured directory ends in /");
    check(is_word(dir.view()) && dir.view().find('\\') == std::string_view::npos,
          "a configured directory is one word with / separators");
}

void check_settings(const GlobalSettings& settings) {
    check_directory(settings.packet_dir);
    check_directory(settings.reply_dir);
    check(settings.line3_word.size() <= 79, "line 3's word stays within its storage");
    check(settings.tagline.size() <= 89 && settings.tagline.view().rfind(" \xFE NOR-VE1.7\xE1 ", 0) == 0,
          "the tagline begins with the program's mark and fits its storage");
    check(settings.tagline.for_message().size() <= 80, "messages carry at most 80 characters of the tagline");
}

struct Entry {
    std::string bbs_id;
    unsigned conference;
    std::string area_dir;
    bool operator==(const Entry&) const = default;
};

std::vector<Entry> conference_list(ListEnd rule) {
    ConfigFile config;
    config.open();
    open_log();
    check_settings(config.read_global_settings());
    std::vector<Entry> list;
    ConferenceEntry entry;
    while (config.next_conference(rule, entry)) {
        check(!entry.bbs_id.empty() && entry.bbs_id.size() <= 9 && is_word(entry.bbs_id.view()),
              "a board id is a word of 1 to 9 characters");
        check(entry.third_word.size() <= 3 && is_word(entry.third_word.view()), "the third word fits 3 characters");
        check(!entry.area_dir.empty() && entry.area_dir.size() <= 79 && is_word(entry.area_dir.view()) &&
                  entry.area_dir.view().find('\\') == std::string_view::npos,
              "an area directory is one word of at most 79 characters");
        list.push_back({std::string(entry.bbs_id.view()), entry.conference_number, std::string(entry.area_dir.view())});
    }
    config.close();
    close_log();
    return list;
}

}  // namespace
}  // namespace norve::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norve;
    using namespace norve::fuzz;
    WorkFolder::get().clear();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    qwk::write_bytes("norve.cnf", bytes);

    ConfigFile config;
    config.open();
    open_log();
    std::string pieces;
    ConfigLine line;
    while (config.read_line(line)) {
        check(line.size() >= 1 && line.size() <= 79, "a piece of a line holds 1 to 79 characters");
        check(line.view().find('\n') == std::string_view::npos || line.view().find('\n') == line.size() - 1,
              "a piece ends at its line end");
        pieces += line.view();
    }
    config.close();
    close_log();
    check(pieces == text_form(bytes), "the pieces give back the file's text");

    std::vector<Entry> exported = conference_list(ListEnd::at_end_of_file);
    std::vector<Entry> imported = conference_list(ListEnd::at_blank_line);
    check(imported.size() <= exported.size() && std::equal(imported.begin(), imported.end(), exported.begin()),
          "the import's list is the start of the export's");
    WorkFolder::get().check_fence();
    return 0;
}
