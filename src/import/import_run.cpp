// The import run: for every conference line, the conference's messages of the board's packet
// become records at the end of the area's MESSAGE.CTL and texts in its message files.
//
// MESSAGES.DAT is walked once per unpacked packet (PacketIndex): each conference line then
// reads just its own messages, in the order and with the results of a scan of the whole file.
// Once more at the end of the board's lines, for the conferences that have none.
#include "import/import_run.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "config/status_log.hpp"
#include "config/config_file.hpp"
#include "config/outside_text.hpp"
#include "config/run_ending.hpp"
#include "host/file.hpp"
#include "host/fs.hpp"
#include "host/zip.hpp"
#include "import/conference_import.hpp"
#include "import/message_walk.hpp"
#include "import/messages_dat.hpp"
#include "import/packet_index.hpp"
#include "import/packet.hpp"
#include "stores/control_dat.hpp"
#include "stores/gt_area.hpp"
#include "stores/headers_dat.hpp"
#include "stores/message_file.hpp"
#include "stores/qwk_header.hpp"

namespace norve {
namespace {

// The areas of the conferences imported last, put on the disk and settled on a thread of their
// own while the next conferences are converted: a sync waits on the disk, the conversion does
// not. The areas that come while a sync runs wait for the next, which takes them all with one
// sync of each file system they stand on. An area stays locked until its NORVE.RCV is settled.
// The thread starts with the board's second conference (a board of one area needs none) and
// serves the board's areas until wait().
class AreaSettling {
public:
    AreaSettling() = default;
    AreaSettling(const AreaSettling&) = delete;
    AreaSettling& operator=(const AreaSettling&) = delete;
    ~AreaSettling() { wait(); }

    // Holds the conference's area for the next round of syncs; tells what the rounds done
    // meanwhile met. While many areas are held, waits for the round under way.
    void hold(std::unique_ptr<ConferenceImport> conference) {
        std::optional<FileIdentity> area = identity_of(std::string(conference->entry().area_dir.view()));
        std::unique_lock lock(mutex_);
        waiting_.push_back({area, std::move(conference)});
        settled_one_.wait(lock, [&] { return waiting_.size() + settling_.size() <= most_held || settling_.empty(); });
        tell_settled(lock);
    }

    // The areas held are settled on the thread (begun with the first of the board's rounds)
    // while the next conference is converted.
    void begin() {
        std::lock_guard lock(mutex_);
        if (waiting_.empty()) return;
        if (!thread_.joinable()) thread_ = std::thread([this] { settle_as_they_come(); });
        came_.notify_one();
    }

    // Settles every area held, with nothing left to convert meanwhile (on this thread, when
    // the thread has not begun), and tells what failed, in the order of the lines.
    void wait() {
        if (thread_.joinable()) {
            {
                std::lock_guard lock(mutex_);
                ending_ = true;
            }
            came_.notify_one();
            thread_.join();
            ending_ = false;
        }
        std::unique_lock lock(mutex_);
        settle_all(waiting_);
        for (Held& h : waiting_) settled_.push_back(std::move(h));
        waiting_.clear();
        tell_settled(lock);
    }

    // Whether an area held for settling may be the one at area_dir, which cannot be opened
    // again while this run holds it.
    bool may_hold(std::string_view area_dir) {
        std::lock_guard lock(mutex_);
        if (waiting_.empty() && settling_.empty() && settled_.empty()) return false;
        const std::optional<FileIdentity> other = identity_of(std::string(area_dir));
        for (const std::vector<Held>* held : {&waiting_, &settling_, &settled_})
            for (const Held& h : *held)
                if (!h.area || !other || *h.area == *other) return true;
        return false;
    }

private:
    // Areas held at once: each keeps its record of received messages in memory.
    static constexpr std::size_t most_held = 8;

    struct Held {
        std::optional<FileIdentity> area;
        std::unique_ptr<ConferenceImport> conference;
    };

