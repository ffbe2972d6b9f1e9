/*
 * Turns the text of the hub file into checked HubLine values and error records, and builds the
 * URLs a call uses. parse_hub_file cuts the text into lines and hands those with content to
 * parse_hub_line, which splits a line into words and lets read_url and then read_option fill one
 * HubLine. The first reason found ends that line, while the lines after it are still read. Rules
 * that join several fields are checked last, since options may stand in any order.
 */
#include "call/hub_line.hpp"

#include <array>
#include <charconv>
#include <optional>

namespace norve::call {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The words are views into text, so they hold only as long as the caller's buffer does. Trailing
// blanks give no empty word: "a b " yields "a" and "b".
std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_blank(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !is_blank(text[i])) ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

// Only a is folded, and only its ASCII letters, so b must already be lower case: "FTP" equals
// "ftp", but nothing equals a b of "FTP".
bool lower_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A name that goes into a file name here and at the hub: letters, digits, "-" and "_".
bool is_packet_name(std::string_view name, std::size_t longest) {
    if (name.empty() || name.size() > longest) return false;
    for (char c : name)
        if (!is_alnum(c) && c != '-' && c != '_') return false;
    return true;
}

// The whole text has to be the number: "60s" leaves end before the "s" and fails, as do an empty
// text, a leading "+" and a value too big for long.
std::optional<long> whole_number(std::string_view text, long lowest, long highest) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

bool is_host(std::string_view host) {
    // In brackets stands an IPv6 address; only its characters are checked, not its form. "[]" is
    // too short for this branch and fails below at the bracket.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        for (char c : host.substr(1, host.size() - 2))
            if (!is_alnum(c) && c != ':' && c != '.') return false;
        return true;
    }
    if (host.empty() || host.size() > 253) return false;
    for (char c : host)
        if (!is_alnum(c) && c != '.' && c != '-') return false;
    return true;
}

// Fills scheme, host, authority and path from the URL; the reason when it cannot.
std::optional<std::string> read_url(std::string_view url, HubLine& hub) {
    const std::size_t colon = url.find("://");
    if (colon == std::string_view::npos) return "the second word must be a URL (ftp://, ftps://, https://)";
    const std::string_view scheme = url.substr(0, colon);
    if (lower_equal(scheme, "ftp")) hub.scheme = HubScheme::ftp;
    else if (lower_equal(scheme, "ftps")) hub.scheme = HubScheme::ftps;
    else if (lower_equal(scheme, "https")) hub.scheme = HubScheme::https;
    else if (lower_equal(scheme, "http")) hub.scheme = HubScheme::http;
    else return "the URL must begin with ftp://, ftps:// or https://";
    const std::string_view rest = url.substr(colon + 3);
    // Without a slash, find gives npos: the authority is then all of rest and the path becomes
    // "/", so path is never empty and path.back() below has a byte to read.
    const std::size_t slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    const std::string_view path = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
    // Tested before the port, or "ann:pw@host" would be taken for a host "ann" with a bad port.
    if (authority.find('@') != std::string_view::npos)
        return "the URL holds a user or a password: give user= on the line and the password in ~/.netrc "
               "or a password-file";
    std::string_view host = authority;
    // The last colon starts a port unless a "]" follows it: in "[::1]" it belongs to the address,
    // in "[::1]:2121" it parts host "[::1]" from port 2121.
    const std::size_t port_colon = authority.rfind(':');
    if (port_colon != std::string_view::npos && authority.find(']', port_colon) == std::string_view::npos) {
        host = authority.substr(0, port_colon);
        // The port is only checked here; it travels on inside authority, from which url() is
        // built. "host:" is refused, since an empty port is no number.
        if (!whole_number(authority.substr(port_colon + 1), 1, 65535)) return "the URL's port must be 1 to 65535";
    }
    if (!is_host(host)) return "the URL names no host, or one that is not a host name or address";
    for (char c : path)
        if (c == '#' || (hub.is_ftp() && (c == '?' || c == ';'))) return "the URL's path holds a '#', '?' or ';'";
    // file_url joins the packet's name straight to the path, so "/out" would give "/outBOARD.QWK"
    // in place of "/out/BOARD.QWK".
    if (hub.is_ftp() && path.back() != '/') return "an ftp:// or ftps:// URL names a directory: end it with '/'";
    hub.host = host;
    hub.authority = authority;
    hub.path = path;
    return std::nullopt;
}

// An option's index here is also its case in read_option's switch and its slot in given, so a
// change of order or length must be made in all three.
constexpr std::array<std::string_view, 6> option_names = {"user", "password-file", "ca-file",
                                                          "tls", "timeout", "name"};

