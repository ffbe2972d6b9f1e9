/*
 * Splits the arguments of a subcommand and readies texts for tables. parse_command_line knows only
 * the option names it is given and fills a CommandLine, from which value_of answers later. Texts
 * of the stores go through shown before column, because column counts characters by their UTF-8
 * lead bytes.
 */
#include "info/output.hpp"

#include "console/cp437.hpp"

namespace norve::info {

std::optional<std::string> CommandLine::value_of(std::string_view option) const {
    auto found = options.find(option);
    if (found == options.end()) return std::nullopt;
    return found->second;
}

std::optional<CommandLine> parse_command_line(std::span<const std::string> args,
                                              std::span<const std::string_view> flags,
                                              std::span<const std::string_view> valued) {
    auto among = [](std::span<const std::string_view> names, std::string_view arg) {
        for (std::string_view name : names)
            if (name == arg) return true;
        return false;
    };
    CommandLine line;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An empty argument and a lone "-" are operands.
        if (arg.size() < 2 || arg[0] != '-') {
            line.operands.push_back(arg);
        } else if (among(flags, arg)) {
            line.options[arg] = "";
        } else if (among(valued, arg) && i + 1 < args.size()) {
            // The next argument is taken whatever it looks like: "--text --json" gives --text the
            // value "--json". An option given twice keeps its last value.
            line.options[arg] = args[++i];
        } else {
            return std::nullopt;
        }
    }
    return line;
}

std::string shown(std::string_view cp437) {
    while (!cp437.empty() && cp437.back() == ' ') cp437.remove_suffix(1);
    return cp437_to_utf8(cp437);
}

std::string column(std::string_view utf8, std::size_t width) {
    std::string out;
    std::size_t columns = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t length = 1;
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead >= 0xF0) length = 4;
        else if (lead >= 0xE0) length = 3;
        else if (lead >= 0xC0) length = 2;
        // Tested before a character is appended, so none is cut in half and columns cannot exceed
        // width, which keeps the subtraction below from wrapping. "Größe" at width 3 gives "Grö",
        // four bytes.
        if (columns == width) break;
        out.append(utf8.substr(i, length));
        ++columns;
        i += length;
    }
    out.append(width - columns, ' ');
    return out;
}

}  // namespace norve::info
