// norve-call against a web handler hub of the tests' own (Python's http.server over TLS): the
// reply packet POSTed, the packet fetched by GET and its receipt confirmed by
// POST ?received=<length>; no new mail (204), an upload still pending (409), a receipt the hub
// refuses, Basic authentication refused, a certificate nobody vouches for.
#include <gtest/gtest.h>

#include "support/hub_call.hpp"

namespace norve {
namespace {

using namespace test;

// Drives norve-call through the POST, GET and receipt POST of a web hub whose state is a directory
// the test can read and fill. packet.qwk there is what the hub offers, upload.rep is what it was
// sent, and requests lists method and path in order of arrival. The tests compare that list as a
// whole, so a request too many or out of order fails them. As with FTP, the server must be up
// before the hub line is written, because the line carries its port.
class CallHttps : public HubCall {
protected:
    fs::path state() const { return root() / "hub"; }

    // Later arguments are meant to replace earlier ones: tests add a second --password, or another
    // --cert and --key, behind the defaults.
    std::vector<std::string> server_args(const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {"--state", state().string(), "--user", hub_user, "--password", hub_password,
                                         "--cert", cert(), "--key", key()};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    // Trusts the test's certificate unless the options name a ca-file of their own, so the
    // certificate tests can put another in its place.
    void write_line(int port, const std::string& options = "") {
        const std::string ca = options.find("ca-file=") == std::string::npos ? " ca-file=" + cert() : "";
        write_hub_lines("HUB https://127.0.0.1:" + std::to_string(port) + "/qwk.ssjs user=" + hub_user + ca +
                        " timeout=2 " + options + "\n");
    }

    // No file yet reads as empty text, so a comparison with "" means that no request was recorded.
    std::string requests() const {
        return fs::exists(state() / "requests") ? read_file(state() / "requests") : "";
    }
};

TEST_F(CallHttps, CycleUploadsDownloadsAndConfirmsTheReceipt) {
    HubServer server("https_hub.py", server_args());
    NORVE_REQUIRE_SERVER(server);
    const std::string reply = write_reply();
    const std::string packet = write_hub_packet(state() / "packet.qwk");
    write_line(server.port());
    const RunResult called = call();
    EXPECT_EQ(called.exit_code, 0) << called.output;
    EXPECT_EQ(read_file(state() / "upload.rep"), reply);
    EXPECT_FALSE(fs::exists("rep/HUB.REP"));
    ASSERT_EQ(sent_replies().size(), 1u);
    EXPECT_EQ(read_file(root() / "rep" / "sent" / sent_replies()[0]), reply);
    EXPECT_EQ(read_file("qwk/HUB.QWK"), packet);
    // The hub dropped the packet once its receipt came, with the length received.
    EXPECT_FALSE(fs::exists(state() / "packet.qwk"));
    // The receipt must come last and carry the packet's real length: the hub drops its copy on the
    // strength of it, so it may be sent only once the packet is here.
    EXPECT_EQ(requests(), "POST /qwk.ssjs\nGET /qwk.ssjs\nPOST /qwk.ssjs?received=" + std::to_string(packet.size()) + "\n");
    EXPECT_NE(called.output.find("Receipt of " + std::to_string(packet.size()) + " bytes confirmed"), std::string::npos)
        << called.output;

    // Nothing new: 204.
    fs::remove("qwk/HUB.QWK");
    const RunResult again = call();
    EXPECT_EQ(again.exit_code, 0) << again.output;
    EXPECT_NE(again.output.find("No new mail for HUB"), std::string::npos) << again.output;
    EXPECT_TRUE(files_in("qwk").empty());
}

TEST_F(CallHttps, AnUploadStillPendingAtTheHubKeepsTheReplyAndDownloadsNothing) {
    HubServer server("https_hub.py", server_args());
    NORVE_REQUIRE_SERVER(server);
    // An upload.rep already there stands for a reply the hub has not yet taken in, and makes it
    // answer 409. The new reply must then stay in rep/ and not replace the old one.
    write_file(state() / "upload.rep", "the last upload");
    const std::string reply = write_reply();
    write_hub_packet(state() / "packet.qwk");
    write_line(server.port());
    const RunResult called = call();
    EXPECT_EQ(called.exit_code, 48) << called.output;
    EXPECT_NE(called.output.find("(answer 409)"), std::string::npos) << called.output;
    EXPECT_EQ(read_file("rep/HUB.REP"), reply);
    EXPECT_TRUE(sent_replies().empty());
    // The list ends with the refused POST: the packet waiting at the hub is not even asked for.
    EXPECT_EQ(requests(), "POST /qwk.ssjs\n");
    EXPECT_TRUE(files_in("qwk").empty());
}

TEST_F(CallHttps, AReceiptTheHubRefusesTakesThePacketAwayAgain) {
    const std::string packet_size = "999";
    // Makes the hub expect a receipt for 999 bytes, so the true length that norve-call sends does
    // not match and is answered with 409, though the download itself was whole.
    HubServer server("https_hub.py", server_args({"--claimed-size", packet_size}));
    NORVE_REQUIRE_SERVER(server);
    const std::string packet = write_hub_packet(state() / "packet.qwk");
    write_line(server.port());
    const RunResult called = call();
    EXPECT_EQ(called.exit_code, 52) << called.output;
    EXPECT_NE(called.output.find("The hub refused the receipt of " + std::to_string(packet.size()) + " bytes (answer 409)"),
              std::string::npos) << called.output;
    // The hub keeps it for the next call; nothing stays here.
    EXPECT_EQ(read_file(state() / "packet.qwk"), packet);
    EXPECT_TRUE(files_in("qwk").empty()) << called.output;
}

// A receipt that got no answer may have reached the hub, which then dropped the packet: the one
// received stays, to be imported.
TEST_F(CallHttps, AReceiptWithoutAnswerKeepsThePacket) {
    HubServer server("https_hub.py", server_args({"--gone-on-receipt"}));
    NORVE_REQUIRE_SERVER(server);
    const std::string packet = write_hub_packet(state() / "packet.qwk");
    write_line(server.port());
    const RunResult called = call();
    EXPECT_EQ(called.exit_code, 44) << called.output;
    EXPECT_NE(called.output.find("qwk/HUB.QWK kept; the hub may send the packet again"), std::string::npos)
        << called.output;
    EXPECT_EQ(read_file("qwk/HUB.QWK"), packet);
    // The hub's copy is gone although its answer did not come, so the copy in qwk/ is the only one
    // left and removing it would lose the mail.
    EXPECT_FALSE(fs::exists(state() / "packet.qwk"));
}

TEST_F(CallHttps, BasicAuthenticationRefused) {
    // The second --password changes what the hub accepts, while norve-call still sends
    // hub_password.
    HubServer server("https_hub.py", server_args({"--password", "another"}));
    NORVE_REQUIRE_SERVER(server);
    const std::string reply = write_reply();
    write_hub_packet(state() / "packet.qwk");
    write_line(server.port());
    const RunResult called = call();
    EXPECT_EQ(called.exit_code, 40) << called.output;
    EXPECT_NE(called.output.find("Login refused by the hub: answer 401"), std::string::npos) << called.output;
    EXPECT_EQ(read_file("rep/HUB.REP"), reply);
    EXPECT_FALSE(fs::exists(state() / "upload.rep"));
    EXPECT_TRUE(files_in("qwk").empty());
}

TEST_F(CallHttps, ACertificateNobodyVouchesForIsRefused) {
    HubServer server("https_hub.py", server_args());
    NORVE_REQUIRE_SERVER(server);
    const std::string reply = write_reply();
    // The system's certificate bundle takes the place of the test's own, and nothing in it vouches
    // for the hub.
    write_line(server.port(), "ca-file=/etc/ssl/certs/ca-certificates.crt");
    const RunResult called = call();
    EXPECT_EQ(called.exit_code, 44) << called.output;
    EXPECT_NE(called.output.find("certificate"), std::string::npos) << called.output;
    EXPECT_EQ(read_file("rep/HUB.REP"), reply);
    // The connection fails in the TLS handshake, before any HTTP request, so neither the login nor
    // the reply leaves this side.
    EXPECT_EQ(requests(), "");
}

TEST_F(CallHttps, ACertificateForAnotherHostIsRefused) {
    // The certificate is valid for hub.example.net only, while the hub line names 127.0.0.1.
    ASSERT_TRUE(make_test_certificate(root() / "other", "DNS:hub.example.net"));
    const std::string other = (root() / "other").string();
    HubServer server("https_hub.py", server_args({"--cert", other + "/cert.pem", "--key", other + "/key.pem"}));
    NORVE_REQUIRE_SERVER(server);
    write_reply();
    // The same certificate is given as ca-file, so trust is not in question and only the check of
    // the host name can refuse it. The message expected below is the one for that check.
    write_line(server.port(), "ca-file=" + other + "/cert.pem");
    const RunResult called = call();
    EXPECT_EQ(called.exit_code, 44) << called.output;
    EXPECT_NE(called.output.find("Unable to reach the hub: SSL: no alternative certificate subject name matches"),
              std::string::npos) << called.output;
    EXPECT_TRUE(fs::exists("rep/HUB.REP"));
    EXPECT_EQ(requests(), "");
}

TEST_F(CallHttps, PlainHttpOnlyWhenTheLineSaysSo) {
    HubServer server("https_hub.py", server_args({"--plain"}));
    NORVE_REQUIRE_SERVER(server);
    const std::string packet = write_hub_packet(state() / "packet.qwk");
    const std::string url = "HUB http://127.0.0.1:" + std::to_string(server.port()) + "/qwk user=" + hub_user;
    write_hub_lines(url + "\n");
    RunResult called = call();
    EXPECT_EQ(called.exit_code, 2) << called.output;
    EXPECT_NE(called.output.find("http:// sends the password in the clear"), std::string::npos) << called.output;
    EXPECT_EQ(requests(), "");
    // The same address with tls=none added: the setting is the consent to send the password
    // unencrypted, and the call then goes through.
    write_hub_lines(url + " tls=none timeout=2\n");
    called = call();
    EXPECT_EQ(called.exit_code, 0) << called.output;
    EXPECT_EQ(read_file("qwk/HUB.QWK"), packet);
}

}  // namespace
}  // namespace norve
