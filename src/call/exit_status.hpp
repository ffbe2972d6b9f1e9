#pragma once
// The exit codes of norve-call. With several boards the program ends with the first failing
// board's code; 36 and 4 end it before any board is called.
namespace norve::call::exit_status {

constexpr int done = 0;               // every call done (no new mail, a packet left waiting included)
constexpr int usage = 2;              // a bad command line; a board without a good hub line; no password to be had
constexpr int config_missing = 4;     // norve.cnf cannot be opened, as for norve
constexpr int locked = 36;            // the working directory's lock is held or cannot be taken
constexpr int login_refused = 40;     // the hub refused the user and password
constexpr int unreachable = 44;       // connection, TLS, certificate or time-out
constexpr int upload_failed = 48;     // the reply packet was not taken (it stays for the next call)
constexpr int download_failed = 52;   // no packet came whole (nothing placed)

}  // namespace norve::call::exit_status
