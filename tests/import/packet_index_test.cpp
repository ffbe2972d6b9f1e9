// The index of a packet gives every conference line the messages, in the order and with the
// ending, that a scan of the whole MESSAGES.DAT for that line gives, whatever the index holds.
#include "import/packet_index.hpp"

#include <gtest/gtest.h>


#include <optional>
#include <random>
#include <string>
#include <vector>

#include "stores/qwk_header.hpp"
#include "support/temp_dir.hpp"

namespace norve {
namespace {

// The scan of one conference as the import's rules give it, read straight from the bytes.
std::vector<std::uint32_t> plain_scan(const std::string& dat, std::uint8_t conference) {
    std::vector<std::uint32_t> converted;
    auto blocks = static_cast<std::uint32_t>(dat.size() / block_size);
    std::uint32_t at = 1;
    while (at < blocks) {
        QwkHeader header{};
        std::copy_n(dat.begin() + at * block_size, block_size, header.begin());
        std::int16_t count = parse_block_count(header);
        if (count == 0) break;
        if (conference_of(header) != conference) {
            if (count < 0) break;
            at += static_cast<std::uint32_t>(count);
            continue;
        }
        converted.push_back(at);
        // The file ending inside the text blocks ends the scan.
        if (count > 0 && static_cast<std::size_t>(at + count) * block_size > dat.size()) break;
        at += count > 0 ? static_cast<std::uint32_t>(count) : 1;
    }
    return converted;
}

std::string random_dat(std::mt19937& random) {
    static const char* const counts[] = {"1", "2", "3", "1", "2", "-1", "-3", "0", "      ", "x"};
    std::string dat(block_size, ' ');
    int messages = static_cast<int>(random() % 12);
    for (int m = 0; m < messages; ++m) {
        std::string header(block_size, ' ');
        std::string count = counts[random() % (m == messages - 1 ? 10 : 7)];
        header.replace(116, count.size(), count);
        header[123] = static_cast<char>(1 + random() % 3);
        dat += header;
        long text = std::atol(count.c_str()) - 1;
        for (long t = 0; t < text; ++t) dat += std::string(block_size, 'T');
    }
    if (random() % 3 == 0 && dat.size() > block_size) dat.resize(dat.size() - random() % 200);
    return dat;
}

TEST(PacketIndex, EveryConferenceSeesWhatAScanOfTheWholeFileSees) {
    test::TempDir dir;
    std::mt19937 random(20261222);
    for (int round = 0; round < 300; ++round) {
        std::string dat = random_dat(random);
        test::write_file("MESSAGES.DAT", dat);
        std::optional<MessagesDat> mapped;
        if (Result<File> file = File::open_existing("MESSAGES.DAT", Access::read)) mapped = MessagesDat::map(*file);
        ASSERT_TRUE(mapped);
        for (std::size_t limit : {0, 1, 2, 5, 1000}) {
            PacketIndex index(*mapped, limit);
            for (std::uint8_t conference = 1; conference <= 3; ++conference) {
                std::vector<std::uint32_t> seen;
                index.scan(*mapped, conference,
                           [&](std::uint32_t block, const Block& header, std::int16_t count, std::span<const std::uint8_t> text) {
                    seen.push_back(block);
                    // The text blocks as far as the file holds them.
                    const std::size_t at = (block + 1) * block_size;
                    const std::size_t blocks = count > 1 ? static_cast<std::size_t>(count - 1) : 0;
                    EXPECT_EQ(std::string(text.begin(), text.end()), at < dat.size() ? dat.substr(at, blocks * block_size) : "");
                    EXPECT_EQ(std::string(header.begin(), header.end()), dat.substr(block * block_size, block_size));
                    return count <= 0 || static_cast<std::size_t>(block + count) * block_size <= dat.size();
                });
                ASSERT_EQ(seen, plain_scan(dat, conference)) << "round " << round << " limit " << limit
                                                              << " conference " << int(conference);
            }
        }
    }
}

// Between two messages of a conference stand others: the steps from one to the next take one
// to three bytes in the index.
TEST(PacketIndex, MessagesFarApartAreFoundAsAScanFindsThem) {
    test::TempDir dir;
    std::string dat(block_size, ' ');
    auto add = [&](char conference, int blocks) {
        std::string header(block_size, ' ');
        const std::string count = std::to_string(blocks);
        header.replace(116, count.size(), count);
        header[123] = conference;
        dat += header + std::string(static_cast<std::size_t>(blocks - 1) * block_size, 'T');
    };
    for (int between : {0, 1, 30, 60, 5000, 9000}) {
        add(1, 2);
        for (int i = 0; i < between; ++i) add(2, 2);
    }
    add(1, 1);
    test::write_file("MESSAGES.DAT", dat);
    std::optional<MessagesDat> mapped;
    if (Result<File> file = File::open_existing("MESSAGES.DAT", Access::read)) mapped = MessagesDat::map(*file);
    ASSERT_TRUE(mapped);
    PacketIndex index(*mapped);
    for (std::uint8_t conference = 1; conference <= 2; ++conference) {
        std::vector<std::uint32_t> seen;
        index.scan(*mapped, conference, [&](std::uint32_t block, const Block&, std::int16_t, std::span<const std::uint8_t>) {
            seen.push_back(block);
            return true;
        });
        EXPECT_EQ(seen, plain_scan(dat, conference)) << int(conference);
    }
}

}  // namespace
}  // namespace norve
