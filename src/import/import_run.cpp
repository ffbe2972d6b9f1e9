// The import run: for every conference line, the conference's messages of the board's packet
// become records at the end of the area's MESSAGE.CTL and texts in its message files.
//
// MESSAGES.DAT is walked once per unpacked packet (PacketIndex): each conference line then
// reads just its own messages, in the order and with the results of a scan of the whole file.
#include "import/import_run.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>
#include <cstdio>
#include <optional>
#include <vector>

#include "config/channels.hpp"
#include "config/run_frame.hpp"
#include "driver/fatal.hpp"
#include "host/fs.hpp"
#include "import/area_writer.hpp"
#include "import/message_fingerprint.hpp"
#include "import/messages_dat.hpp"
#include "import/packet_index.hpp"
#include "import/packet.hpp"
#include "stores/gt_area.hpp"
#include "stores/message_file.hpp"
#include "stores/qwk_header.hpp"
#include "stores/received_file.hpp"

namespace norve {
namespace {

constexpr int marks_per_row = 72;
constexpr std::uint8_t progress_mark = 0xF0;
constexpr std::uint32_t highest_number = 0xFFFF;

// Capitalises a 25-byte name in place: the first byte of every word upper case, the others
// lower case; a word begins at the first byte and after every blank. ASCII letters only.
void capitalise(std::span<std::uint8_t> name) {
    bool word_start = true;
    for (std::uint8_t& byte : name) {
        if (word_start && byte >= 'a' && byte <= 'z') byte = static_cast<std::uint8_t>(byte - 'a' + 'A');
        else if (!word_start && byte >= 'A' && byte <= 'Z') byte = static_cast<std::uint8_t>(byte - 'A' + 'a');
        word_start = byte == ' ';
    }
}

// The 25 bytes copied into a record lose their trailing blanks to NUL bytes.
void trim(std::span<std::uint8_t> name) {
    for (std::size_t i = name.size(); i > 0 && name[i - 1] == ' '; --i) name[i - 1] = 0;
}

void copy_name(QwkHeader& header, Field source, GtControlRecord& record, Field target) {
    std::span<std::uint8_t> from = field_bytes(header, source);
    capitalise(from);
    std::span<std::uint8_t> to = record.area(target);
    std::copy(from.begin(), from.end(), to.begin());
    trim(to);
}

void copy_bytes(const QwkHeader& header, Field source, GtControlRecord& record, Field target) {
    std::span<const std::uint8_t> from = field_bytes(header, source);
    std::copy(from.begin(), from.end(), record.area(target).begin());
}

// One conference line's scan into its area. The messages are converted here and handed, a
// message file at a time, to an AreaWriter, which puts them on the disk meanwhile.
class ConferenceImport {
public:
    explicit ConferenceImport(const ConferenceEntry& entry) : entry_(entry) {}

    void open_area() {
        control_ = open_control_file(entry_.area_dir.view(), ControlMode::append);
        record_ = read_last_record(control_);
        received_.emplace(entry_.area_dir.view());
        if (settle_received()) record_ = read_last_record(control_);
        read_used_numbers(control_, record_, used_);
        numbering_.emplace(record_.number(), used_);
        received_->log().begin_import(static_cast<std::uint64_t>(control_.length));
        // Not synced: what a power cut can undo here, it undoes in the area as well.
        if (!received_->save(false))
            status_and_log("Unable to write %s: messages stored now can be imported again\n",
                           received_->path().c_str());
        writer_.emplace(control_, std::string(entry_.area_dir.view()), *received_);
    }

