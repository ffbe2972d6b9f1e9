#pragma once
// norve-call.cnf: one line per board whose hub is called, "<BBS id> <URL> [option=value ...]".
// Blank lines and lines beginning with "#" are passed over. URLs: ftp://host[:port][/dir/]
// (TLS asked for with AUTH TLS), ftps://host[:port][/dir/] (TLS from the start),
// https://host[:port]/path (a web handler) and, with tls=none, http://. Options: user=
// (required), password-file=, ca-file=, tls=required|none, timeout=SECONDS, name= (the hub's
// name for the packets). A password never stands in the file: a URL with a user or a password in
// it is refused.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace norve::call {

enum class HubScheme { ftp, ftps, https, http };

struct HubLine {
    std::string bbs_id;
    HubScheme scheme = HubScheme::ftps;
    std::string host;       // as the URL writes it, an IPv6 address in brackets
    std::string authority;  // host[:port]
    std::string path;       // FTP: "/" or "/dir/.../"; HTTPS: the handler's path and query
    std::string user;
    std::string password_file;  // empty: ~/.netrc
    std::string ca_file;        // empty: the system's store
    bool require_tls = true;
    long timeout_seconds = 60;
    std::string name;  // <name>.QWK and <name>.REP at the hub; the BBS id unless given

    bool is_ftp() const { return scheme == HubScheme::ftp || scheme == HubScheme::ftps; }
    // The URL as it is called, and (FTP) the URL of one of the hub's files.
    std::string url() const;
    std::string file_url(std::string_view extension) const;
    // HTTPS: the URL that confirms a packet of that length as received.
    std::string receipt_url(long long length) const;
    // The host as a netrc names it (no brackets).
    std::string netrc_host() const;
};

// A line of the file that is not a hub line: its number, its first word and why.
struct HubLineError {
    unsigned line = 0;
    std::string first_word;
    std::string reason;
};

struct HubFile {
    std::vector<HubLine> hubs;  // in the file's order, one per board
    std::vector<HubLineError> errors;
};

// Splits one line (without its line end); the reason when it is no hub line.
std::variant<HubLine, std::string> parse_hub_line(std::string_view text);
// Every line of the file's text; a second line for a board is an error.
HubFile parse_hub_file(std::string_view text);

}  // namespace norve::call