    // The thread: a round of syncs for the areas waiting, until wait() and none waits.
    void settle_as_they_come() {
        std::unique_lock lock(mutex_);
        for (;;) {
            came_.wait(lock, [&] { return ending_ || !waiting_.empty(); });
            if (waiting_.empty()) return;
            settling_ = std::move(waiting_);
            waiting_.clear();
            lock.unlock();
            settle_all(settling_);
            lock.lock();
            for (Held& h : settling_) settled_.push_back(std::move(h));
            settling_.clear();
            settled_one_.notify_one();
        }
    }

    // The lines of the areas settled, on the run's thread; the areas go with them.
    void tell_settled(std::unique_lock<std::mutex>& lock) {
        std::vector<Held> settled = std::move(settled_);
        settled_.clear();
        lock.unlock();
        for (const Held& h : settled) h.conference->area().tell_settled();
    }

    // Each area settled once its file system is on the disk: one sync of each serves them all.
    static void settle_all(std::vector<Held>& held) {
        std::map<std::uint64_t, bool> synced;  // by file system
        for (Held& h : held) {
            ImportArea& area = h.conference->area();
            const std::optional<std::uint64_t> file_system = area.file_system();
            if (!file_system) {
                area.settle(area.sync_file_system());
                continue;
            }
            auto [at, added] = synced.try_emplace(*file_system);
            if (added) at->second = area.sync_file_system();
            area.settle(at->second);
        }
    }

    std::mutex mutex_;
    std::condition_variable came_;         // the thread waits on it for areas, or the end
    std::condition_variable settled_one_;  // the run waits on it while many are held
    std::vector<Held> waiting_;   // for the next sync
    std::vector<Held> settling_;  // the thread's round
    std::vector<Held> settled_;   // not told yet
    bool ending_ = false;
    std::thread thread_;
};

struct RunState {
    explicit RunState(const GlobalSettings& run_settings) : settings(run_settings) {}

    const GlobalSettings& settings;
    bool have_board = false;
    FixedText<10> board;
    bool packet_pending = false;
    bool packet_unusable = false;
    // The board's packet, held from its unpacking until its last conference line is imported.
    BoardPacket packet;
    // A packet was kept: damaged, not unpacked, not archived, or not deleted.
    bool kept_packet = false;
    bool messages_dat_opened = false;
    // The packet's MESSAGES.DAT as unpacked, and where its conferences' messages stand.
    std::optional<MessagesDat> dat;
    std::optional<PacketIndex> index;
    // Its HEADERS.DAT, read at the first conference imported (null when it has none).
    std::optional<std::unique_ptr<HeadersDat>> headers;
    // The conferences imported from the packet as unpacked: a later line of one is skipped.
    ConferenceSet imported;
    // The conferences the board under way has lines for.
    ConferenceSet lined;
    AreaSettling settling;
};

// MESSAGES.DAT by the name the unpacking gave it: a file of another letter case is no file of
// this packet's.
constexpr const char* unpacked_messages = "MESSAGES.DAT";
constexpr const char* unpacked_headers = "HEADERS.DAT";

// MESSAGES.DAT is opened for writing as well, as the packet's files are the run's own: one that
// cannot be is not used.
std::optional<File> open_messages_dat(RunState& run) {
    if (run.messages_dat_opened) status_printf("Closing MESSAGES.DAT\n");
    Result<File> file = File::open_beneath("", unpacked_messages, Access::read_write);
    if (!file) {
        status_printf("Unable to open MESSAGES.DAT\n");
        return std::nullopt;
    }
    run.messages_dat_opened = true;
    status_printf("Opening MESSAGES.DAT...\n");
    return std::move(*file);
}

// The packet's HEADERS.DAT as unpacked; null when there is none or it cannot be read (the
// messages then keep the fields of their header blocks).
std::unique_ptr<HeadersDat> read_headers_dat() {
    Result<File> file = File::open_beneath("", unpacked_headers, Access::read);
    if (!file) return nullptr;
    auto headers = std::make_unique<HeadersDat>();
    std::array<std::uint8_t, 64 * 1024> chunk;
    while (const std::size_t n = file->read(chunk)) headers->feed(std::span(chunk).first(n));
    headers->finish();
    return headers;
}

// The conference's index files in the current directory, as ordinary files.
std::vector<std::string> index_files_of(std::uint16_t conference) {
    std::vector<std::string> found;
    for (const std::string& name : list_directory("").value_or(std::vector<std::string>{}))
        if (index_file_conference(name) == conference && is_regular_file(name)) found.push_back(name);
    return found;
}

// Whether MESSAGES.DAT holds a message of the conference (a vote is none), for a conference
// that has no index file. MESSAGES.DAT is mapped and indexed here once per packet, as for an
// import. One that cannot be read here counts as holding messages, so that opening it for the
// import names the trouble as for any conference.
bool holds_messages(RunState& run, std::uint16_t conference) {
    if (!run.dat) {
        Result<File> file = File::open_beneath("", unpacked_messages, Access::read);
        if (!file) return true;
        run.dat = MessagesDat::map(*file);
        if (!run.dat) return true;
    }
    if (!run.index) run.index.emplace(*run.dat);
    bool found = false;
    run.index->scan(*run.dat, conference, [&](std::uint32_t, const Block& header, std::int16_t, std::span<const std::uint8_t>) {
        found = is_message(header);
        return !found;
    });
    return found;
}

// A stream that takes at most `most` bytes and fails beyond them, so that an entry read into
// memory stays small whatever its packet claims.
class BoundedText : public std::streambuf {
public:
    explicit BoundedText(std::size_t most) : most_(most) {}
    const std::string& text() const { return text_; }

protected:
    std::streamsize xsputn(const char* data, std::streamsize n) override {
        const std::size_t taken = std::min(static_cast<std::size_t>(n), most_ - text_.size());
        text_.append(data, taken);
        return static_cast<std::streamsize>(taken);
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof()) || text_.size() == most_) return traits_type::eof();
        text_ += traits_type::to_char_type(c);
        return c;
    }

private:
    std::size_t most_;
    std::string text_;
};

