#pragma once
// CONTROL.DAT of a QWK packet: line 1 the board's name, line 5 "serial,BBS id", line 11 the
// number of conferences less one, then a number line and a name line per conference. CR LF or
// LF line ends; a 0x1A byte ends the file. Texts stay as the file holds them (code page 437).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norve {

struct ControlDat {
    struct Conference {
        std::uint16_t number = 0;
        std::string name;
    };
    std::string board_name;
    std::string board_id;
    std::vector<Conference> conferences;
    // What does not fit: no count of conferences, fewer conferences than it claims, a number
    // that is none or lies outside 0 to 65535 (that conference is left out).
    std::vector<std::string> trouble;
};

ControlDat read_control_dat(std::string_view text);

}  // namespace norve
