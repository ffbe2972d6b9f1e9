// The import run: for every conference line, the conference's messages of the board's packet
// become records at the end of the area's MESSAGE.CTL and texts in its message files.
//
// MESSAGES.DAT is walked once per unpacked packet (PacketIndex): each conference line then
// reads just its own messages, in the order and with the results of a scan of the whole file.
// Once more at the end of the board's lines, for the conferences that have none.
#include "import/import_run.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/status_log.hpp"
#include "config/config_file.hpp"
#include "config/exit_codes.hpp"
#include "config/file_report.hpp"
#include "config/outside_text.hpp"
#include "host/file.hpp"
#include "host/fs.hpp"
#include "host/zip.hpp"
#include "import/area_writer.hpp"
#include "import/message_fields.hpp"
#include "import/message_fingerprint.hpp"
#include "import/message_walk.hpp"
#include "import/messages_dat.hpp"
#include "import/packet_index.hpp"
#include "import/packet.hpp"
#include "stores/control_dat.hpp"
#include "stores/gt_area.hpp"
#include "stores/headers_dat.hpp"
#include "stores/message_file.hpp"
#include "stores/message_numbering.hpp"
#include "stores/qwk_header.hpp"
#include "stores/received_file.hpp"
#include "stores/utf8_text.hpp"

namespace norve {
namespace {

constexpr int marks_per_row = 72;
constexpr std::uint8_t progress_mark = 0xF0;
constexpr std::uint32_t highest_number = 0xFFFF;

// Whether the control file holds bytes from `at` on, and all of them NUL bytes.
bool only_nul_bytes_behind(const ControlFile& control, std::uint64_t at) {
    const auto end = static_cast<std::uint64_t>(control.length);
    if (end <= at) return false;
    std::vector<std::uint8_t> piece(64 * block_size);
    while (at < end) {
        const std::size_t n = control.file.read_at(std::span(piece).first(std::min<std::uint64_t>(piece.size(), end - at)),
                                                   static_cast<std::int64_t>(at));
        if (n == 0) return false;
        if (std::any_of(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n), [](std::uint8_t b) { return b != 0; }))
            return false;
        at += n;
    }
    return true;
}

// Where what a message file holds for the slot and the slots after it begins: the line end
// before the slot's marker line (none before slot 0's), or the first NUL byte behind the slot
// before it (a NUL byte is never written: it stands where bytes did not reach the disk); none
// when neither is there.
std::optional<std::uint64_t> message_start_of(const File& file, unsigned slot) {
    const auto marker_of = [](unsigned s) {
        return std::array<std::uint8_t, 7>{0x18, 'S', 'O', 'M', static_cast<std::uint8_t>('0' + s), '\r', '\n'};
    };
    const std::array<std::uint8_t, 7> marker = marker_of(slot);
    const std::array<std::uint8_t, 7> previous_marker = marker_of(slot == 0 ? 0 : slot - 1);
    bool behind_previous = slot == 0;
    std::vector<std::uint8_t> piece(64 * 1024);
    std::uint8_t before[2] = {'\n', '\n'};  // the two bytes ahead of the piece
    for (std::int64_t at = 0;;) {
        const std::size_t n = file.read_at(piece, at);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t here = static_cast<std::uint64_t>(at) + i;
            if (piece[i] == 0 && behind_previous) return here;
            const std::uint8_t previous = i > 0 ? piece[i - 1] : before[1];
            if (previous != '\n' || i + marker.size() > n) continue;
            const auto at_i = piece.begin() + static_cast<std::ptrdiff_t>(i);
            if (std::equal(previous_marker.begin(), previous_marker.end(), at_i)) behind_previous = true;
            if (!std::equal(marker.begin(), marker.end(), at_i)) continue;
            const std::uint8_t two_before = i > 1 ? piece[i - 2] : i == 1 ? before[1] : before[0];
            return slot != 0 && here >= 2 && two_before == '\r' ? here - 2 : here;
        }
        if (n < marker.size()) return std::nullopt;
        // The next piece starts where a marker could still begin.
        const std::size_t step = n - marker.size() + 1;
        before[0] = step >= 2 ? piece[step - 2] : before[1];
        before[1] = piece[step - 1];
        at += static_cast<std::int64_t>(step);
    }
}

// One conference line's scan into its area. The messages are converted here and handed, a
// message file at a time, to an AreaWriter, which puts them on the disk meanwhile. A message's
// progress mark is shown once it stands in its message file. Once written, the area is put on
// the disk and its NORVE.RCV settled (settle), which may run on another thread.
class ConferenceImport {
public:
    // headers: the packet's HEADERS.DAT, or null; tagline: what closes every message.
    ConferenceImport(const ConferenceEntry& entry, const HeadersDat* headers, const Tagline& tagline)
        : entry_(entry), headers_(headers), tagline_(tagline) {}