// The conferences of the board's packet that hold messages (votes and killed ones are none)
// but have no line of the board, each with its count and its name in CONTROL.DAT: their mail
// is not imported, and stays only in the archive copies, so it must not go without a word.
void tell_conferences_without_lines(RunState& run) {
    if (!run.dat) {
        Result<File> file = File::open_beneath("", unpacked_messages, Access::read);
        if (file) run.dat = MessagesDat::map(*file);
        if (!run.dat) return;
    }
    std::map<std::uint16_t, long> messages;
    ConferenceSet all;
    all.set();
    walk_messages(*run.dat, 1, all, [&](std::uint32_t, const Block& header, std::int16_t, auto) {
        const std::uint16_t conference = conference_of(header);
        if (!run.lined.test(conference) && is_message(header)) ++messages[conference];
        return true;
    });
    if (messages.empty()) return;
    // CONTROL.DAT names a few thousand conferences in far less than this.
    BoundedText control(1 << 20);
    std::ostream into(&control);
    read_entry(run.packet.path(), "CONTROL.DAT", into);
    std::map<std::uint16_t, std::string> names;
    for (const ControlDat::Conference& listed : read_control_dat(control.text()).conferences)
        names.try_emplace(listed.number, listed.name);
    for (const auto& [conference, count] : messages) {
        const auto name = names.find(conference);
        const std::string shown = name == names.end() ? "not in CONTROL.DAT" : outside_text(name->second);
        status_and_log("%ld Messages in Conference %d (%s) have no line in NORVE.CNF\n", count, conference,
                       shown.c_str());
    }
}

// The board's mail is stored: once it is on the disk, its packet goes.
void finish_board(RunState& run) {
    run.settling.wait();
    if (run.have_board && !run.packet_pending && !run.packet_unusable) tell_conferences_without_lines(run);
    if (!run.packet.finish()) run.kept_packet = true;
}

