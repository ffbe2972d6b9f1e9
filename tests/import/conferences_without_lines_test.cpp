// Mail of conferences that norve.cnf has no line for is named after the board's lines, with
// its count and its name, and the import of the others stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qwk_writer.hpp"
#include "support/run_binary.hpp"
#include "support/temp_dir.hpp"

namespace norve::test {
namespace {

namespace fs = std::filesystem;

qwk::Message message(std::uint16_t conference, char status = ' ') {
    qwk::Message m;
    m.conference = conference;
    m.status = status;
    m.text = "Text for " + std::to_string(conference) + ".\n";
    return m;
}

// Board ABC's packet: 1 and 4001 have lines; 7, 300 (a vote besides) and 65535 have none, 12
// holds votes alone, 20 is listed without mail; board XYZ's conference 5 has no line either.
// With `all`, the packet holds the conferences without lines too.
void write_board(bool all) {
    fs::remove_all("run");
    fs::create_directories("run/qwk");
    fs::create_directories("run/rep");
    fs::create_directories("run/area1");
    fs::create_directories("run/area4001");
    fs::create_directories("run/xyz1");
    write_file("run/norve.cnf", "qwk\r\nrep\r\nx\r\nx\r\nTest Board\r\n"
                                "ABC 1 x area1\r\nABC 4001 x area4001\r\nXYZ 1 x xyz1\r\n");
    qwk::PacketWriter abc("ABC", "run");
    abc.add_conference(7, "Seven \x01Seas");
    abc.add_conference(300, "Polls");
    abc.add_conference(20, "Quiet");
    std::vector<qwk::Message> messages = {message(1), message(4001), message(1)};
    if (all)
        for (qwk::Message m : {message(7), message(300), message(7), message(12, 'V'), message(300, 'V'),
                               message(7), message(65535)})
            messages.push_back(m);
    for (const qwk::Message& m : messages) abc.add_message(m);
    abc.write("run/qwk/ABC.QWK");
    qwk::PacketWriter xyz("XYZ", "run");
    xyz.add_message(message(1));
    if (all) xyz.add_message(message(5));
    xyz.write("run/qwk/XYZ.QWK");
}

struct ImportSeen {
    RunResult result;
    std::string log;
    std::vector<std::string> areas;  // MESSAGE.CTL and the message file of each area
};

ImportSeen import_board(bool all) {
    write_board(all);
    ImportSeen run;
    run.result = run_norve({"-i"}, [] { fs::current_path("run"); });
    run.log = read_file("run/norve.log");
    for (const char* area : {"run/area1", "run/area4001", "run/xyz1"}) {
        run.areas.push_back(read_file(fs::path(area) / "MESSAGE.CTL"));
        run.areas.push_back(read_file(fs::path(area) / "GTMSGS/00001.MES"));
    }
    return run;
}

TEST(ConferencesWithoutLines, EachIsNamedWithItsCountAfterTheBoardsLines) {
    TempDir dir;
    const ImportSeen plain = import_board(false);
    const ImportSeen run = import_board(true);
    ASSERT_EQ(run.result.exit_code, 0) << run.result.output;
    const std::string abc_lines =
        "\n1 Messages Imported into GT\n"
        "3 Messages in Conference 7 (Seven ?Seas) have no line in NORVE.CNF\n"
        "1 Messages in Conference 300 (Polls) have no line in NORVE.CNF\n"
        "1 Messages in Conference 65535 (Conference 65535) have no line in NORVE.CNF\n";
    const std::string xyz_lines =
        "\n1 Messages Imported into GT\n"
        "1 Messages in Conference 5 (Conference 5) have no line in NORVE.CNF\n";
    const std::size_t abc = run.result.output.find(abc_lines);
    const std::size_t xyz_board = run.result.output.find("Processing New BBS XYZ");
    const std::size_t xyz = run.result.output.find(xyz_lines);
    EXPECT_NE(abc, std::string::npos) << run.result.output;
    EXPECT_LT(abc, xyz_board) << run.result.output;
    EXPECT_NE(xyz, std::string::npos) << run.result.output;
    EXPECT_LT(xyz_board, xyz) << run.result.output;
    // Votes alone, and a conference without mail, are no mail going unseen.
    EXPECT_EQ(run.result.output.find("Conference 12 "), std::string::npos) << run.result.output;
    EXPECT_EQ(run.result.output.find("Conference 20 "), std::string::npos) << run.result.output;
    // The same lines in the log, with its line ends.
    auto in_log = [](std::string text) {
        for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.insert(at, "\r");
        return text;
    };
    EXPECT_NE(run.log.find(in_log(abc_lines)), std::string::npos) << run.log;
    EXPECT_NE(run.log.find(in_log(xyz_lines)), std::string::npos) << run.log;

    // Nothing else changes: the output of a packet without those conferences, but for the
    // lines that name them, and the areas byte for byte.
    std::string expected = plain.result.output;
    for (const auto& [after, lines] : {std::pair{std::string("Processing New BBS XYZ"), abc_lines},
                                       std::pair{std::string("QWK to GT Process Completed"), xyz_lines}}) {
        const std::size_t at = expected.find(after);
        ASSERT_NE(at, std::string::npos) << expected;
        expected.insert(at - 1, lines.substr(lines.find("GT\n") + 3));
    }
    const auto dated = [](std::string text) { return text.substr(text.find('\n')); };
    EXPECT_EQ(dated(run.result.output), dated(expected));
    EXPECT_EQ(run.areas, plain.areas);
}

}  // namespace
}  // namespace norve::test
