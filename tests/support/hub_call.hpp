#pragma once
// A working directory of norve for norve-call's tests: norve.cnf (packets in qwk/, replies in
// rep/, board HUB's conference 1 in gt/area1), a home with ~/.netrc for the hub's user, a
// certificate for the hub and a packet for it to serve. Each call checks that the password
// shows neither in what norve-call printed nor in norve.log.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "qwk_writer.hpp"
#include "support/gt_area_builder.hpp"
#include "support/hub_server.hpp"
#include "support/run_binary.hpp"
#include "support/temp_dir.hpp"

namespace norve::test {

namespace fs = std::filesystem;

inline const std::string hub_user = "node";
inline const std::string hub_password = "Sx9-hub-secret";

class HubCall : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* d : {"qwk", "rep", "hub", "home"}) fs::create_directories(root() / d);
        GtAreaBuilder{root() / "gt" / "area1"};
        write_config("rep", "HUB 1 x gt/area1\n");
        write_private(root() / "home" / ".netrc",
                      "machine 127.0.0.1 login " + hub_user + " password " + hub_password + "\n");
        ASSERT_TRUE(make_test_certificate(root() / "tls")) << "openssl cannot make a certificate";
    }

    fs::path root() const { return dir_.path(); }
    std::string cert() const { return (root() / "tls" / "cert.pem").string(); }
    std::string key() const { return (root() / "tls" / "key.pem").string(); }

    static void write_private(const fs::path& path, const std::string& text) {
        write_file(path, text);
        chmod(path.c_str(), 0600);
    }

    void write_hub_lines(const std::string& lines) { write_file("norve-call.cnf", lines); }

    // A packet of board HUB, two messages in conference 1 and a stored bulletin that makes it
    // large enough to break off in the middle.
    std::string write_hub_packet(const fs::path& path) {
        qwk::PacketWriter packet("HUB", root().string());
        for (const char* subject : {"From the hub", "Second from the hub"}) {
            qwk::Message m;
            m.conference = 1;
            m.subject = subject;
            m.text = std::string("Text of ") + subject + "\n";
            packet.add_message(m);
        }
        std::vector<qwk::ZipEntry> entries = packet.entries();
        std::mt19937 random(11);
        std::string bulletin(96 * 1024, '\0');
        for (char& c : bulletin) c = static_cast<char>(random());
        entries.push_back(qwk::bytes_entry("BLT-0.1", bulletin));
        entries.back().stored = true;
        qwk::write_zip(path.string(), entries);
        return read_file(path);
    }

    // A reply packet waiting for the upload (its bytes are the hub's business).
    std::string write_reply(std::size_t size = 48 * 1024) {
        std::mt19937 random(5);
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        write_file("rep/HUB.REP", bytes);
        return bytes;
    }

    std::vector<fs::path> files_in(const fs::path& dir) const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(root() / dir)) files.push_back(entry.path().filename());
        return files;
    }

    std::vector<fs::path> sent_replies() const {
        return fs::exists(root() / "rep" / "sent") ? files_in("rep/sent") : std::vector<fs::path>{};
    }

    RunResult call(const std::vector<std::string>& args = {}) {
        const std::string home = (root() / "home").string();
        RunResult result = run_program(NORVE_CALL, args, [home] { setenv("HOME", home.c_str(), 1); });
        EXPECT_EQ(result.output.find(hub_password), std::string::npos) << result.output;
        EXPECT_EQ(log().find(hub_password), std::string::npos);
        return result;
    }

    std::string log() const { return fs::exists(root() / "norve.log") ? read_file(root() / "norve.log") : ""; }

private:
    TempDir dir_;
};

}  // namespace norve::test
