/*
 * Makes one call to a hub and turns its outcome into an exit code. call_board looks up the
 * password, opens one transfer session and hands it to a BoardCall, whose upload has to end in
 * exit_status::done before download starts. Both directions branch on the hub's kind: FTP is
 * judged by transfer status and remote size, the other kind by the HTTP answer code. The helpers
 * return exit codes and write their status lines themselves, so a caller passes a code on without
 * reporting it again.
 */
#include "call/board_call.hpp"

#include <cerrno>
#include <cstring>
#include <optional>
#include <ostream>
#include <streambuf>

#include "call/exit_status.hpp"
#include "call/password.hpp"
#include "config/file_report.hpp"
#include "config/outside_text.hpp"
#include "config/status_log.hpp"
#include "host/clock.hpp"
#include "host/fs.hpp"
#include "host/lock.hpp"
#include "host/transfer.hpp"
#include "host/zip.hpp"

namespace norve::call {
namespace {

// No packet from a hub is taken beyond the 4 GiB that the import unpacks of one at most.
constexpr std::int64_t largest_packet = std::int64_t{4} << 30;

// Cuts after the last slash: "replies/ABC.REP" gives "ABC.REP", a path without a slash comes back
// whole, and one that ends in a slash gives an empty string.
std::string base_name(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads errno as it stands at that moment, so the text fits a failure only while no later call has
// changed errno.
std::string system_reason() { return std::strerror(errno); }

// The line and the exit code of a transfer that did not go through: a refused login and what
// stands between here and the hub have codes of their own; the rest is the step's failure.
int transfer_failed(const TransferResult& result, const char* step, int step_failure) {
    // step and step_failure count only in the default branch; the two cases above it word their
    // own line and ignore which step was running.
    const std::string reason = outside_text(result.reason);
    switch (result.status) {
    case TransferStatus::login_refused:
        status_and_log("Login refused by the hub: %s\n", reason.c_str());
        return exit_status::login_refused;
    case TransferStatus::unreachable:
        status_and_log("Unable to reach the hub: %s\n", reason.c_str());
        return exit_status::unreachable;
    default:
        status_and_log("%s failed: %s\n", step, reason.c_str());
        return step_failure;
    }
}

// An HTTP answer that refuses the user and password.
bool login_refused(long response_code) { return response_code == 401 || response_code == 403; }

// Reads a ZIP entry and drops it: whether it inflates whole with its CRC is all that counts.
class DropBuffer : public std::streambuf {
protected:
    // Claiming all n bytes keeps the stream good; a smaller count would set badbit on the ostream
    // and look like a failed write to whoever fills it.
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    // No put area is ever set, so a single character lands here. not_eof gives back any ordinary
    // character and turns eof into some other value, since returning eof would mean failure.
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

// Holds references only, so the hub line, the directories and the session must outlive it;
// call_board uses it as a temporary for a single run.
class BoardCall {
public:
    BoardCall(const HubLine& hub, const CallDirs& dirs, TransferSession& session)
        : hub_(hub), dirs_(dirs), session_(session) {}

    int run() {
        // A missing reply packet also counts as done, so a call with nothing to send still
        // downloads. Any other code ends the call here, with the packet directory untouched.
        if (const int code = upload(); code != exit_status::done) return code;
        return download();
    }

private:
    int upload() {
        const std::optional<std::string> rep = find_entry(dirs_.reply_dir, hub_.bbs_id + ".REP");
        if (!rep) {
            status_and_log("No reply packet waiting for %s\n", hub_.bbs_id.c_str());
            return exit_status::done;
        }
        // The lock an export of the board takes from carrying the waiting packet to packing the
        // new one (<id>.REP.LCK beside it), so that no export of another working directory that
        // shares the reply directory carries the packet while it goes up and aside.
        LockFile packet_lock;
        const std::string lock_path = join_path(dirs_.reply_dir, hub_.bbs_id + ".REP.LCK");
        // A lock that is not held gives exit_status::locked whether another holder has it or it
        // could not be taken; the two differ only in the event reported.
        if (const LockResult locked = packet_lock.take(lock_path); locked != LockResult::held) {
            report(locked == LockResult::busy ? FileEvent{Happened::in_use, outside_text(*rep)}
                                              : FileEvent{Happened::lock_refused, lock_path});
            status_and_log("%s kept for the next call\n", outside_text(*rep).c_str());
            return exit_status::locked;
        }
        // Opened by its bare name beneath the reply directory, with a link reported apart from
        // other errors, because strerror alone would not tell which link stood in the way.
        Result<File> file = File::open_beneath(dirs_.reply_dir, base_name(*rep), Access::read);
        if (!file) {
            const HostError& failed = file.error();
            if (failed.is_link()) status_and_log("%s\n", link_refused_text(outside_text(failed.link)).c_str());
            else status_and_log("Unable to open %s: %s\n", outside_text(*rep).c_str(), std::strerror(failed.error));
            return exit_status::upload_failed;
        }
        // An unreadable size becomes -1, and that figure is then printed and, for FTP, compared
        // with what the hub holds.
        const std::int64_t size = file->size().value_or(-1);
        const std::string shown = outside_text(*rep);
        const std::string as = hub_.is_ftp() ? " as " + hub_.name + ".REP" : std::string();
        status_and_log("Uploading %s (%lld bytes)%s\n", shown.c_str(), static_cast<long long>(size), as.c_str());
        if (const int code = send(*file, size); code != exit_status::done) {
            status_and_log("%s kept for the next call\n", shown.c_str());
            return code;
        }
        file->close();
        return move_to_sent(*rep, size);
    }

    int send(File& file, std::int64_t size) {
        if (hub_.is_ftp()) {
            TransferResult sent = session_.upload(hub_.file_url(".REP"), file);
            if (!sent.done()) return transfer_failed(sent, "Upload", exit_status::upload_failed);
            // A finished FTP transfer is not taken as proof: the hub is asked for the size it now
            // holds. With 5000 bytes sent and 4096 stored, the upload fails and the reply packet
            // stays where it was.
            TransferResult stored = session_.remote_size(hub_.file_url(".REP"));
            if (!stored.done()) return transfer_failed(stored, "Upload", exit_status::upload_failed);
            if (stored.bytes != size) {
                status_and_log("Upload failed: the hub holds %lld bytes of %lld\n",
                               static_cast<long long>(stored.bytes), static_cast<long long>(size));
                return exit_status::upload_failed;
            }
            return exit_status::done;
        }
        TransferResult sent = session_.post(hub_.url(), &file);
        if (!sent.done()) return transfer_failed(sent, "Upload", exit_status::upload_failed);
        // done() says only that the exchange went through, so the answer code still decides.
        // Exactly 200 counts as taken; another 2xx such as 202 ends as a failed upload and keeps
        // the packet.
        if (sent.response_code == 200) return exit_status::done;
        if (login_refused(sent.response_code)) {
            status_and_log("Login refused by the hub: answer %ld\n", sent.response_code);
            return exit_status::login_refused;
        }
        if (sent.response_code == 409)
            status_and_log("Upload failed: the hub holds an earlier reply packet not yet processed (answer 409)\n");
        else
            status_and_log("Upload failed: the hub answered %ld\n", sent.response_code);
        return exit_status::upload_failed;
    }

    // The reply packet the hub has taken goes aside under a name of its time, never replacing
    // one there.
    int move_to_sent(const std::string& rep, std::int64_t size) {
        const std::string sent_dir = join_path(dirs_.reply_dir, "sent");
        if (!is_directory(sent_dir) && !make_directory(sent_dir)) {
            status_and_log("Uploaded %lld bytes; unable to make %s: %s\n", static_cast<long long>(size),
                           sent_dir.c_str(), system_reason().c_str());
            return exit_status::upload_failed;
        }
        const std::string stem = join_path(sent_dir, hub_.bbs_id + "-" + local_time_stamp());
        // The stamp is taken once before the loop, so all tries share it: first <id>-<stamp>.REP,
        // then <id>-<stamp>-2.REP, up to -100.
        for (int n = 1; n <= 100; ++n) {
            const std::string target = stem + (n == 1 ? std::string() : "-" + std::to_string(n)) + ".REP";
            if (rename_without_replacing(rep, target)) {
                // The rename changes two directories: sent gains the new name and the reply
                // directory loses the old one, so each is synced.
                sync_directory_of(target);
                sync_directory_of(rep);
                status_and_log("Uploaded %lld bytes; %s moved to %s\n", static_cast<long long>(size),
                               outside_text(rep).c_str(), target.c_str());
                return exit_status::done;
            }
            // Only a name already taken is worth another try; any other error would meet the next
            // name too. After 100 taken names errno is still EEXIST, and that is the reason
            // printed below.
            if (errno != EEXIST) break;
        }
        status_and_log("Uploaded %lld bytes; unable to move %s to %s: %s\n", static_cast<long long>(size),
                       outside_text(rep).c_str(), sent_dir.c_str(), system_reason().c_str());
        // The hub has the packet, yet the code is a failure: the file still lies in the reply
        // directory, and run must not go on to the download.
        return exit_status::upload_failed;
    }

    int download() {
        if (const std::optional<std::string> waiting = find_entry(dirs_.packet_dir, hub_.bbs_id + ".QWK")) {
            status_and_log("A packet waits for import: %s; the download is left for the next call\n",
                           outside_text(*waiting).c_str());
            return exit_status::done;
        }
        // Comes before create_in, so this call's own temporary does not exist yet when the
        // leftovers are swept.
        remove_left_temporaries(dirs_.packet_dir);
        // Created in the packet directory itself, so that the later commit is a rename within one
        // directory and not a copy across file systems.
        Result<TempFile> temp = TempFile::create_in(dirs_.packet_dir);
        if (!temp) {
            status_and_log("Unable to create a file in %s: %s\n", shown_dir().c_str(),
                           std::strerror(temp.error().error));
            return exit_status::download_failed;
        }
        const std::string url = hub_.is_ftp() ? hub_.file_url(".QWK") : hub_.url();
        status_and_log("Downloading %s\n", hub_.is_ftp() ? (hub_.name + ".QWK").c_str() : "the packet");
        TransferResult got = session_.download(url, temp->file(), largest_packet);
        // On FTP a missing packet file is how a hub without mail shows itself, so it is told apart
        // before the general failure test; over HTTP the same news is answer 204.
        if (hub_.is_ftp() && got.status == TransferStatus::not_found) return no_new_mail();
        if (!got.done()) return nothing_placed(transfer_failed(got, "Download", exit_status::download_failed));
        if (!hub_.is_ftp()) {
            if (got.response_code == 204) return no_new_mail();
            if (login_refused(got.response_code)) {
                status_and_log("Login refused by the hub: answer %ld\n", got.response_code);
                return nothing_placed(exit_status::login_refused);
            }
            if (got.response_code != 200) {
                status_and_log("Download failed: the hub answered %ld\n", got.response_code);
                return nothing_placed(exit_status::download_failed);
            }
        }
        return place(*temp, got.bytes);
    }

    std::string shown_dir() const { return dirs_.packet_dir.empty() ? std::string(".") : dirs_.packet_dir; }

    int no_new_mail() {
        status_and_log("No new mail for %s\n", hub_.bbs_id.c_str());
        return exit_status::done;
    }

    // Hands the code straight through. When the argument is a transfer_failed call, that runs
    // first, so the reason is printed before this line.
    int nothing_placed(int code) {
        status_and_log("Nothing placed in %s\n", shown_dir().c_str());
        return code;
    }

    int place(TempFile& temp, std::int64_t size) {
        DropBuffer dropped;
        std::ostream out(&dropped);
        // Reading MESSAGES.DAT to its end is the test of the download: an error page or a cut-off
        // archive fails here, before the packet's final name exists.
        const ArchiveResult checked = read_entry(temp.path(), "MESSAGES.DAT", out);
        if (!checked.ok()) {
            status_and_log("Download failed: %lld bytes came that are no whole QWK packet (%s)\n",
                           static_cast<long long>(size), outside_text(checked.reason).c_str());
            return nothing_placed(exit_status::download_failed);
        }
        const std::string target = join_path(dirs_.packet_dir, hub_.bbs_id + ".QWK");
        // The order matters: the data reaches the disk before the rename, so a crash cannot leave
        // the final name on missing bytes, and the directory sync then makes the name itself last.
        // The first failure skips the rest.
        if (!temp.file().sync() || !temp.commit(target) || !sync_directory_of(target)) {
            status_and_log("Download failed: unable to put %s on the disk: %s\n", target.c_str(),
                           system_reason().c_str());
            // The directory sync can fail after the rename has worked, leaving the new packet in
            // place. Comparing identities removes that file but not a different one standing under
            // the same name.
            if (path_exists(target) && identity_of(target) == temp.file().identity()) remove_file(target);
            return nothing_placed(exit_status::download_failed);
        }
        status_and_log("Downloaded %lld bytes into %s\n", static_cast<long long>(size), target.c_str());
        if (hub_.is_ftp()) return exit_status::done;
        return confirm(temp, target, size);
    }

    // The hub drops the packet only once its receipt is confirmed. A hub that refuses the
    // confirmation keeps the packet and sends it again, so the one placed goes; a confirmation
    // that got no answer may have reached the hub, so the packet stays to be imported.
    int confirm(TempFile& temp, const std::string& target, std::int64_t size) {
        TransferResult confirmed = session_.post(hub_.receipt_url(size), nullptr);
        // Integer division accepts the whole 2xx range: 200 and 204 both give 2, while 302 gives 3
        // and counts as a refusal.
        if (confirmed.done() && confirmed.response_code / 100 == 2) {
            status_and_log("Receipt of %lld bytes confirmed to the hub\n", static_cast<long long>(size));
            return exit_status::done;
        }
        if (!confirmed.done()) {
            const int code = transfer_failed(confirmed, "Confirming the receipt", exit_status::download_failed);
            status_and_log("%s kept; the hub may send the packet again\n", target.c_str());
            return code;
        }
        status_and_log("The hub refused the receipt of %lld bytes (answer %ld)\n", static_cast<long long>(size),
                       confirmed.response_code);
        // The identity comes from the file still open in temp, so a packet that someone else has
        // since put under this name is not deleted in its place.
        const std::optional<FileIdentity> placed = temp.file().identity();
        if (placed && remove_if_same(target, *placed) == RemoveResult::removed) {
            sync_directory_of(target);
            return nothing_placed(exit_status::download_failed);
        }
        // Does not go through nothing_placed, because the packet may still be there and that line
        // would be untrue.
        status_and_log("Unable to remove %s: %s\n", target.c_str(), system_reason().c_str());
        return exit_status::download_failed;
    }

    const HubLine& hub_;
    const CallDirs& dirs_;
    TransferSession& session_;
};

}  // namespace

int call_board(const HubLine& hub, const CallDirs& dirs) {
    status_and_log("Calling the hub of %s: %s as %s\n", hub.bbs_id.c_str(), hub.url().c_str(), hub.user.c_str());
    PasswordLookup lookup = find_password(hub);
    if (!lookup.password) {
        status_and_log("No password for %s: %s\n", hub.bbs_id.c_str(), outside_text(lookup.problem).c_str());
        return exit_status::usage;
    }
    TransferSettings settings;
    settings.user = hub.user;
    // Moved out of lookup, which is not read again; its problem text is needed only in the branch
    // above.
    settings.password = std::move(*lookup.password);
    settings.ca_file = hub.ca_file;
    settings.require_tls = hub.require_tls;
    settings.timeout_seconds = hub.timeout_seconds;
    std::optional<TransferSession> session = TransferSession::open(std::move(settings));
    if (!session) {
        status_and_log("Unable to start a transfer for %s\n", hub.bbs_id.c_str());
        return exit_status::unreachable;
    }
    return BoardCall(hub, dirs, *session).run();
}

}  // namespace norve::call
