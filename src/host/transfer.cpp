/*
 * Moves files over one libcurl handle that a session keeps and reuses. Each transfer calls
 * prepare, which clears what the one before left, sets its own options and, unless its source
 * cannot be read, runs perform, which turns libcurl's code and the callbacks' flags into a
 * TransferResult. The callbacks reach the Handle through their user pointer and note in
 * local_error or stalled why they broke a transfer off. Calls on one session share this state and
 * must not overlap.
 */
#include "host/transfer.hpp"

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <span>
#include <string_view>
#include <utility>

namespace norve {

// Held by pointer, so that its address stays the same when the session is moved: libcurl keeps
// pointers to it and to its error buffer.
struct TransferSession::Handle {
    CURL* curl = nullptr;
    curl_slist* post_headers = nullptr;
    TransferSettings settings;
    std::array<char, CURL_ERROR_SIZE> error{};
    std::string last_reply;

    // What the callbacks of the transfer under way read from or write to.
    File* file = nullptr;
    // The most a download may write, or the full size of the source being sent.
    std::int64_t limit = 0;
    std::int64_t moved = 0;
    bool local_error = false;
    // The stall watch: when the bytes moved last changed.
    curl_off_t progress = -1;
    // Set by the first progress call, since progress starts at -1 and no byte count equals that.
    std::chrono::steady_clock::time_point progress_at;
    bool stalled = false;

    ~Handle() {
        if (curl != nullptr) curl_easy_cleanup(curl);
        // Freed after the handle, because libcurl uses the header list without copying it.
        curl_slist_free_all(post_headers);
    }
};

namespace {

using Handle = TransferSession::Handle;

// The server's reply lines (FTP) and status line (HTTP) as they arrive: the last one says why a
// transfer was refused. Header lines of HTTP are passed over.
size_t on_reply_line(char* data, size_t size, size_t count, void* user) {
    auto* handle = static_cast<Handle*>(user);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // An FTP reply such as "550 No such file" starts with a digit; a header such as
    // "Content-Length: 5" matches neither form.
    const bool reply = !line.empty() && ((line[0] >= '0' && line[0] <= '9') || line.starts_with("HTTP/"));
    if (reply) handle->last_reply.assign(line.substr(0, 200));
    // Any other count would make libcurl break the transfer off.
    return size * count;
}

// libcurl asks about once a second, moving or not: a transfer that moved no byte for the
// time-out is given up on. (libcurl's own low-speed check averages over several seconds, and so
// would let a stall run past the time-out.)
int watch_for_stall(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto* handle = static_cast<Handle*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (received + sent != handle->progress) {
        handle->progress = received + sent;
        handle->progress_at = now;
        return 0;
    }
    // With a time-out of 60, a count that last changed at second 10 ends the transfer at the first
    // call from second 70 on.
    if (now - handle->progress_at < std::chrono::seconds(handle->settings.timeout_seconds)) return 0;
    handle->stalled = true;
    // A nonzero return aborts the transfer. The code libcurl then gives would map to failed, so
    // perform looks at stalled first.
    return 1;
}

// Stands in for libcurl's default, which writes a body to standard output.
size_t drop_body(char*, size_t size, size_t count, void*) { return size * count; }

size_t write_to_file(char* data, size_t size, size_t count, void* user) {
    auto* handle = static_cast<Handle*>(user);
    const size_t n = size * count;
    // Checked before writing, so a block that would pass the limit is left out whole: with limit
    // 1000 and 900 moved, a block of 200 writes nothing.
    if (handle->moved + static_cast<std::int64_t>(n) > handle->limit) {
        handle->local_error = true;
        return 0;
    }
    const std::size_t written = handle->file->write(std::span(reinterpret_cast<const std::uint8_t*>(data), n));
    handle->moved += static_cast<std::int64_t>(written);
    if (written != n) handle->local_error = true;
    return written;
}

size_t read_from_file(char* data, size_t size, size_t count, void* user) {
    auto* handle = static_cast<Handle*>(user);
    const std::size_t got = handle->file->read(std::span(reinterpret_cast<std::uint8_t*>(data), size * count));
    // A return of 0 tells libcurl that the data is complete, so a source that ends at 700 of 1000
    // bytes must abort instead. An empty source, with limit 0, ends normally.
    if (got == 0 && handle->moved < handle->limit) {
        // The file ended before its size said, or cannot be read.
        handle->local_error = true;
        return CURL_READFUNC_ABORT;
    }
    handle->moved += static_cast<std::int64_t>(got);
    return got;
}

// The options every transfer of a session shares; libcurl's own defaults (passive FTP, peer and
// host name verified) are kept.
void prepare(Handle& h, const std::string& url) {
    // The reset drops the options but keeps open connections, which the next transfer can use
    // again.
    curl_easy_reset(h.curl);
    // libcurl does not fill the buffer for every error, so an old text could otherwise be reported
    // for this transfer.
    h.error[0] = '\0';
    h.last_reply.clear();
    h.file = nullptr;
    h.limit = 0;
    h.moved = 0;
    h.local_error = false;
    h.progress = -1;
    h.stalled = false;
    CURL* c = h.curl;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp,ftps,http,https");
    // A redirect comes back as done, with its 3xx status in response_code.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, h.error.data());
    curl_easy_setopt(c, CURLOPT_USERNAME, h.settings.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, h.settings.password.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    const long tls = h.settings.require_tls ? CURLUSESSL_ALL : CURLUSESSL_NONE;
    curl_easy_setopt(c, CURLOPT_USE_SSL, tls);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!h.settings.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, h.settings.ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, h.settings.timeout_seconds);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, h.settings.timeout_seconds);
    // libcurl calls the progress function, and with it the stall watch, only when this is off.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, watch_for_stall);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &h);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_reply_line);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &h);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, drop_body);
}

// local_error goes first, as libcurl's code would only tell that a callback stopped the transfer.
// An HTTP 404 is no libcurl error under these options and gives done.
TransferStatus status_of(CURLcode code, bool local_error) {
    if (local_error) return TransferStatus::local_failure;
    switch (code) {
    case CURLE_OK: return TransferStatus::done;
    case CURLE_LOGIN_DENIED: return TransferStatus::login_refused;
    case CURLE_REMOTE_FILE_NOT_FOUND: return TransferStatus::not_found;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_USE_SSL_FAILED:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return TransferStatus::unreachable;
    default: return TransferStatus::failed;
    }
}

TransferResult perform(Handle& h) {
    const CURLcode code = curl_easy_perform(h.curl);
    TransferResult result;
    result.status = h.stalled ? TransferStatus::unreachable : status_of(code, h.local_error);
    curl_easy_getinfo(h.curl, CURLINFO_RESPONSE_CODE, &result.response_code);
    result.bytes = h.moved;
    if (h.stalled) {
        result.reason = "nothing moved for " + std::to_string(h.settings.timeout_seconds) + " seconds";
    } else if (code != CURLE_OK) {
        // The buffer's text is the more exact one; the general text for the code fills in when it
        // is empty.
        result.reason = h.error[0] != '\0' ? std::string(h.error.data()) : std::string(curl_easy_strerror(code));
        if (!h.last_reply.empty()) result.reason += " (" + h.last_reply + ")";
    }
    return result;
}

// Points the read callback at source, from its start; false when its size cannot be had.
bool read_whole(Handle& h, File& source) {
    const std::optional<std::int64_t> size = source.size();
    if (!size || !source.seek(0)) return false;
    // Has to follow prepare, which clears the file, the limit and the callback set here.
    h.file = &source;
    h.limit = *size;
    curl_easy_setopt(h.curl, CURLOPT_READFUNCTION, read_from_file);
    curl_easy_setopt(h.curl, CURLOPT_READDATA, &h);
    return true;
}

TransferResult unreadable_source() {
    TransferResult result;
    result.status = TransferStatus::local_failure;
    result.reason = "the file to send cannot be read";
    return result;
}

}  // namespace

