#pragma once
// Every exit code of the program. The driver ends the program with them, for the endings of a
// run by its table (driver/run_ending.cpp); the import still names its fatal endings by them.
namespace norve::exit_code {

constexpr int done = 0;                 // a command-line run finished; Ctrl-C in a pause
constexpr int menu_left = 1;            // the sysop left the menu; a run's window did not open
constexpr int config_missing = 4;       // norve.cnf cannot be opened
constexpr int messages_dat = 4;         // MESSAGES.DAT cannot be opened
constexpr int usage = 8;                // a bad option
constexpr int export_message_file = 8;  // a message file to export cannot be opened
constexpr int reply_not_packed = 12;    // a reply packet could not be written
constexpr int gtmsgs_create = 16;       // GTMSGS cannot be made for a new MESSAGE.CTL
constexpr int marker_missing = 16;      // a message's marker line is not in its file
constexpr int control_file = 20;        // MESSAGE.CTL can be neither opened nor created
constexpr int numbers_exhausted = 24;   // an area has used message number 65535
constexpr int message_file_create = 28; // a message file can be neither opened nor created
constexpr int packet_kept = 32;         // a packet was kept (damaged, not unpacked, archived or deleted)
constexpr int run_locked = 36;          // another run holds the working directory or an area
constexpr int restore_directory = 97;   // the start directory cannot be made current again
constexpr int save_directory = 98;      // the current directory cannot be read
constexpr int control_short = 99;       // MESSAGE.CTL is shorter than one record

}  // namespace norve::exit_code
