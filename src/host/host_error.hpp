#pragma once
// What a call on the host failed on, handed back as a value: the file, the system's error and,
// where a symbolic link stood in the way, the link. A call that can fail gives a Result, its
// value or its HostError; the caller decides what the failure means and how it is shown, and
// the words for a failure are phrased here, once.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace norve {

struct HostError {
    HostError(std::string path, int error, std::string link = {})
        : path(std::move(path)), error(error), link(std::move(link)) {}

    std::string path;  // the file or folder the call was for
    int error = 0;     // the system's error (errno): ELOOP for a link, EINVAL for what is no ordinary file
    std::string link;  // a link found on the way to path (path itself or a folder above it), not followed
    bool is_link() const { return !link.empty(); }
};

// A value, or the HostError that kept the call from giving one.
template <typename T>
class Result {
public:
    Result(T value) : held_(std::in_place_index<0>, std::move(value)) {}
    Result(HostError error) : held_(std::in_place_index<1>, std::move(error)) {}

    bool has_value() const { return held_.index() == 0; }
    explicit operator bool() const { return has_value(); }
    T& operator*() { return std::get<0>(held_); }
    const T& operator*() const { return std::get<0>(held_); }
    T* operator->() { return &std::get<0>(held_); }
    const T* operator->() const { return &std::get<0>(held_); }
    // Only when there is no value.
    const HostError& error() const { return std::get<1>(held_); }
    // The value, or none, for a caller to whom why there is none makes no difference.
    std::optional<T> as_optional() && {
        if (!has_value()) return std::nullopt;
        return std::move(std::get<0>(held_));
    }

private:
    std::variant<T, HostError> held_;
};

// "<shown> is a link: not opened", for a link that was refused.
std::string link_refused_text(std::string_view shown);

// "what: <the system's text for error>".
std::string system_reason(const std::string& what, int error);

// The failure in words: link_refused_text of its link, "<path>: not an ordinary file", or
// system_reason of its path and error.
std::string describe(const HostError& error);

}  // namespace norve