    // Opens the area's MESSAGE.CTL; the exit code when the area cannot be used.
    int open_area() {
        const AreaOpening opening = open_control_file(entry_.area_dir.view(), ControlMode::append, control_);
        report(opening.events);
        if (opening.failure) return exit_code_of(*opening.failure);
        std::optional<GtControlRecord> last = read_last_record(control_);
        if (!last) return exit_code::control_short;
        received_.emplace(entry_.area_dir.view(), control_);
        report(received_->events());
        // What an import cut off left in the area is noted as received only once it is on the disk.
        if (received_->log().importing()) synced_ = sync_file_system();
        if (settle_received(true)) last = read_last_record(control_);
        tell_settled();
        if (!last) return exit_code::control_short;
        record_ = *last;
        read_used_numbers(control_, record_, used_);
        numbering_.emplace(record_.number(), used_);
        if (unwritten_records_ > 0) cut_unwritten_texts();
        received_->log().begin_import(static_cast<std::uint64_t>(control_.length));
        // On the disk before the first record: after a power cut the next import finds the
        // import under way and what MESSAGE.CTL held before it. The notes that follow reach the
        // disk before their records (AreaWriter).
        if (!received_->save(true)) tell_unsaved();
        writer_.emplace(host_disk(), control_, std::string(entry_.area_dir.view()), *received_);
        return 0;
    }

    // Converts the message whose header is block number `block`; false when the scan ends
    // here: the file ended in its text, or the import cannot go on (fatal_code tells). A vote
    // is counted and passed over: it takes no number and leaves nothing in the area; so is a
    // message killed where it came from, and one the area has received already.
    bool convert(std::uint32_t block, QwkHeader header, std::int16_t count, std::span<const std::uint8_t> text) {
        if (!is_message(header)) {
            ++(is_vote(header) ? votes_ : killed_);
            return text.size() == text_size(count);
        }
        const std::uint64_t fingerprint = message_fingerprint(entry_.bbs_id.view(), header, text);
        if (received_->log().contains(fingerprint)) {
            ++passed_over_;
            return text.size() == text_size(count);
        }
        if (writer_->failed()) {
            fatal_code_ = finish();
            return false;
        }
        if (numbering_->next() == MessageNumbering::used_up) {
            fatal_code_ = finish();
            if (fatal_code_ != 0) return false;
            status_and_log("\nMessage numbers of %s are used up at %u: nothing more can be imported there\n",
                           entry_.area_dir.c_str(), static_cast<unsigned>(highest_number));
            fatal_code_ = exit_code::numbers_exhausted;
            return false;
        }
        const auto number = static_cast<std::uint16_t>(numbering_->next());
        record_.set_number(number);
        std::ranges::copy(field_bytes(header, qwk_field::date), record_.area(gt_field::date).begin());
        std::ranges::copy(field_bytes(header, qwk_field::time), record_.area(gt_field::time).begin());
        const HeaderFields* section =
            headers_ != nullptr ? headers_->find(static_cast<std::uint64_t>(block) * block_size) : nullptr;
        const StoredText stored = fill_message_fields(header, text, section, record_);
        record_.set_status(status_exchanged);
        record_.set_private_flag(is_private(header) ? gt_private : 0);
        const MessageLocation where = message_location(number);
        if (imported_ == 0 || where.file_number != part_.file_number) {
            hand_over();
            part_.file_number = where.file_number;
            part_.first_of_file = true;
        }
        part_.records.insert(part_.records.end(), record_.bytes.begin(), record_.bytes.end());
        part_.fingerprints.push_back(fingerprint);

        text_.begin_message(where.slot);
        if (stored.utf8) {
            const std::string converted = utf8_to_cp437(stored.text, Utf8Source::text);
            write_text(bytes_of(converted), true);
        } else {
            write_text(stored.text, false);
        }
        text_.end_message(tagline_.for_message());

        ++imported_;
        show_marks();
        numbering_->take();
        return text.size() == text_size(count);
    }

    // Everything written and the message files closed; the exit code when the disk did not
    // take it (the area is let go then: what the failure left is settled by the next import
    // of the area). No message is looked up in the area's record any more.
    int close_writing() {
        if (fatal_code_ == 0) fatal_code_ = finish();
        if (received_->notes_lost()) tell_unsaved();
        received_->log().pause_lookups();
        if (fatal_code_ != 0) control_.close();
        return fatal_code_;
    }