// A word that is no option is named by its place, never shown: it may be a password put there.
std::optional<std::string> read_option(std::string_view word, std::size_t place, HubLine& hub,
                                       std::array<bool, 6>& given) {
    const std::size_t equals = word.find('=');
    const std::string_view key = word.substr(0, equals);
    // Only a key of letters and "-" passes as named, because messages below repeat the key;
    // anything else is reported by its position, the third word as word 3.
    bool named = equals != std::string_view::npos && !key.empty();
    for (char c : key) named = named && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-');
    if (!named) return "word " + std::to_string(place + 1) + " is not an option=value";
    const std::string_view value = word.substr(equals + 1);
    std::size_t which = 0;
    while (which < option_names.size() && option_names[which] != key) ++which;
    if (key == "password" || key == "pass")
        return "a password does not stand in norve-call.cnf: put it in ~/.netrc or a password-file";
    if (which == option_names.size()) return "unknown option \"" + std::string(key) + "\"";
    if (given[which]) return "option " + std::string(key) + "= given twice";
    given[which] = true;
    if (value.empty()) return "option " + std::string(key) + "= has no value";
    switch (which) {
    case 0: hub.user = value; break;
    case 1: hub.password_file = value; break;
    case 2: hub.ca_file = value; break;
    case 3:
        if (value == "required") hub.require_tls = true;
        else if (value == "none") hub.require_tls = false;
        else return "tls= takes required or none";
        break;
    case 4:
        if (std::optional<long> seconds = whole_number(value, 1, 86400)) hub.timeout_seconds = *seconds;
        else return "timeout= takes whole seconds, 1 to 86400";
        break;
    case 5:
        if (!is_packet_name(value, 32)) return "name= takes 1 to 32 letters, digits, '-' or '_'";
        hub.name = value;
        break;
    }
    return std::nullopt;
}

bool passed_over(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_blank(text[i])) ++i;
    return i == text.size() || text[i] == '#';
}

}  // namespace

std::variant<HubLine, std::string> parse_hub_line(std::string_view text) {
    for (char c : text) {
        // Where char is signed, a byte of 0x80 or more would be negative and count as below 0x20;
        // as unsigned it passes. The tab is let through because it separates words.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7F) return std::string("the line holds a control byte");
    }
    const std::vector<std::string_view> words = words_of(text);
    if (words.size() < 2) return std::string("a hub line needs a BBS id and a URL");
    HubLine hub;
    if (!is_packet_name(words[0], 9)) return std::string("the BBS id must be 1 to 9 letters, digits, '-' or '_'");
    hub.bbs_id = words[0];
    if (std::optional<std::string> reason = read_url(words[1], hub)) return *reason;
    std::array<bool, 6> given{};
    for (std::size_t i = 2; i < words.size(); ++i)
        if (std::optional<std::string> reason = read_option(words[i], i, hub, given)) return *reason;
    if (hub.user.empty()) return std::string("user= is missing");
    if (hub.scheme == HubScheme::http && hub.require_tls)
        return std::string("http:// sends the password in the clear: use https://, or say tls=none");
    if ((hub.scheme == HubScheme::ftps || hub.scheme == HubScheme::https) && !hub.require_tls)
        return std::string("tls=none goes only with ftp:// or http://");
    if (hub.name.empty()) hub.name = hub.bbs_id;
    return hub;
}

HubFile parse_hub_file(std::string_view text) {
    HubFile file;
    unsigned number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (passed_over(line)) continue;
        std::variant<HubLine, std::string> parsed = parse_hub_line(line);
        const std::vector<std::string_view> words = words_of(line);
        // Kept even for a refused line, so the caller can tell which board the error concerns.
        const std::string first_word(words.empty() ? std::string_view() : words[0]);
        if (auto* reason = std::get_if<std::string>(&parsed)) {
            file.errors.push_back({number, first_word, std::move(*reason)});
            continue;
        }
        HubLine& hub = std::get<HubLine>(parsed);
        bool twice = false;
        // Only good lines are compared, so after a refused line a later good one for the same
        // board is still taken; of two good ones the first stays.
        for (const HubLine& earlier : file.hubs) twice = twice || earlier.bbs_id == hub.bbs_id;
        if (twice) file.errors.push_back({number, first_word, "a second hub line for " + hub.bbs_id});
        else file.hubs.push_back(std::move(hub));
    }
    return file;
}

std::string HubLine::url() const {
    // In the order of HubScheme's values, which index it.
    static constexpr std::array<std::string_view, 4> schemes = {"ftp://", "ftps://", "https://", "http://"};
    return std::string(schemes[static_cast<std::size_t>(scheme)]) + authority + path;
}

std::string HubLine::file_url(std::string_view extension) const { return url() + name + std::string(extension); }

// A path that already has a query gets "&": "/qwk" becomes "/qwk?received=1234" and "/qwk?b=1"
// becomes "/qwk?b=1&received=1234".
std::string HubLine::receipt_url(long long length) const {
    return url() + (path.find('?') == std::string::npos ? "?" : "&") + "received=" + std::to_string(length);
}

std::string HubLine::netrc_host() const {
    if (host.size() > 2 && host.front() == '[') return host.substr(1, host.size() - 2);
    return host;
}

}  // namespace norve::call