TransferSession::TransferSession(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
// Defaulted here, where Handle is a complete type, as unique_ptr needs to delete it.
TransferSession::TransferSession(TransferSession&&) noexcept = default;
TransferSession& TransferSession::operator=(TransferSession&&) noexcept = default;
TransferSession::~TransferSession() = default;

std::optional<TransferSession> TransferSession::open(TransferSettings settings) {
    auto handle = std::make_unique<Handle>();
    handle->curl = curl_easy_init();
    if (handle->curl == nullptr) return std::nullopt;
    // A body of the program's own type, sent at once rather than after waiting on a
    // "100 Continue" that a small server may never send.
    handle->post_headers = curl_slist_append(nullptr, "Content-Type: application/octet-stream");
    if (handle->post_headers != nullptr) {
        curl_slist* more = curl_slist_append(handle->post_headers, "Expect:");
        // A failed append returns null and leaves the list as it was, so the shorter list is kept.
        if (more != nullptr) handle->post_headers = more;
    }
    handle->settings = std::move(settings);
    return TransferSession(std::move(handle));
}

TransferResult TransferSession::download(const std::string& url, File& target, std::int64_t limit) {
    Handle& h = *handle_;
    prepare(h, url);
    h.file = &target;
    h.limit = limit;
    // Refuses a file whose announced size is over the limit; write_to_file holds the limit when no
    // size is known beforehand.
    curl_easy_setopt(h.curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
    curl_easy_setopt(h.curl, CURLOPT_WRITEFUNCTION, write_to_file);
    curl_easy_setopt(h.curl, CURLOPT_WRITEDATA, &h);
    return perform(h);
}

TransferResult TransferSession::upload(const std::string& url, File& source) {
    Handle& h = *handle_;
    prepare(h, url);
    if (!read_whole(h, source)) return unreadable_source();
    curl_easy_setopt(h.curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h.curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(h.limit));
    return perform(h);
}

TransferResult TransferSession::remote_size(const std::string& url) {
    Handle& h = *handle_;
    prepare(h, url);
    curl_easy_setopt(h.curl, CURLOPT_NOBODY, 1L);
    TransferResult result = perform(h);
    curl_off_t size = -1;
    if (result.done() && curl_easy_getinfo(h.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size) != CURLE_OK)
        size = -1;
    // Replaces the count of bytes moved. libcurl gives -1 for an unknown length, so done with -1
    // means that no size was learned.
    result.bytes = result.done() ? static_cast<std::int64_t>(size) : -1;
    return result;
}

TransferResult TransferSession::post(const std::string& url, File* source) {
    Handle& h = *handle_;
    prepare(h, url);
    curl_easy_setopt(h.curl, CURLOPT_POST, 1L);
    curl_easy_setopt(h.curl, CURLOPT_HTTPHEADER, h.post_headers);
    if (source != nullptr) {
        if (!read_whole(h, *source)) return unreadable_source();
        // With no POSTFIELDS set, libcurl takes the body from the read callback.
        curl_easy_setopt(h.curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(h.limit));
    } else {
        // Without this libcurl would ask its default read callback, which reads standard input.
        curl_easy_setopt(h.curl, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(h.curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    }
    return perform(h);
}

TransferLibrary::TransferLibrary() : ready_(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) {}

TransferLibrary::~TransferLibrary() {
    // Only a set-up that succeeded is undone.
    if (ready_) curl_global_cleanup();
}

}  // namespace norve