    // After close_writing, in two steps that may run beside the next conference and write no
    // status text (tell_settled says what failed): the area's file system put on the disk,
    // which also puts there what other areas on it hold; once the area is on the disk, the
    // messages stored noted as received, and the area let go.
    bool sync_file_system() { return control_.file.sync_file_system(); }
    void settle(bool synced) {
        synced_ = synced;
        settle_received(false);
        control_.close();
    }
    // The file system the area's MESSAGE.CTL stands on; none when it cannot be told.
    std::optional<std::uint64_t> file_system() const {
        const std::optional<FileIdentity> identity = control_.file.identity();
        return identity ? std::optional<std::uint64_t>(identity->device) : std::nullopt;
    }

    // The texts of the records that were never written may have reached the disk all the same.
    // Those records had the numbers that the numbering gives from here on: each of their
    // message files is cut back to where the first of them begins in it, so that no slot stands
    // there twice once the messages come anew.
    void cut_unwritten_texts() {
        MessageNumbering numbering = *numbering_;
        MessageFileNames names;
        const std::string_view area = entry_.area_dir.view();
        std::optional<std::uint16_t> cut_file;
        for (std::size_t k = 0; k < unwritten_records_ && numbering.next() != MessageNumbering::used_up; ++k) {
            const MessageLocation where = message_location(static_cast<std::uint16_t>(numbering.next()));
            numbering.take();
            if (cut_file == where.file_number) continue;
            cut_file = where.file_number;
            Result<File> file = File::open_beneath(area, names.path_of(area, where.file_number), Access::read_write);
            if (!file) continue;
            if (const std::optional<std::uint64_t> start = message_start_of(*file, where.slot))
                file->truncate(static_cast<std::int64_t>(*start));
        }
        unwritten_records_ = 0;
    }

    // What the last sync and settling could not do, in the window and the log.
    void tell_settled() const {
        if (!synced_) status_and_log("Unable to put %s on the disk\n", entry_.area_dir.c_str());
        if (!received_saved_) tell_unsaved();
    }

    const ConferenceEntry& entry() const { return entry_; }

    long imported() const { return imported_; }
    long passed_over() const { return passed_over_; }
    long votes() const { return votes_; }
    long killed() const { return killed_; }

private:
    // A long text goes to the disk in parts, so memory stays small whatever its length.
    static constexpr std::size_t text_chunk = 64 * 1024;
    static constexpr std::size_t most_in_part = 256 * 1024;

    // A long text goes to the writer in parts.
    void write_text(std::span<const std::uint8_t> text, bool converted) {
        for (std::size_t at = 0; at < text.size(); at += text_chunk) {
            const std::span<const std::uint8_t> chunk = text.subspan(at, std::min(text_chunk, text.size() - at));
            if (converted)
                text_.write_converted_text(chunk);
            else
                text_.write_qwk_text(chunk);
            if (text_.size() >= most_in_part) hand_over(true);
        }
    }

    // in_message: the message being converted goes on in the next part.
    void hand_over(bool in_message = false) {
        if (part_.records.empty() && text_.size() == 0) return;
        part_.text = text_.take();
        part_.ends_in_message = in_message;
        writer_->submit(std::move(part_));
        const std::uint16_t file_number = part_.file_number;
        part_ = AreaWriter::Part{};
        part_.file_number = file_number;
        part_.records.reserve(10 * block_size);
    }

    // The marks of the messages the writer has put in their message files by now: "\n" before
    // every 72nd, counted from the first, then the byte 0xF0; as few texts as the window takes.
    void show_marks() {
        const std::uint64_t opened = writer_->messages_written();
        if (marks_shown_ == opened) return;
        char marks[marks_per_row * 2];
        std::size_t n = 0;
        for (; marks_shown_ < opened; ++marks_shown_) {
            if (n + 2 > sizeof marks) {
                status_printf("%.*s", static_cast<int>(n), marks);
                n = 0;
            }
            if (marks_shown_ % marks_per_row == 0) marks[n++] = '\n';
            marks[n++] = static_cast<char>(progress_mark);
        }
        status_printf("%.*s", static_cast<int>(n), marks);
    }

