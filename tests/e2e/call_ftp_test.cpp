// norve-call against FTP hubs of the tests' own (pyftpdlib), with explicit and implicit TLS and
// plain: the nightly cycle norve -e, norve-call, norve -i; and every way a call can fail,
// with what it leaves: the reply packet kept, nothing placed in the packet directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "host/lock.hpp"
#include "support/gt_files.hpp"
#include "support/hub_call.hpp"

namespace norve {
namespace {

using namespace test;
using std::chrono::steady_clock;

// Runs norve-call as a separate process against a small FTP server started by the test, then
// compares files on both sides. The hub serves root()/hub, so a test plants a packet there and
// finds uploads there; the board's side is rep/, qwk/ and rep/sent/ under the working directory.
// The server is started first, because the hub line needs its port, and the line has to be written
// before call() reads it. Exit code, printed output and log are checked along with the files,
// since a call may end with the right code and still leave a stray file behind.
class CallFtp : public HubCall {
protected:
    // The extra arguments go after the defaults, so a test can repeat an option to replace its
    // value: the WrongPassword case adds a second --password behind hub_password and counts on the
    // later one being used.
    std::vector<std::string> server_args(bool tls, const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {"--home", (root() / "hub").string(), "--user", hub_user,
                                         "--password", hub_password};
        if (tls) args.insert(args.end(), {"--tls", cert(), key()});
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    std::string hub_line(const std::string& scheme, int port, const std::string& options = "") {
        // The test's own certificate is trusted unless the options name another ca-file; adding
        // both would leave two ca-file settings on one line, and the UnknownCertificate case needs
        // its own to be the one in force.
        const std::string ca = options.find("ca-file=") == std::string::npos ? " ca-file=" + cert() : "";
        return "HUB " + scheme + "://127.0.0.1:" + std::to_string(port) + "/ user=" + hub_user + ca +
               " timeout=2 " + options + "\n";
    }
};

TEST_F(CallFtp, NightlyCycleTakesTheReplyUpAndThePacketDownIntoTheAreas) {
    HubServer server("ftp_hub.py", server_args(true));
    NORVE_REQUIRE_SERVER(server);
    // Two local messages give the export something to write; they count again at the end, when the
    // area must hold them beside the two that came from the hub.
    GtAreaBuilder area(root() / "gt" / "area1");
    area.add({.number = 1, .subject = "Local one"});
    area.add({.number = 2, .subject = "Local two"});
    const std::string packet = write_hub_packet(root() / "hub" / "HUB.QWK");
    // The comment and the blank line before the hub line check that the reader of the hub file
    // passes over both.
    write_hub_lines("# the hubs\n\n" + hub_line("ftp", server.port()));

    ASSERT_EQ(run_norve({"-e"}).exit_code, 0);
    // Read before the call, because a successful call moves the file out of rep/ and these bytes
    // are what the uploaded and the set-aside copies are compared with.
    const std::string reply = read_file("rep/HUB.REP");
    ASSERT_FALSE(reply.empty());

    const RunResult called = call();
    EXPECT_EQ(called.exit_code, 0) << called.output;
    // The reply went up whole and was moved aside; the packet came down whole.
    EXPECT_EQ(read_file(root() / "hub" / "HUB.REP"), reply);
    EXPECT_FALSE(fs::exists("rep/HUB.REP"));
    const std::vector<fs::path> sent = sent_replies();
    // An ASSERT and not an EXPECT: the lines below index sent[0], which must not happen on an
    // empty list.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].string().starts_with("HUB-") && sent[0].string().ends_with(".REP")) << sent[0];
    // Checks the length only, 23 characters: 4 for HUB-, 8 for the date, 1 for the dash, 6 for the
    // time and 4 for .REP. The digits themselves depend on the clock.
    EXPECT_EQ(sent[0].string().size(), std::string("HUB-YYYYMMDD-HHMMSS.REP").size()) << sent[0];
    EXPECT_EQ(read_file(root() / "rep" / "sent" / sent[0]), reply);
    EXPECT_EQ(read_file("qwk/HUB.QWK"), packet);
    // Compares the whole directory listing, so a temporary file of the download left beside the
    // packet fails the test too.
    EXPECT_EQ(files_in("qwk"), std::vector<fs::path>{"HUB.QWK"});
    const std::string sizes = "Uploaded " + std::to_string(reply.size()) + " bytes";
    EXPECT_NE(called.output.find(sizes), std::string::npos) << called.output;
    EXPECT_NE(called.output.find("Downloaded " + std::to_string(packet.size()) + " bytes into qwk/HUB.QWK"),
              std::string::npos) << called.output;
    const std::string log_text = log();
    EXPECT_NE(log_text.find("Hub Call: "), std::string::npos);
    EXPECT_NE(log_text.find(sizes), std::string::npos);
    EXPECT_NE(log_text.find("End Of Hub Call: "), std::string::npos);

    // The import runs on the file the call has just placed, which shows that norve finds it under
    // that name; the packet must be gone afterwards, or it would hold back the next download.
    const RunResult imported = run_norve({"-i"});
    EXPECT_EQ(imported.exit_code, 0) << imported.output;
    // The control header, the two local messages and the two from the hub.
    EXPECT_EQ(control_records(root() / "gt" / "area1" / "MESSAGE.CTL").size(), 5u);
    EXPECT_FALSE(fs::exists("qwk/HUB.QWK"));
}

TEST_F(CallFtp, ImplicitTlsAndAPasswordFile) {
    HubServer server("ftp_hub.py", server_args(true, {"--implicit"}));
    NORVE_REQUIRE_SERVER(server);
    const std::string packet = write_hub_packet(root() / "hub" / "HUB.QWK");
    // The newline ends the line in the file and is not part of the password: if it were sent
    // along, the login would be refused.
    write_private(root() / "hub.pw", hub_password + "\n");
    // Takes away the other source of the password, so that a login that succeeds can only have
    // used password-file.
    fs::remove(root() / "home" / ".netrc");
    write_hub_lines(hub_line("ftps", server.port(), "password-file=" + (root() / "hub.pw").string()));
    const RunResult called = call();
    EXPECT_EQ(called.exit_code, 0) << called.output;
    // No reply was written in this test. That is reported but is no failure: the call goes on to
    // the download and ends with 0.
    EXPECT_NE(called.output.find("No reply packet waiting for HUB"), std::string::npos) << called.output;
    EXPECT_EQ(read_file("qwk/HUB.QWK"), packet);
}

TEST_F(CallFtp, PlainFtpWhenTheLineSaysSo) {
    HubServer server("ftp_hub.py", server_args(false));
    NORVE_REQUIRE_SERVER(server);
    const std::string reply = write_reply();
    const std::string packet = write_hub_packet(root() / "hub" / "HUB.QWK");
    // name=NODE7 changes the file names at the hub only. The reply leaves rep/ as HUB.REP and
    // arrives as NODE7.REP, and NODE7.QWK is stored in qwk/ as HUB.QWK, under the board's own
    // name.
    write_hub_lines(hub_line("ftp", server.port(), "tls=none name=NODE7"));
    fs::rename(root() / "hub" / "HUB.QWK", root() / "hub" / "NODE7.QWK");
    const RunResult called = call();
    EXPECT_EQ(called.exit_code, 0) << called.output;
    EXPECT_EQ(read_file(root() / "hub" / "NODE7.REP"), reply);
    EXPECT_EQ(read_file("qwk/HUB.QWK"), packet);
}

TEST_F(CallFtp, NoPacketAtTheHubIsNoNewMail) {
    HubServer server("ftp_hub.py", server_args(true));
    NORVE_REQUIRE_SERVER(server);
    const std::string reply = write_reply();
    write_hub_lines(hub_line("ftp", server.port()));
    const RunResult called = call();
    EXPECT_EQ(called.exit_code, 0) << called.output;
    EXPECT_NE(called.output.find("No new mail for HUB"), std::string::npos) << called.output;
    // The upload is done before the hub is found to have no packet, so the reply must have arrived
    // although nothing comes back.
    EXPECT_EQ(read_file(root() / "hub" / "HUB.REP"), reply);
    EXPECT_TRUE(files_in("qwk").empty());
}

TEST_F(CallFtp, APacketWaitingForImportIsNotDownloadedOver) {
    HubServer server("ftp_hub.py", server_args(true));
    NORVE_REQUIRE_SERVER(server);
    // A packet has to be ready at the hub; without it qwk/ would stay unchanged for want of new
    // mail, and the test would prove nothing.
    write_hub_packet(root() / "hub" / "HUB.QWK");
    const std::string reply = write_reply();
    // The lower-case name is deliberate: the look for a waiting packet must ignore case. A search
    // for HUB.QWK alone would miss this file on a case-sensitive file system and put a second
    // packet beside it.
    write_file("qwk/hub.qwk", "the packet of the last call");
    write_hub_lines(hub_line("ftp", server.port()));
    const RunResult called = call();
    EXPECT_EQ(called.exit_code, 0) << called.output;
    EXPECT_NE(called.output.find("A packet waits for import: qwk/hub.qwk"), std::string::npos) << called.output;
    EXPECT_EQ(read_file("qwk/hub.qwk"), "the packet of the last call");
    EXPECT_EQ(files_in("qwk"), std::vector<fs::path>{"hub.qwk"});
    // The upload comes first all the same.
    EXPECT_EQ(read_file(root() / "hub" / "HUB.REP"), reply);
}

// What a failed call leaves: the reply packet where it was (and, when the upload failed, not at
// the hub, or not whole), nothing in the packet directory, nothing in rep/sent/.
struct Failure {
    // Also becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores, as GoogleTest demands.
    const char* name;
    bool tls_server;
    std::vector<std::string> server_options;
    // Handed to hub_line as its options; empty means the defaults, with the test's certificate
    // trusted.
    std::string line_options;
    bool server_gone;
    int code;
    // A piece of the message that must appear both in the printed output and in the log.
    const char* says;
    bool upload_fails;  // else the upload goes through and the download fails
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failing case would be shown as a dump of the struct's bytes.
void PrintTo(const Failure& f, std::ostream* out) { *out << f.name; }

class CallFtpFailure : public CallFtp, public ::testing::WithParamInterface<Failure> {};

// Runs one call per Failure and splits on upload_fails. A failed upload must end the call before
// any download, with the reply still in rep/. A failed download comes after a finished upload, so
// the reply is already in rep/sent/ and will not go up a second time.
TEST_P(CallFtpFailure, LeavesTheReplyOrNothingPlaced) {
    const Failure& f = GetParam();
    HubServer server("ftp_hub.py", server_args(f.tls_server, f.server_options));
    NORVE_REQUIRE_SERVER(server);
    // Taken while the server still runs, as the hub line needs a port even when the server is
    // stopped next; the call then meets a port where nothing listens any more.
    const int port = server.port();
    if (f.server_gone) server.stop();
    const std::string reply = write_reply();
    // The packet is at the hub in the upload cases too, so that an empty qwk/ shows that the call
    // stopped and not that there was nothing to fetch.
    write_hub_packet(root() / "hub" / "HUB.QWK");
    write_hub_lines(hub_line("ftp", port, f.line_options));

    const auto start = steady_clock::now();
    const RunResult called = call();
    const auto took = steady_clock::now() - start;
    EXPECT_EQ(called.exit_code, f.code) << called.output;
    EXPECT_NE(called.output.find(f.says), std::string::npos) << called.output;
    EXPECT_NE(log().find(f.says), std::string::npos);
    EXPECT_NE(called.output.find("End Of Hub Call: "), std::string::npos) << called.output;
    // No escape byte may reach the terminal, whatever the hub answers. This matters most in the
    // case where the hub's refusal carries control sequences.
    EXPECT_EQ(called.output.find('\x1b'), std::string::npos);
    EXPECT_TRUE(files_in("qwk").empty()) << called.output;
    if (f.upload_fails) {
        EXPECT_EQ(read_file("rep/HUB.REP"), reply);
        EXPECT_TRUE(sent_replies().empty());
        EXPECT_NE(called.output.find("rep/HUB.REP kept for the next call"), std::string::npos) << called.output;
        EXPECT_EQ(called.output.find("Downloading"), std::string::npos) << called.output;
        // A cut or short upload may leave part of the reply at the hub, so the file may exist but
        // must differ from the reply. A missing file is read as empty text, which differs as well.
        EXPECT_NE(fs::exists(root() / "hub" / "HUB.REP") ? read_file(root() / "hub" / "HUB.REP") : "", reply);
    } else {
        EXPECT_EQ(read_file(root() / "hub" / "HUB.REP"), reply);
        EXPECT_EQ(sent_replies().size(), 1u);
        EXPECT_NE(called.output.find("Nothing placed in qwk/"), std::string::npos) << called.output;
    }
    // A stalled hub is given up on after the time-out of 2 seconds (and one more for its
    // connection to be closed), not waited on.
    EXPECT_LT(took, std::chrono::seconds(10));
}

// The faults begin after 8192 bytes of the named file, so the reply and the packet must be longer
// than that; the expected message for UploadStoredShort fixes the reply at 49152 bytes. In that
// case the transfer itself may look complete, and only a comparison of sizes shows the loss. The
// refusal with control bytes expects each of its three to be printed as a question mark, the rest
// of the text unchanged. Stalls expect 44, like a hub that is not reached, while cuts expect 48
// for an upload and 52 for a download.
INSTANTIATE_TEST_SUITE_P(
    Hubs, CallFtpFailure,
    ::testing::Values(
        Failure{"WrongPassword", true, {"--password", "another"}, "", false, 40, "Login refused by the hub", true},
        Failure{"ServerGone", true, {}, "", true, 44, "Unable to reach the hub", true},
        Failure{"PlainServerWhenTlsIsRequired", false, {}, "", false, 44, "Unable to reach the hub", true},
        Failure{"UnknownCertificate", true, {}, "ca-file=/etc/ssl/certs/ca-certificates.crt", false, 44,
                "certificate", true},
        Failure{"UploadCut", true, {"--fault", "cut", "--fault-file", "HUB.REP", "--after", "8192"}, "", false, 48,
                "Upload failed", true},
        Failure{"UploadStoredShort", true, {"--fault", "short", "--fault-file", "HUB.REP", "--after", "8192"}, "",
                false, 48, "Upload failed: the hub holds 8192 bytes of 49152", true},
        Failure{"UploadRefusedInWordsWithControlBytes", false, {"--refuse-store", "no \x1b[2J\x1b]0;hub\x07 room"},
                "tls=none", false, 48, "(550 no ?[2J?]0;hub? room)", true},
        Failure{"UploadStalls", true, {"--fault", "stall", "--fault-file", "HUB.REP", "--after", "8192"}, "", false,
                44, "Unable to reach the hub", true},
        Failure{"DownloadCut", true, {"--fault", "cut", "--fault-file", "HUB.QWK", "--after", "8192"}, "", false, 52,
                "Download failed", false},
        Failure{"DownloadStalls", true, {"--fault", "stall", "--fault-file", "HUB.QWK", "--after", "8192"}, "",
                false, 44, "Unable to reach the hub", false}),
    [](const ::testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

TEST_F(CallFtp, WhatIsNoWholeQwkPacketIsNotPlaced) {
    HubServer server("ftp_hub.py", server_args(true));
    NORVE_REQUIRE_SERVER(server);
    write_hub_lines(hub_line("ftp", server.port()));
    const std::string whole = write_hub_packet(root() / "hub" / "HUB.QWK");
    // Three ways to be unusable. Half of a ZIP file lacks the central directory, which stands at
    // its end. The last entry's bytes are empty because the loop builds that archive itself.
    const std::pair<std::string, std::string> packets[] = {
        {"not a ZIP archive", "a text file, no ZIP archive\n"},
        {"cut short", whole.substr(0, whole.size() / 2)},
        {"without MESSAGES.DAT", ""},
    };
    for (const auto& [what, bytes] : packets) {
        // This one is a well-formed ZIP with CONTROL.DAT as its only member, so a check of the
        // archive format alone would let it through; the contents have to be looked at as well.
        if (what == "without MESSAGES.DAT")
            qwk::write_zip((root() / "hub" / "HUB.QWK").string(), {qwk::bytes_entry("CONTROL.DAT", "x\r\n")});
        else
            write_file(root() / "hub" / "HUB.QWK", bytes);
        const RunResult called = call();
        EXPECT_EQ(called.exit_code, 52) << what << "\n" << called.output;
        EXPECT_NE(called.output.find("no whole QWK packet"), std::string::npos) << what << "\n" << called.output;
        // Also needed by the next round: a file left in qwk/ would count as a packet waiting for
        // import, and the next bad packet would not be fetched at all.
        EXPECT_TRUE(files_in("qwk").empty()) << what;
    }
}

TEST_F(CallFtp, ABoardThatFailsDoesNotStopTheOthers) {
    HubServer server("ftp_hub.py", server_args(true));
    NORVE_REQUIRE_SERVER(server);
    const std::string packet = write_hub_packet(root() / "hub" / "HUB.QWK");
    write_private(root() / "wrong.pw", "not the password\n");
    const std::string port = std::to_string(server.port());
    // Three boards, in the order they are called. ONE gives the wrong password, TWO reaches the
    // same hub with the good one and takes HUB.QWK there through name=HUB, and THREE points to a
    // port expected to be closed. The success stands between two failures, so neither the first
    // failure nor a later result may decide for the others.
    write_hub_lines("ONE ftp://127.0.0.1:" + port + "/ user=node password-file=" + (root() / "wrong.pw").string() +
                    " ca-file=" + cert() + " timeout=2\n"
                    "TWO ftp://127.0.0.1:" + port + "/ user=node name=HUB ca-file=" + cert() + " timeout=2\n"
                    "THREE ftp://127.0.0.1:9/ user=node timeout=2\n");
    RunResult called = call();
    // The first failure's code: ONE's refused login, not THREE's closed port.
    EXPECT_EQ(called.exit_code, 40) << called.output;
    EXPECT_NE(called.output.find("Calling the hub of THREE"), std::string::npos) << called.output;
    EXPECT_EQ(read_file("qwk/TWO.QWK"), packet);
    EXPECT_FALSE(fs::exists("qwk/ONE.QWK"));

    // Only the boards named are called; a board without a hub line is bad usage.
    fs::remove("qwk/TWO.QWK");
    // The packet of the first call was removed just before, as it would otherwise be reported as
    // waiting and TWO would not be downloaded again.
    called = call({"TWO"});
    EXPECT_EQ(called.exit_code, 0) << called.output;
    EXPECT_EQ(called.output.find("Calling the hub of ONE"), std::string::npos) << called.output;
    EXPECT_TRUE(fs::exists("qwk/TWO.QWK"));
    // The unknown name makes the exit code 2 but does not keep TWO from being handled: the message
    // about its waiting packet, left by the call before, shows that its turn came.
    called = call({"NOPE", "TWO"});
    EXPECT_EQ(called.exit_code, 2) << called.output;
    EXPECT_NE(called.output.find("No hub line for NOPE in norve-call.cnf"), std::string::npos) << called.output;
    EXPECT_NE(called.output.find("A packet waits for import: qwk/TWO.QWK"), std::string::npos) << called.output;
}

TEST_F(CallFtp, APasswordFileOthersMayReadIsRefused) {
    HubServer server("ftp_hub.py", server_args(true));
    NORVE_REQUIRE_SERVER(server);
    const std::string reply = write_reply();
    write_hub_packet(root() / "hub" / "HUB.QWK");
    const fs::path pw = root() / "hub.pw";
    write_private(pw, hub_password + "\n");
    // write_private gives the file to its owner alone; the mode is widened afterwards, so the mode
    // is the only thing wrong with a file whose password is right.
    chmod(pw.c_str(), 0644);
    write_hub_lines(hub_line("ftp", server.port(), "password-file=" + pw.string()));
    RunResult called = call();
    EXPECT_EQ(called.exit_code, 2) << called.output;
    EXPECT_NE(called.output.find("may be read by others (mode 0644): not read"), std::string::npos) << called.output;
    EXPECT_EQ(read_file("rep/HUB.REP"), reply);
    // The refusal must come before the upload: with the reply still in rep/ and none at the hub, a
    // corrected mode and a new call are all it takes.
    EXPECT_FALSE(fs::exists(root() / "hub" / "HUB.REP"));
    EXPECT_TRUE(files_in("qwk").empty());

    // ~/.netrc is held to the same rule.
    write_hub_lines(hub_line("ftp", server.port()));
    // Without password-file on the line the password comes from .netrc. Mode 0640 opens it to the
    // group only, which is already too much.
    chmod((root() / "home" / ".netrc").c_str(), 0640);
    called = call();
    EXPECT_EQ(called.exit_code, 2) << called.output;
    EXPECT_NE(called.output.find(".netrc may be read by others (mode 0640)"), std::string::npos) << called.output;
}

// The password reaches libcurl only: not the process's arguments or environment, while the call
// runs (a stalled download holds it there), nor what it prints or logs (checked by every call).
TEST_F(CallFtp, ThePasswordIsNotInTheProcessArguments) {
    HubServer server("ftp_hub.py", server_args(true, {"--fault", "stall", "--fault-file", "HUB.QWK", "--after", "4096"}));
    NORVE_REQUIRE_SERVER(server);
    write_hub_packet(root() / "hub" / "HUB.QWK");
    write_hub_lines(hub_line("ftp", server.port()));
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const std::string home = (root() / "home").string();
    // The child is started by hand and not through call(), because the test needs its process
    // number to look into /proc while it runs.
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        setenv("HOME", home.c_str(), 1);
        execl(NORVE_CALL, NORVE_CALL, "HUB", static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit leaves without running the test program's exit
        // handlers or flushing its copied buffers a second time.
        _exit(127);
    }
    // The parent's copy of the write end has to be closed, or the read loop below would wait for
    // an end of file that does not come.
    close(out[1]);
    const std::string proc = "/proc/" + std::to_string(pid);
    bool seen_during_download = false, ended = false;
    int status = 0;
    // At most 2000 rounds of 10 ms, so at least 20 seconds before the child is taken to hang; with
    // timeout=2 it should end long before.
    for (int i = 0; i < 2000 && !ended; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string cmdline = read_file(proc + "/cmdline"), environ = read_file(proc + "/environ");
        EXPECT_EQ(cmdline.find(hub_password), std::string::npos);
        EXPECT_EQ(environ.find(hub_password), std::string::npos);
        // The download's temporary file stands in the packet directory while the hub stalls.
        seen_during_download = seen_during_download || !files_in("qwk").empty();
        // With WNOHANG waitpid returns 0 while the child runs and its number once it has ended.
        // That call also reaps it, so the waitpid below is left to the branch that kills the
        // child.
        ended = waitpid(pid, &status, WNOHANG) == pid;
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(ended);
    // Makes sure that the arguments and the environment were looked at during the download; a
    // child that ended early would pass the password checks without having been tested.
    EXPECT_TRUE(seen_during_download);
    std::string output;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    EXPECT_EQ(WEXITSTATUS(status), 44) << output;
    EXPECT_EQ(output.find(hub_password), std::string::npos);
    EXPECT_EQ(log().find(hub_password), std::string::npos);
    EXPECT_TRUE(files_in("qwk").empty()) << output;
}

TEST_F(CallFtp, AHeldLockEndsWith36AndCallsNoHub) {
    write_reply();
    write_hub_lines("HUB ftp://127.0.0.1:9/ user=node\n");
    // The lock lasts as long as this object, so it has to stay in scope until the call has ended.
    LockFile lock;
    ASSERT_EQ(lock.take("NORVE.LCK"), LockResult::held);
    const RunResult called = call();
    EXPECT_EQ(called.exit_code, 36) << called.output;
    EXPECT_NE(called.output.find("Another norve run is using"), std::string::npos) << called.output;
    // No hub may be named as called: the lock is taken before the first connection, and the closed
    // port in the hub line would otherwise show up as a different failure.
    EXPECT_EQ(called.output.find("Calling"), std::string::npos) << called.output;
    EXPECT_TRUE(fs::exists("rep/HUB.REP"));
}

TEST_F(CallFtp, ALockThatCannotBeTakenEndsWith36) {
    write_reply();
    write_hub_lines("HUB ftp://127.0.0.1:9/ user=node\n");
    // A directory under the lock's name cannot be opened for writing, not even by root, whom file
    // permissions would not stop. The exit code is the same as for a held lock, so the message has
    // to tell the two apart.
    fs::create_directory("NORVE.LCK");
    const RunResult called = call();
    EXPECT_EQ(called.exit_code, 36) << called.output;
    EXPECT_NE(called.output.find("Unable to lock " + fs::current_path().string() + "/NORVE.LCK"), std::string::npos)
        << called.output;
    EXPECT_EQ(called.output.find("Calling"), std::string::npos) << called.output;
}

// An export of another working directory that shares the reply directory holds the board's
// reply packet: it is neither uploaded nor moved, and nothing is downloaded.
TEST_F(CallFtp, AReplyPacketAnExportHoldsIsLeftAlone) {
    HubServer server("ftp_hub.py", server_args(true));
    NORVE_REQUIRE_SERVER(server);
    const std::string reply = write_reply();
    write_hub_packet(root() / "hub" / "HUB.QWK");
    write_hub_lines(hub_line("ftp", server.port()));
    LockFile lock;
    // Only the lock beside the reply packet is held; NORVE.LCK stays free, so the call gets past
    // its first lock and must stop at this one.
    ASSERT_EQ(lock.take("rep/HUB.REP.LCK"), LockResult::held);
    const RunResult called = call();
    EXPECT_EQ(called.exit_code, 36) << called.output;
    // The newline in the search text pins the end of the message: it names the reply packet and
    // not the lock file, whose name goes on with .LCK.
    EXPECT_NE(called.output.find("Another norve run is using rep/HUB.REP\n"), std::string::npos) << called.output;
    EXPECT_EQ(read_file("rep/HUB.REP"), reply);
    EXPECT_FALSE(fs::exists(root() / "hub" / "HUB.REP"));
    EXPECT_TRUE(sent_replies().empty());
    EXPECT_TRUE(files_in("qwk").empty());
}

TEST_F(CallFtp, BadUsageAndMissingFiles) {
    RunResult called = call({"-x"});
    EXPECT_EQ(called.exit_code, 2);
    EXPECT_EQ(called.output, "");  // the usage goes to standard error
    called = call();
    EXPECT_EQ(called.exit_code, 2) << called.output;
    EXPECT_NE(called.output.find("Unable to open norve-call.cnf"), std::string::npos) << called.output;
    write_hub_lines("HUB ftp://127.0.0.1:9/ user=node password=inline\n");
    called = call();
    EXPECT_EQ(called.exit_code, 2) << called.output;
    EXPECT_NE(called.output.find("norve-call.cnf line 1: a password does not stand in norve-call.cnf"),
              std::string::npos)
        << called.output;
    // The faulty hub line is still in place, yet 4 is expected and not 2: norve.cnf is opened
    // before the hub file is judged.
    fs::remove("norve.cnf");
    called = call();
    EXPECT_EQ(called.exit_code, 4) << called.output;
    EXPECT_NE(called.output.find("Unable to open NORVE.CNF file"), std::string::npos) << called.output;
    // Asking for help must work even now, with norve.cnf gone.
    EXPECT_EQ(call({"--help"}).exit_code, 0);
}

}  // namespace
}  // namespace norve
