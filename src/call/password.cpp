/*
 * Finds the password for one hub line. find_password reads the line's password-file when it names
 * one and otherwise the netrc in the home directory, which netrc_password searches through the
 * entries that netrc_entries builds from netrc_words. The result carries either a password or a
 * problem to show. A password-file that fails ends the lookup: the netrc is not tried after it.
 */
#include "call/password.hpp"

#include <cstdio>
#include <vector>

#include "host/fs.hpp"
#include "host/private_file.hpp"

namespace norve::call {
namespace {

constexpr std::size_t longest_secret_file = 256 * 1024;

// A netrc's words: blank-separated, or in double quotes with backslash escapes; each with the
// offset just past it.
struct NetrcWord {
    std::string text;
    // Leads from a word back into the raw text, where the empty line that ends a macro can still
    // be seen.
    std::size_t end = 0;
};

std::vector<NetrcWord> netrc_words(std::string_view text) {
    std::vector<NetrcWord> words;
    std::size_t i = 0;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (i < text.size()) {
        if (blank(text[i])) {
            ++i;
            continue;
        }
        std::string word;
        if (text[i] == '"') {
            // A backslash is dropped and the next character taken as it is, so "a\"b" gives a"b,
            // and a blank may stand inside the quotes. A quote opens a quoted word only as its
            // first character.
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\' && i + 1 < text.size()) ++i;
                word += text[i];
            }
            // Steps over the closing quote. If that is missing, i ends one past the size, which
            // stops the loop.
            ++i;
        } else {
            while (i < text.size() && !blank(text[i])) word += text[i++];
        }
        words.push_back({std::move(word), i});
    }
    return words;
}

bool same_host(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

struct NetrcEntry {
    bool is_default = false;
    std::string machine, login;
    // Kept apart from an empty password: an entry without one is passed over in the search.
    std::optional<std::string> password;
};

std::vector<NetrcEntry> netrc_entries(std::string_view text) {
    std::vector<NetrcEntry> entries;
    const std::vector<NetrcWord> words = netrc_words(text);
    std::size_t skip_to = 0;  // the end of a macro: its words are no entries
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i].end <= skip_to) continue;
        const std::string& word = words[i].text;
        // Guards each ++i below: a keyword that needs a value but is the last word is ignored.
        // Taking the value together with its keyword also keeps a password that reads "machine"
        // from starting a new entry.
        const bool has_value = i + 1 < words.size();
        if (word == "machine" && has_value) {
            entries.push_back({false, words[++i].text, {}, {}});
        } else if (word == "default") {
            entries.push_back({true, {}, {}, {}});
        } else if (word == "macdef") {
            // A macro runs from the line after its name to the next empty line.
            const std::size_t end = text.find("\n\n", has_value ? words[i + 1].end : words[i].end);
            // Without an empty line the macro takes the rest of the text. The search started after
            // the macro's name, so the name is skipped as well.
            skip_to = end == std::string_view::npos ? text.size() : end;
        } else if (!entries.empty() && has_value && word == "login") {
            entries.back().login = words[++i].text;
        } else if (!entries.empty() && has_value && word == "password") {
            entries.back().password = words[++i].text;
        } else if (has_value && word == "account") {
            ++i;
        }
    }
    return entries;
}

std::string refusal(const std::string& path, const PrivateFileRead& read) {
    char mode[8];
    // Octal, as chmod takes it: 0644, for instance.
    std::snprintf(mode, sizeof mode, "%04o", read.mode);
    switch (read.status) {
    case PrivateFileStatus::ok: break;
    case PrivateFileStatus::missing: return path + " does not exist";
    case PrivateFileStatus::unreadable: return path + " cannot be read";
    case PrivateFileStatus::not_a_file: return path + " is not an ordinary file: not read";
    case PrivateFileStatus::not_owned: return path + " belongs to another user: not read";
    case PrivateFileStatus::open_to_others:
        return path + " may be read by others (mode " + mode + "): not read; chmod 600 it";
    case PrivateFileStatus::too_large: return path + " is too long for a password file: not read";
    }
    return {};
}

}  // namespace

std::optional<std::string> netrc_password(std::string_view netrc, std::string_view host, std::string_view user) {
    const std::vector<NetrcEntry> entries = netrc_entries(netrc);
    // Two passes, so that a "default" standing ahead of a matching machine does not win over it.
    for (const bool fallback : {false, true}) {
        for (const NetrcEntry& entry : entries) {
            if (entry.is_default != fallback || !entry.password) continue;
            if (!fallback && !same_host(entry.machine, host)) continue;
            // An entry without a login fits any user; one with another login is passed over, and a
            // later entry for the same host may still match.
            if (!entry.login.empty() && entry.login != user) continue;
            return entry.password;
        }
    }
    return std::nullopt;
}

PasswordLookup find_password(const HubLine& hub) {
    PasswordLookup lookup;
    if (!hub.password_file.empty()) {
        const PrivateFileRead read = read_private_file(hub.password_file, longest_secret_file);
        if (read.status != PrivateFileStatus::ok) {
            lookup.problem = "password-file " + refusal(hub.password_file, read);
            return lookup;
        }
        std::string_view text = read.text;
        // Only the first line counts, and blanks in it are kept: "my secret\r\n" gives "my
        // secret".
        text = text.substr(0, text.find('\n'));
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        if (text.empty()) lookup.problem = "password-file " + hub.password_file + " holds no password";
        else lookup.password = std::string(text);
        return lookup;
    }
    const std::string netrc = join_path(home_directory(), ".netrc");
    const PrivateFileRead read = read_private_file(netrc, longest_secret_file);
    if (read.status != PrivateFileStatus::ok) {
        lookup.problem = read.status == PrivateFileStatus::missing
                             ? "no password-file= on the hub line and no " + netrc
                             : refusal(netrc, read);
        return lookup;
    }
    // hub.host holds an IPv6 address as "[::1]", while the netrc is searched for "::1"; the port
    // is part of neither.
    lookup.password = netrc_password(read.text, hub.netrc_host(), hub.user);
    if (!lookup.password)
        lookup.problem = "no entry in " + netrc + " for machine " + hub.netrc_host() + " login " + hub.user;
    return lookup;
}

}  // namespace norve::call