    // Converts a message; false when the file ended in its text. A message the area has
    // received already is passed over.
    bool convert(QwkHeader header, std::int16_t count, std::span<const std::uint8_t> text) {
        const std::size_t expected = count > 1 ? static_cast<std::size_t>(count - 1) * block_size : 0;
        const std::uint64_t fingerprint = message_fingerprint(entry_.bbs_id.view(), header, text);
        if (received_->log().contains(fingerprint)) {
            ++passed_over_;
            return text.size() == expected;
        }
        if (writer_->failed()) finish();
        if (numbering_->next() == MessageNumbering::used_up) {
            finish();
            status_and_log("\nMessage numbers of %s are used up at %u: nothing more can be imported there\n",
                           entry_.area_dir.c_str(), static_cast<unsigned>(highest_number));
            fail_with_code(exit_code::numbers_exhausted);
        }
        const auto number = static_cast<std::uint16_t>(numbering_->next());
        const MessageLocation where = message_location(number);
        if (imported_ == 0 || where.file_number != part_.file_number) {
            hand_over();
            part_.file_number = where.file_number;
            part_.first_of_file = true;
        }
        record_.set_number(number);
        copy_bytes(header, qwk_field::date, record_, gt_field::date);
        copy_bytes(header, qwk_field::time, record_, gt_field::time);
        copy_name(header, qwk_field::from, record_, gt_field::from_written);
        copy_name(header, qwk_field::to, record_, gt_field::to_written);
        copy_bytes(header, qwk_field::subject_copied, record_, gt_field::subject_written);
        record_.set_status(status_exchanged);
        record_.set_private_flag(is_private(header) ? gt_private : 0);
        part_.records.insert(part_.records.end(), record_.bytes.begin(), record_.bytes.end());
        part_.fingerprints.push_back(fingerprint);

        text_.begin_message(where.slot);
        for (std::size_t at = 0; at < text.size(); at += text_chunk) {
            text_.write_qwk_text(text.subspan(at, std::min(text_chunk, text.size() - at)));
            if (text_.size() >= most_in_part) hand_over(true);
        }
        text_.end_message(tagline_for_message());

        if (imported_ % marks_per_row == 0) status_printf("\n");
        status_printf("%c", static_cast<char>(progress_mark));
        ++imported_;
        numbering_->take();
        return text.size() == expected;
    }

    // Everything on the disk, the files closed, and the messages stored noted as received.
    void close() {
        finish();
        if (!sync_file_system(fileno(control_.file.get())))
            status_and_log("Unable to put %s on the disk\n", entry_.area_dir.c_str());
        settle_received();
        control_.close();
    }

    long imported() const { return imported_; }
    long passed_over() const { return passed_over_; }

private:
    // A long text goes to the disk in parts, so memory stays small whatever its length.
    static constexpr std::size_t text_chunk = 64 * 1024;
    static constexpr std::size_t most_in_part = 256 * 1024;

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

    // An import under way in the area (this one, or one that was cut off): what of it stands
    // whole is noted as received, the rest is cut off the area again to be imported anew.
    // Whether records were cut off.
    bool settle_received() {
        ReceivedLog& log = received_->log();
        if (!log.importing()) return false;
        MessageFileNames names;
        const std::string_view area = entry_.area_dir.view();
        std::map<std::uint16_t, std::optional<std::uint64_t>> lengths;  // most files hold ten messages
        auto length_of = [&](std::uint16_t file) {
            auto [at, added] = lengths.try_emplace(file);
            if (added) at->second = file_length(names.path_of(area, file));
            return at->second;
        };
        ReceivedRepair repair = plan_repair(log, static_cast<std::uint64_t>(control_.length), length_of);
        if (repair.file_number) truncate_file(names.path_of(area, *repair.file_number), repair.file_length);
        if (repair.control_length) cut_records_back(control_, static_cast<off_t>(*repair.control_length));
        log.settle(repair.whole);
        if (!received_->save(true))
            status_and_log("Unable to write %s: messages stored now can be imported again\n",
                           received_->path().c_str());
        return repair.control_length.has_value();
    }

    // Waits for the writer; ends the run when the disk did not take everything.
    void finish() {
        hand_over();
        std::optional<AreaWriter::Failure> failure = writer_->finish();
        if (!failure) return;
        switch (failure->what) {
        case AreaWriter::Trouble::create:
            status_printf("Unable to Create Message File: %s", failure->path.c_str());
            break;
        case AreaWriter::Trouble::text:
            status_and_log("Unable to write Message File: %s\n", failure->path.c_str());
            break;
        case AreaWriter::Trouble::control:
            status_and_log("Unable to write %s\n", failure->path.c_str());
            fail_with_code(exit_code::control_file);
        }
        fail_with_code(exit_code::message_file_create);
    }

