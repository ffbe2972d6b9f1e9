#pragma once
// What the export handed to a board, read back by subject: the messages of a reply file, and
// those of the board's reply packet and of a reply file kept for the next export together.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "export/reply_expect.hpp"
#include "support/temp_dir.hpp"

namespace norve::test {

// Adds the subjects of the messages in a reply file (trailing blanks taken off), checking its
// blocks.
inline void add_reply_subjects(const std::string& reply, std::multiset<std::string>& subjects) {
    EXPECT_EQ(reply.size() % 128, 0u);
    for (std::size_t at = 128; at + 128 <= reply.size();) {
        std::string header = reply.substr(at, 128);
        unsigned count = static_cast<unsigned>(std::stoul(header.substr(116, 6)));
        EXPECT_GE(count, 2u);
        std::string subject = header.substr(71, 25);
        subjects.insert(subject.substr(0, subject.find_last_not_of(' ') + 1));
        at += count * 128;
        EXPECT_LE(at, reply.size()) << "a header's block count runs past the file";
    }
}

// The subjects of the messages of a board (ABC unless named) handed over, as many times as
// they stand there: in the reply packet rep, and in the reply file <id>.MSG kept in the working
// directory wd.
inline std::multiset<std::string> exported_subjects(const std::filesystem::path& wd, const std::filesystem::path& rep,
                                                    const std::string& board = "ABC") {
    std::multiset<std::string> subjects;
    const std::string reply = board + ".MSG";
    if (std::filesystem::exists(rep)) add_reply_subjects(reply_in_packet(rep.string(), reply), subjects);
    if (std::filesystem::exists(wd / reply)) add_reply_subjects(read_file(wd / reply), subjects);
    return subjects;
}

}  // namespace norve::test
