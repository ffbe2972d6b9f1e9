// The hub lines of norve-call.cnf: what a line gives, and why a line is no hub line.
#include <gtest/gtest.h>

#include "call/hub_line.hpp"

namespace norve::call {
namespace {

// For lines a test expects to be good. A refusal is recorded as a failure with its reason, and an
// empty HubLine comes back, so the test runs on to its other checks.
HubLine parsed(std::string_view text) {
    std::variant<HubLine, std::string> result = parse_hub_line(text);
    if (auto* reason = std::get_if<std::string>(&result)) ADD_FAILURE() << text << ": " << *reason;
    return std::get_if<HubLine>(&result) ? std::get<HubLine>(result) : HubLine{};
}

TEST(HubLine, GivesTheUrlsOfTheHubsFiles) {
    HubLine ftp = parsed("ABC ftp://hub.example.net:2121/qwk/in/ user=NODE7 name=VERT timeout=15");
    EXPECT_EQ(ftp.bbs_id, "ABC");
    // name= replaces the BBS id in the file name: VERT.REP here, but ABC.QWK below, where no name
    // is given.
    EXPECT_EQ(ftp.file_url(".REP"), "ftp://hub.example.net:2121/qwk/in/VERT.REP");
    EXPECT_EQ(ftp.user, "NODE7");
    EXPECT_EQ(ftp.timeout_seconds, 15);
    EXPECT_TRUE(ftp.require_tls);
    EXPECT_EQ(ftp.netrc_host(), "hub.example.net");

    // Tabs part the words as well as spaces do. This URL has no path, and file_url must still put
    // a slash before the file name.
    HubLine ftps = parsed("ABC\tftps://[::1]\tuser=n ca-file=/etc/hub.pem password-file=/home/s/.hubpw");
    EXPECT_EQ(ftps.file_url(".QWK"), "ftps://[::1]/ABC.QWK");
    // The brackets of an IPv6 address belong to the URL syntax, so the lookup in .netrc goes by
    // the bare address.
    EXPECT_EQ(ftps.netrc_host(), "::1");
    EXPECT_EQ(ftps.ca_file, "/etc/hub.pem");
    EXPECT_EQ(ftps.password_file, "/home/s/.hubpw");
    // The line has no timeout=, so this is the default.
    EXPECT_EQ(ftps.timeout_seconds, 60);

    // A scheme in capitals is accepted and comes back in lower case.
    HubLine https = parsed("X-1 HTTPS://bbs.example/qwk.ssjs user=n");
    EXPECT_EQ(https.url(), "https://bbs.example/qwk.ssjs");
    EXPECT_EQ(https.receipt_url(1234), "https://bbs.example/qwk.ssjs?received=1234");
    // A URL that already has a query gets the receipt as a further parameter after '&', not behind
    // a second '?'.
    EXPECT_EQ(parsed("X https://b/q?node=7 user=n").receipt_url(5), "https://b/q?node=7&received=5");

    EXPECT_FALSE(parsed("ABC ftp://h/ user=n tls=none").require_tls);
    // Plain http passes here only because of tls=none; the same line without it is among the
    // refusals below.
    EXPECT_FALSE(parsed("ABC http://h/q user=n tls=none").require_tls);
}

TEST(HubLine, RefusesWhatItCannotCallSafely) {
    // Each pair is a line and a piece of the reason it must be refused with. ABCDEFGHIJ is one
    // character over the limit of nine, and ports 0 and 99999 lie on either side of the range. The
    // reason for passwd=x quotes only the option's name, and those for s3cret and s3=cret give
    // only the word's position, so these expected texts repeat nothing that could be a password.
    const std::pair<const char*, const char*> cases[] = {
        {"ABC", "a hub line needs a BBS id and a URL"},
        {"ABCDEFGHIJ ftp://h/ user=n", "the BBS id must be 1 to 9"},
        {"../X ftp://h/ user=n", "the BBS id must be 1 to 9"},
        {"ABC hub.example user=n", "the second word must be a URL"},
        {"ABC gopher://h/ user=n", "must begin with ftp://"},
        {"ABC ftp://node:secret@h/ user=n", "the URL holds a user or a password"},
        {"ABC ftp://h:0/ user=n", "port must be 1 to 65535"},
        {"ABC ftp://h:99999/ user=n", "port must be 1 to 65535"},
        {"ABC ftp:/// user=n", "names no host"},
        {"ABC ftp://h_x/ user=n", "names no host"},
        {"ABC ftp://h/qwk user=n", "names a directory: end it with '/'"},
        {"ABC ftp://h/a?b/ user=n", "holds a '#', '?' or ';'"},
        {"ABC ftp://h/", "user= is missing"},
        {"ABC ftp://h/ user=", "user= has no value"},
        {"ABC ftp://h/ user=a user=b", "user= given twice"},
        {"ABC ftp://h/ user=n password=x", "a password does not stand in norve-call.cnf"},
        {"ABC ftp://h/ user=n passwd=x", "unknown option \"passwd\""},
        {"ABC ftp://h/ user=n s3cret", "word 4 is not an option=value"},
        {"ABC ftp://h/ user=n s3=cret", "word 4 is not an option=value"},
        {"ABC ftp://h/ user=n tls=maybe", "tls= takes required or none"},
        {"ABC ftp://h/ user=n timeout=0", "timeout= takes whole seconds"},
        {"ABC ftp://h/ user=n timeout=5s", "timeout= takes whole seconds"},
        {"ABC ftp://h/ user=n name=../x", "name= takes 1 to 32"},
        {"ABC http://h/q user=n", "http:// sends the password in the clear"},
        {"ABC ftps://h/ user=n tls=none", "tls=none goes only with ftp:// or http://"},
        {"ABC https://h/q user=n tls=none", "tls=none goes only with ftp:// or http://"},
        {"ABC ftp://h/ user=n\x1b[2J", "the line holds a control byte"},
    };
    for (const auto& [line, reason] : cases) {
        std::variant<HubLine, std::string> result = parse_hub_line(line);
        const std::string* got = std::get_if<std::string>(&result);
        // ASSERT and not EXPECT, because got is dereferenced next; a line that is wrongly accepted
        // ends the test here and is named in the message.
        ASSERT_NE(got, nullptr) << line;
        EXPECT_NE(got->find(reason), std::string::npos) << line << ": " << *got;
    }
}

TEST(HubLine, TheFileNamesEachBadLineByItsNumberAndTakesOneLineABoard) {
    const HubFile file = parse_hub_file("# hubs\r\n"
                                        "\r\n"
                                        "   # indented comment\n"
                                        "ABC ftps://a/ user=n\r\n"
                                        "XYZ https://b/q\n"
                                        "ABC ftps://c/ user=n\n"
                                        "DEF ftp://d/ user=m");
    ASSERT_EQ(file.hubs.size(), 2u);
    EXPECT_EQ(file.hubs[0].host, "a");
    EXPECT_EQ(file.hubs[1].bbs_id, "DEF");
    ASSERT_EQ(file.errors.size(), 2u);
    EXPECT_EQ(file.errors[0].line, 5u);
    // The first word is kept even though the line was refused, so an error can still be tied to
    // its board.
    EXPECT_EQ(file.errors[0].first_word, "XYZ");
    EXPECT_EQ(file.errors[0].reason, "user= is missing");
    EXPECT_EQ(file.errors[1].line, 6u);
    EXPECT_EQ(file.errors[1].reason, "a second hub line for ABC");
}

}  // namespace
}  // namespace norve::call