    const ConferenceEntry& entry_;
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
};

struct RunState {
    bool have_board = false;
    FixedText<10> board;
    bool packet_pending = false;
    bool packet_unusable = false;
    // The board's packet, held from its unpacking until its last conference line is imported.
    BoardPacket packet;
    bool messages_dat_opened = false;
    // The packet's MESSAGES.DAT as unpacked, and where its conferences' messages stand.
    std::optional<MessagesDat> dat;
    std::optional<PacketIndex> index;
};

int open_messages_dat(RunState& run) {
    if (run.messages_dat_opened) status_printf("Closing MESSAGES.DAT\n");
    std::string path = resolve_fixed_name("", "messages.dat");
    int fd = is_regular_file(path) ? open(path.c_str(), O_RDWR | O_CLOEXEC) : -1;
    if (fd < 0) {
        status_printf("Unable to open MESSAGES.DAT\n");
        fail_with_code(exit_code::messages_dat);
    }
    run.messages_dat_opened = true;
    status_printf("Opening MESSAGES.DAT...\n");
    return fd;
}

// A packet of this run was kept: damaged, not unpacked, not archived, or not deleted.
bool KeptPacket = false;

// The board's mail is stored: its packet goes.
void finish_board(RunState& run) {
    if (!run.packet.finish()) KeptPacket = true;
}

void import_conference(RunState& run, const ConferenceEntry& entry) {
    if (!run.have_board || entry.bbs_id.view() != run.board.view()) {
        finish_board(run);
        run.have_board = true;
        run.board = entry.bbs_id;
        status_and_log("\nProcessing New BBS %s\n", entry.bbs_id.c_str());
        run.packet_pending = true;
        run.packet_unusable = false;
    }
    if (run.packet_unusable) return;
    if (run.packet_pending) {
        if (!find_packet(Settings.packet_dir.view(), entry.bbs_id.view())) return;
        run.packet_pending = false;
        run.index.reset();
        run.dat.reset();
        if (run.packet.unpack(Settings.packet_dir.view(), entry.bbs_id.view()) == UnpackResult::unusable) {
            run.packet_unusable = true;
            KeptPacket = true;
            return;
        }
    }
    status_and_log("\nProcessing Mail from %s   Conference No. %d\n", entry.bbs_id.c_str(),
                   entry.conference_number);

    char index_name[16];
    std::snprintf(index_name, sizeof index_name, "%03d.NDX", entry.conference_number);
    std::optional<std::string> index_file = find_entry("", index_name);
    if (!index_file || !is_regular_file(*index_file)) {
        status_and_log("Skipping Conference %03d - No Messages Found\n", entry.conference_number);
        return;
    }
    unlink(index_file->c_str());

    int fd = open_messages_dat(run);
    if (!run.dat) run.dat = MessagesDat::map(fd);
    if (!run.dat) {
        status_printf("Unable to open MESSAGES.DAT\n");
        fail_with_code(exit_code::messages_dat);
    }
    ConferenceImport conference(entry);
    conference.open_area();
    status_printf("Extracting Mail...\n");
    if (!run.index) run.index.emplace(*run.dat);
    run.index->scan(*run.dat, entry.conference_number,
                    [&](std::uint32_t, const Block& header, std::int16_t count, std::span<const std::uint8_t> text) {
                        return conference.convert(header, count, text);
                    });
    conference.close();
    status_and_log("\n%ld Messages Imported into GT\n", conference.imported());
    if (conference.passed_over() > 0)
        status_and_log("%ld Messages already in %s passed over\n", conference.passed_over(), entry.area_dir.c_str());
    close(fd);
}

}  // namespace

void import_run() {
    begin_import_frame();
    KeptPacket = false;
    RunState run;
    ConferenceEntry entry;
    while (next_conference(ListEnd::at_blank_line, entry)) import_conference(run, entry);
    finish_board(run);
    end_import_frame();
}

bool import_kept_packet() { return KeptPacket; }

}  // namespace norve