// Imports one conference line; the ending when the import cannot go on.
std::optional<RunEnding> import_conference(RunState& run, const ConferenceEntry& entry) {
    if (!run.have_board || entry.bbs_id.view() != run.board.view()) {
        finish_board(run);
        run.have_board = true;
        run.board = entry.bbs_id;
        status_and_log("\nProcessing New BBS %s\n", entry.bbs_id.c_str());
        run.packet_pending = true;
        run.packet_unusable = false;
        run.lined.reset();
    }
    run.lined.set(entry.conference_number);
    if (run.packet_unusable) return std::nullopt;
    if (run.packet_pending) {
        if (!find_packet(run.settings.packet_dir.view(), entry.bbs_id.view())) return std::nullopt;
        run.packet_pending = false;
        run.index.reset();
        run.dat.reset();
        run.headers.reset();
        run.imported.reset();
        // An earlier packet's HEADERS.DAT would name this one's messages wrongly.
        remove_file(unpacked_headers);
        if (run.packet.unpack(run.settings.packet_dir.view(), entry.bbs_id.view()) == UnpackResult::unusable) {
            run.packet_unusable = true;
            run.kept_packet = true;
            return std::nullopt;
        }
    }
    const std::uint16_t number = entry.conference_number;
    status_and_log("\nProcessing Mail from %s   Conference No. %d\n", entry.bbs_id.c_str(), number);

    // Without an index file, MESSAGES.DAT tells whether the conference has mail: some doors
    // index a conference of private mail only in PERSONAL.NDX, and a conference of votes alone
    // gets none.
    const std::vector<std::string> index_files = index_files_of(number);
    if (run.imported.test(number) || (index_files.empty() && !holds_messages(run, number))) {
        status_and_log("Skipping Conference %03d - No Messages Found\n", number);
        return std::nullopt;
    }
    for (const std::string& file : index_files) remove_file(file);
    run.imported.set(number);

    std::optional<File> messages_dat = open_messages_dat(run);
    if (!messages_dat) return RunEnding::messages_dat_missing;
    if (!run.dat) run.dat = MessagesDat::map(*messages_dat);
    if (!run.dat) {
        status_printf("Unable to open MESSAGES.DAT\n");
        return RunEnding::messages_dat_missing;
    }
    if (!run.headers) run.headers = read_headers_dat();
    auto conference = std::make_unique<ConferenceImport>(entry, run.headers->get(), run.settings.tagline);
    if (run.settling.may_hold(entry.area_dir.view())) run.settling.wait();
    run.settling.begin();
    if (std::optional<RunEnding> ending = conference->open_area()) return ending;
    status_printf("Extracting Mail...\n");
    if (!run.index) run.index.emplace(*run.dat);
    std::optional<RunEnding> met;
    run.index->scan(*run.dat, number,
                    [&](std::uint32_t block, const Block& header, std::int16_t count, std::span<const std::uint8_t> text) {
                        const Converted converted = conference->convert(block, header, count, text);
                        if (const RunEnding* ending = std::get_if<RunEnding>(&converted)) met = *ending;
                        return converted == Converted(Scan::goes_on);
                    });
    messages_dat->close();
    if (std::optional<RunEnding> ending = conference->close_writing(met)) return ending;
    status_and_log("\n%ld Messages Imported into GT\n", conference->imported());
    if (conference->passed_over() > 0)
        status_and_log("%ld Messages already in %s passed over\n", conference->passed_over(), entry.area_dir.c_str());
    if (conference->votes() > 0) status_and_log("%ld Votes passed over\n", conference->votes());
    if (conference->killed() > 0) status_and_log("%ld Killed messages passed over\n", conference->killed());
    run.settling.hold(std::move(conference));
    return std::nullopt;
}

}  // namespace

RunEnding ImportRun::run(ConfigFile& config) {
    RunState run(settings_);
    ConferenceEntry entry;
    while (config.next_conference(ListEnd::at_blank_line, entry)) {
        if (std::optional<RunEnding> ending = import_conference(run, entry)) {
            run.settling.wait();
            return *ending;
        }
    }
    finish_board(run);
    return run.kept_packet ? RunEnding::packet_kept : RunEnding::finished;
}

}  // namespace norve
