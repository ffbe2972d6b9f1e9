#pragma once
// How a run ends. A run names its ending by it; the driver gives each ending its exit code and
// ends the program for it (driver/run_ending.hpp).
namespace norve {

enum class RunEnding {
    finished,              // every conference line done
    reply_kept,            // finished, but a reply packet could not be written (its reply file kept)
    packet_kept,           // finished, but a packet it should have imported was kept
    no_window,             // the run's status window could not be opened
    config_missing,        // norve.cnf cannot be opened
    message_file_missing,  // a message file that holds a message to export cannot be opened
    marker_missing,        // a message's marker line is not in its message file
    control_file,          // an area's MESSAGE.CTL can be neither opened nor created
    gtmsgs_create,         // GTMSGS cannot be made for a new MESSAGE.CTL
    control_short,         // an existing MESSAGE.CTL is shorter than one record
    locked,                // another run holds the working directory, an area or the reply
                           // packet; or the lock of the directory or an area cannot be taken
};

}  // namespace norve