    // An import under way in the area (this one, or one that was cut off): what of it stands
    // whole is noted as received, the rest is cut off the area again, to be imported anew. Of
    // an import that was cut off (cut_off), each message's record and text are read back too:
    // a power cut can leave lengths on the disk without the bytes. Whether records were cut off.
    bool settle_received(bool cut_off) {
        if (!received_->log().importing()) return false;
        MessageFileNames names;
        const std::string_view area = entry_.area_dir.view();
        // The length of the file looked at last: most files hold ten messages, one after another.
        std::optional<std::uint16_t> last_file;
        std::optional<std::uint64_t> last_length;
        auto length_of = [&](std::uint16_t file) {
            if (last_file != file) {
                last_file = file;
                const std::optional<std::int64_t> size = file_size(names.path_of(area, file));
                last_length = size ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(*size)) : std::nullopt;
            }
            return last_length;
        };
        // The message file read last, likewise.
        std::optional<std::uint16_t> read_file;
        std::optional<File> reading;
        auto on_disk = [&](const ReceivingMessage& m, std::uint64_t record_at) {
            GtControlRecord record;
            if (control_.file.read_at(record.bytes, static_cast<std::int64_t>(record_at)) != block_size) return false;
            const MessageLocation where = message_location(record.number());
            if (where.file_number != m.file_number) return false;
            if (read_file != m.file_number) {
                read_file = m.file_number;
                reading = File::open_beneath(area, names.path_of(area, m.file_number), Access::read).as_optional();
            }
            return reading && stands_as_written(*reading, m.start, m.end, where.slot);
        };
        const std::uint64_t start_length = received_->log().start_length();
        ReceivedRepair repair =
            received_->settle(static_cast<std::uint64_t>(control_.length), length_of, cut_off ? OnDisk(on_disk) : OnDisk());
        // Records behind the whole messages noted that hold nothing but NUL bytes were never
        // written (GT numbers from 1): a power cut can keep MESSAGE.CTL's length without its
        // bytes. They go; their messages come anew.
        if (cut_off && !repair.control_length) {
            const std::uint64_t noted_end = start_length + repair.whole * block_size;
            if (only_nul_bytes_behind(control_, noted_end)) {
                repair.control_length = noted_end;
                unwritten_records_ = (static_cast<std::uint64_t>(control_.length) - noted_end + block_size - 1) / block_size;
            }
        }
        auto cut_file = [&](std::uint16_t file_number, std::uint64_t length) {
            if (Result<File> file = File::open_beneath(area, names.path_of(area, file_number), Access::read_write))
                file->truncate(static_cast<std::int64_t>(length));
        };
        if (repair.file_number) cut_file(*repair.file_number, repair.file_length);
        for (const auto& [file_number, length] : repair.later_files) cut_file(file_number, length);
        if (repair.control_length) cut_records_back(control_, static_cast<std::int64_t>(*repair.control_length));
        received_saved_ = received_->save(true);
        return repair.control_length.has_value();
    }

    void tell_unsaved() const {
        status_and_log("Unable to write %s: messages stored now can be imported again\n", received_->path().c_str());
    }

    // Waits for the writer and shows the marks of what it opened; the exit code when the disk
    // did not take everything.
    int finish() {
        hand_over();
        std::optional<AreaWriter::Failure> failure = writer_->finish();
        show_marks();
        if (!failure) return 0;
        switch (failure->what) {
        case AreaWriter::Trouble::create:
            if (!failure->link.empty()) status_printf("%s\n", link_refused_text(failure->link).c_str());
            status_printf("Unable to Create Message File: %s", failure->path.c_str());
            break;
        case AreaWriter::Trouble::text:
            status_and_log("Unable to write Message File: %s\n", failure->path.c_str());
            break;
        case AreaWriter::Trouble::control:
            status_and_log("Unable to write %s\n", failure->path.c_str());
            return exit_code::control_file;
        }
        return exit_code::message_file_create;
    }

    const ConferenceEntry entry_;  // a copy: the area may be settled after the next line is read
    const HeadersDat* headers_;
    const Tagline& tagline_;
    ControlFile control_;
    GtControlRecord record_;
    UsedNumbers used_;
    std::optional<MessageNumbering> numbering_;
    MessageText text_;
    AreaWriter::Part part_;  // not yet handed over
    std::optional<ReceivedFile> received_;
    std::optional<AreaWriter> writer_;
    long imported_ = 0;
    long passed_over_ = 0;
    std::uint64_t marks_shown_ = 0;
    int fatal_code_ = 0;
    long votes_ = 0;
    long killed_ = 0;
    bool synced_ = true;
    bool received_saved_ = true;
    std::size_t unwritten_records_ = 0;  // records of NUL bytes the settling took out
};

// The areas of the conferences imported last, put on the disk and settled on a thread of their
// own while the next conferences are converted: a sync waits on the disk, the conversion does
// not. The areas that come while a sync runs wait for the next, which takes them all with one
// sync of each file system they stand on. An area stays locked until its NORVE.RCV is settled.
class AreaSettling {
public:
    AreaSettling() = default;
    AreaSettling(const AreaSettling&) = delete;
    AreaSettling& operator=(const AreaSettling&) = delete;
    ~AreaSettling() { wait(); }

