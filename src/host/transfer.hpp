#pragma once
// File transfers to and from a remote host over libcurl: FTP (with TLS asked for by AUTH TLS,
// or implicit on ftps://), HTTPS and, when asked, plain FTP and HTTP. One session keeps one
// libcurl handle, so the transfers of one call share its connection. Certificates are checked
// against the system's store or a CA file; passive FTP; every step is bounded by the session's
// time-out (connecting, each answer of the server, and a transfer that moves nothing). Nothing
// here reports on a channel and nothing here logs: each transfer returns what happened, and
// the password is handed to libcurl only, never into a text.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/file.hpp"

namespace norve {

struct TransferSettings {
    std::string user;
    std::string password;
    std::string ca_file;        // empty: the system's store
    bool require_tls = true;    // ftp://: AUTH TLS, and a server that does not offer it refused
    long timeout_seconds = 60;  // to connect, for each answer, and for a stall in a transfer
};

enum class TransferStatus {
    done,           // the exchange took place (an HTTP answer: see response_code)
    login_refused,  // FTP: the server refused the user and password
    unreachable,    // no connection, TLS refused or failed, a certificate refused, a time-out
    not_found,      // FTP: the remote file is not there
    failed,         // the server refused the transfer, or it broke off
    local_failure,  // a local file could not be read or written, or the limit was passed
};

struct TransferResult {
    TransferStatus status = TransferStatus::done;
    long response_code = 0;   // HTTP status, or the FTP server's last reply code
    std::int64_t bytes = -1;  // bytes moved; for remote_size, the remote file's size (-1: none)
    // libcurl's words and the server's last reply line, as they came (not yet fit to show).
    std::string reason;
    bool done() const { return status == TransferStatus::done; }
};

class TransferSession {
public:
    // None when libcurl cannot make a handle.
    static std::optional<TransferSession> open(TransferSettings settings);

    TransferSession(TransferSession&&) noexcept;
    TransferSession& operator=(TransferSession&&) noexcept;
    ~TransferSession();

    // Receives url (FTP RETR, HTTP GET) into target from its position on, at most limit bytes.
    TransferResult download(const std::string& url, File& target, std::int64_t limit);
    // Stores source, read from its start, at url (FTP STOR).
    TransferResult upload(const std::string& url, File& source);
    // The size the FTP server reports for url (SIZE).
    TransferResult remote_size(const std::string& url);
    // HTTP POST of source, read from its start, or of an empty body when source is null. What
    // the server answers is read and dropped.
    TransferResult post(const std::string& url, File* source);

    // libcurl's handle and what its callbacks work on (transfer.cpp).
    struct Handle;

private:
    explicit TransferSession(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

// libcurl's global set-up, for the program's lifetime: one before any session, on the main
// thread, while no other thread runs.
class TransferLibrary {
public:
    TransferLibrary();
    ~TransferLibrary();
    TransferLibrary(const TransferLibrary&) = delete;
    TransferLibrary& operator=(const TransferLibrary&) = delete;
    bool ready() const { return ready_; }

private:
    bool ready_ = false;
};

}  // namespace norve
