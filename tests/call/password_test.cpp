// Where a hub's password comes from: ~/.netrc or a password-file, and only from a file that
// belongs to the user and that nobody else may read.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "call/password.hpp"
#include "support/temp_dir.hpp"

namespace norve::call {
namespace {

namespace fs = std::filesystem;

TEST(Netrc, FindsTheEntryOfTheHostAndUser) {
    // The first HUB.example entry has the right host but another login, so the search must go on
    // to the next one. That entry is spread over three lines and its quoted password holds a space
    // and an escaped quote. The macro runs up to the empty line, and mac.example shows that
    // entries behind it are found again.
    const std::string netrc =
        "machine other.example login node password wrong\n"
        "machine HUB.example login someone password not-ours\n"
        "machine hub.example\n  login node\n  password \"two words\\\"q\"\n"
        "macdef init\nmachine hub.example login node password in-a-macro\n\n"
        "machine mac.example login node password after-the-macro\n"
        "default login node password from-default\n";
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"hub.example", "two words\"q"},
        {"HUB.EXAMPLE", "two words\"q"},
        {"mac.example", "after-the-macro"},
        {"elsewhere", "from-default"},
    };
    // Host names match without regard to case, and a host with no entry of its own falls back to
    // default.
    for (const auto& [host, password] : cases) EXPECT_EQ(netrc_password(netrc, host, "node"), password) << host;
    EXPECT_EQ(netrc_password("machine h password p\n", "h", "anyone"), "p");  // no login: any user
    // The host matches but the login does not, and there is no default entry to fall back on.
    EXPECT_EQ(netrc_password("machine h login a password p\n", "h", "b"), std::nullopt);
    // The entry matches but holds no password, which gives no result rather than an empty
    // password.
    EXPECT_EQ(netrc_password("machine h login a\n", "h", "a"), std::nullopt);
    EXPECT_EQ(netrc_password("", "h", "a"), std::nullopt);
    // The keyword has no name after it and must not be taken for the host name itself.
    EXPECT_EQ(netrc_password("machine", "machine", "a"), std::nullopt);
}

// The tests rely on relative names landing inside dir: home/.netrc is written by its relative name
// and then found through dir.path().
class PasswordFile : public ::testing::Test {
protected:
    HubLine hub_with(const fs::path& file) {
        HubLine hub;
        hub.host = "hub.example";
        hub.user = "node";
        // An empty path leaves password_file empty, which sends the lookup on to .netrc.
        hub.password_file = file.string();
        return hub;
    }
    void write(const fs::path& path, const std::string& text, mode_t mode) {
        test::write_file(path, text);
        // The mode is set after the write, so 0400 does not get in the way of filling the file,
        // and chmod is not subject to the umask as the mode at creation is.
        chmod(path.c_str(), mode);
    }
    test::TempDir dir;
};

TEST_F(PasswordFile, TheFirstLineOfAFileOnlyTheUserMayRead) {
    // Neither the carriage return nor the second line is part of the password.
    write("pw", "s3cret\r\nsecond line\n", 0600);
    EXPECT_EQ(find_password(hub_with("pw")).password, "s3cret");
    // A file without any line end is good too, and so is one that its owner can only read.
    write("pw", "s3cret", 0400);
    EXPECT_EQ(find_password(hub_with("pw")).password, "s3cret");
}

TEST_F(PasswordFile, RefusedWithTheReason) {
    write("open", "s3cret\n", 0644);
    write("group", "s3cret\n", 0640);
    // The mode is right and the file is not of size zero, but its first line is empty and so gives
    // no password.
    write("empty", "\n", 0600);
    fs::create_directory("folder");
    // Opening a FIFO for reading normally blocks until a writer comes, so a lookup that simply
    // opened it would hang the test.
    mkfifo("fifo", 0600);  // refused, never waited on
    const std::pair<const char*, const char*> cases[] = {
        {"open", "may be read by others (mode 0644): not read"},
        {"group", "may be read by others (mode 0640): not read"},
        {"empty", "holds no password"},
        {"missing", "does not exist"},
        {"folder", "is not an ordinary file"},
        {"fifo", "is not an ordinary file"},
    };
    for (const auto& [name, reason] : cases) {
        const PasswordLookup lookup = find_password(hub_with(name));
        EXPECT_FALSE(lookup.password) << name;
        EXPECT_NE(lookup.problem.find(reason), std::string::npos) << name << ": " << lookup.problem;
    }
}

TEST_F(PasswordFile, OneOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
    write("theirs", "s3cret\n", 0600);
    // The mode stays 0600, so the owner is the only ground for refusal. Any id but root's would
    // do.
    ASSERT_EQ(chown("theirs", 65534, 65534), 0);
    const PasswordLookup lookup = find_password(hub_with("theirs"));
    EXPECT_FALSE(lookup.password);
    EXPECT_NE(lookup.problem.find("belongs to another user"), std::string::npos) << lookup.problem;
}

TEST_F(PasswordFile, WithoutOneTheNetrcOfHome) {
    fs::create_directory("home");
    // Copied into a string at once, because setenv may invalidate the pointer that getenv
    // returned.
    const std::string old_home = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", (dir.path() / "home").c_str(), 1);
    HubLine hub = hub_with("");
    PasswordLookup lookup = find_password(hub);
    // The home directory exists but has no .netrc yet, so the reason must speak of both sources.
    EXPECT_NE(lookup.problem.find("no password-file= on the hub line and no "), std::string::npos) << lookup.problem;
    write("home/.netrc", "machine hub.example login node password from-netrc\n", 0600);
    EXPECT_EQ(find_password(hub).password, "from-netrc");
    // The host has an entry but not for this login, and the file has no default, so the reason
    // must name the file, the host and the login.
    hub.user = "other";
    lookup = find_password(hub);
    EXPECT_NE(lookup.problem.find("no entry in " + (dir.path() / "home" / ".netrc").string() +
                                  " for machine hub.example login other"),
              std::string::npos) << lookup.problem;
    // HOME belongs to the whole process and outlives the test. The checks above are EXPECT, which
    // do not return on failure, so this line is still reached.
    setenv("HOME", old_home.c_str(), 1);
}

}  // namespace
}  // namespace norve::call