    // Settles the conference's area with the next sync.
    void start(std::unique_ptr<ConferenceImport> conference) {
        waiting_.push_back({identity_of(std::string(conference->entry().area_dir.view())), std::move(conference)});
        if (done_.load(std::memory_order_acquire) || waiting_.size() + settling_.size() > most_held) finish_settling();
        if (!thread_.joinable()) begin_settling();
    }

    // Waits until every area is settled and tells what failed, in the order of the lines.
    void wait() {
        finish_settling();
        if (waiting_.empty()) return;
        begin_settling();
        finish_settling();
    }

    // Whether an area held for settling may be the one at area_dir, which cannot be opened
    // again while this run holds it.
    bool may_hold(std::string_view area_dir) const {
        if (waiting_.empty() && settling_.empty()) return false;
        const std::optional<FileIdentity> other = identity_of(std::string(area_dir));
        for (const std::vector<Held>* held : {&waiting_, &settling_})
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

    void begin_settling() {
        settling_ = std::move(waiting_);
        waiting_.clear();
        done_.store(false, std::memory_order_relaxed);
        thread_ = std::thread([this] {
            settle_all(settling_);
            done_.store(true, std::memory_order_release);
        });
    }

    void finish_settling() {
        if (!thread_.joinable()) return;
        thread_.join();
        for (const Held& h : settling_) h.conference->tell_settled();
        settling_.clear();
    }

    // Each area settled once its file system is on the disk: one sync of each serves them all.
    static void settle_all(std::vector<Held>& held) {
        std::map<std::uint64_t, bool> synced;  // by file system
        for (Held& h : held) {
            const std::optional<std::uint64_t> file_system = h.conference->file_system();
            if (!file_system) {
                h.conference->settle(h.conference->sync_file_system());
                continue;
            }
            auto [at, added] = synced.try_emplace(*file_system);
            if (added) at->second = h.conference->sync_file_system();
            h.conference->settle(at->second);
        }
    }

    std::vector<Held> waiting_;   // for the next sync
    std::vector<Held> settling_;  // the thread's
    std::atomic<bool> done_{false};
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

// Imports one conference line; the exit code when the import cannot go on.
int import_conference(RunState& run, const ConferenceEntry& entry) {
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
    if (run.packet_unusable) return 0;
    if (run.packet_pending) {
        if (!find_packet(run.settings.packet_dir.view(), entry.bbs_id.view())) return 0;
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
            return 0;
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
        return 0;
    }
    for (const std::string& file : index_files) remove_file(file);
    run.imported.set(number);

    std::optional<File> messages_dat = open_messages_dat(run);
    if (!messages_dat) return exit_code::messages_dat;
    if (!run.dat) run.dat = MessagesDat::map(*messages_dat);
    if (!run.dat) {
        status_printf("Unable to open MESSAGES.DAT\n");
        return exit_code::messages_dat;
    }
    if (!run.headers) run.headers = read_headers_dat();
    auto conference = std::make_unique<ConferenceImport>(entry, run.headers->get(), run.settings.tagline);
    if (run.settling.may_hold(entry.area_dir.view())) run.settling.wait();
    if (int code = conference->open_area()) return code;
    status_printf("Extracting Mail...\n");
    if (!run.index) run.index.emplace(*run.dat);
    run.index->scan(*run.dat, number,
                    [&](std::uint32_t block, const Block& header, std::int16_t count, std::span<const std::uint8_t> text) {
                        return conference->convert(block, header, count, text);
                    });
    messages_dat->close();
    if (int code = conference->close_writing()) return code;
    status_and_log("\n%ld Messages Imported into GT\n", conference->imported());
    if (conference->passed_over() > 0)
        status_and_log("%ld Messages already in %s passed over\n", conference->passed_over(), entry.area_dir.c_str());
    if (conference->votes() > 0) status_and_log("%ld Votes passed over\n", conference->votes());
    if (conference->killed() > 0) status_and_log("%ld Killed messages passed over\n", conference->killed());
    run.settling.start(std::move(conference));
    return 0;
}

}  // namespace

ImportResult ImportRun::run(ConfigFile& config) {
    RunState run(settings_);
    ConferenceEntry entry;
    while (config.next_conference(ListEnd::at_blank_line, entry)) {
        if (int code = import_conference(run, entry)) {
            run.settling.wait();
            return {code, run.kept_packet};
        }
    }
    finish_board(run);
    return {0, run.kept_packet};
}

}  // namespace norve
