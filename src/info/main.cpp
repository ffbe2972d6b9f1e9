// norve-info: the sysop's look into norve.cnf, QWK packets, GT areas and reply packets.
#include <array>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_file.hpp"
#include "console/cp437.hpp"
#include "info/commands.hpp"

namespace {

using namespace norve::info;

constexpr std::string_view usage_text =
    "usage: norve-info config [DIR]\n"
    "       norve-info packet [--json] [--lines AREAROOT] FILE.QWK\n"
    "       norve-info area [--json] [--text N] DIR\n"
    "       norve-info reply [--json] FILE.REP\n"
    "       norve-info check [--json] DIR\n"
    "       norve-info --help | --version\n";

constexpr std::string_view help_text =
    "Looks into what norve reads and writes, and changes nothing:\n"
    "  config [DIR]        what norve understands of DIR/norve.cnf (DIR: the current directory)\n"
    "  packet FILE.QWK     the board, its conferences and their messages; which conferences the\n"
    "                      norve.cnf of the current directory imports, and into which areas\n"
    "    --lines AREAROOT  only conference lines for norve.cnf, area AREAROOT/<number>\n"
    "  area DIR            a GT area's messages, the next number and the export's mark\n"
    "    --text N          message N's text as the area holds it\n"
    "  reply FILE.REP      what a reply packet holds\n"
    "  check DIR           a GT area's consistency, one finding a line\n"
    "  --json              (packet, area, reply, check) the same facts as one JSON object\n"
    "Exit status: 0 all is well, 1 trouble found, 2 a bad command line.\n";

// One row of the table main chooses from. run is called only once the options are known ones and
// the number of operands lies within the two limits, so a subcommand with a minimum of 1 may read
// operands[0] without a test.
struct Command {
    std::string_view name;
    std::span<const std::string_view> flags;
    std::span<const std::string_view> valued;
    std::size_t min_operands, max_operands;
    int (*run)(const CommandLine&, std::ostream&, std::ostream&);
};

// The rows of commands hold only spans over these arrays, so the arrays must live as long as the
// table does.
constexpr std::array<std::string_view, 1> json_flag = {"--json"};
constexpr std::array<std::string_view, 1> lines_option = {"--lines"};
constexpr std::array<std::string_view, 1> text_option = {"--text"};

// An option that is not in its row is refused by the parser: config has none, so "config --json"
// is a bad command line. A new subcommand needs a row here and its lines in both texts above.
constexpr std::array<Command, 5> commands = {{
    {"config", {}, {}, 0, 1, config_command},
    {"packet", json_flag, lines_option, 1, 1, packet_command},
    {"area", json_flag, text_option, 1, 1, area_command},
    {"reply", json_flag, {}, 1, 1, reply_command},
    {"check", json_flag, {}, 1, 1, check_command},
}};

// The usage goes to cerr, so that a script reading the output does not take it for a report.
int bad_usage() {
    std::cerr << usage_text;
    return exit_status::usage;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // --help and --version count only as the sole argument; "check --help" goes on to the parser,
    // which does not know the option, and ends in the usage text.
    if (args.size() == 1 && args[0] == "--help") {
        std::cout << usage_text << '\n' << help_text;
        return exit_status::ok;
    }
    if (args.size() == 1 && args[0] == "--version") {
        std::cout << "norve-info " << norve::cp437_to_utf8(norve::version_text) << '\n';
        return exit_status::ok;
    }
    // Must stand before the loop, which reads args[0] and takes the arguments behind it.
    if (args.empty()) return bad_usage();
    for (const Command& command : commands) {
        if (command.name != args[0]) continue;
        const std::optional<CommandLine> line =
            parse_command_line(std::span(args).subspan(1), command.flags, command.valued);
        // The parser's result is tested first, as the operand counts can be read only from a line
        // that was understood.
        if (!line || line->operands.size() < command.min_operands ||
            line->operands.size() > command.max_operands)
            return bad_usage();
        return command.run(*line, std::cout, std::cerr);
    }
    // Reached when no row bears the name given.
    return bad_usage();
}
