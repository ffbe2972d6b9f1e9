#pragma once
// Text in a fixed-size buffer: at most N - 1 characters, so no input can grow past the storage
// that the configuration's fields are given.
#include <array>
#include <cstddef>
#include <string_view>

namespace norve {

template <std::size_t N>
class FixedText {
public:
    static constexpr std::size_t capacity = N - 1;

    // Stores as much of text as fits; reports whether all of it did.
    bool assign(std::string_view text) {
        len_ = text.size() < capacity ? text.size() : capacity;
        for (std::size_t i = 0; i < len_; ++i) buf_[i] = text[i];
        buf_[len_] = '\0';
        return len_ == text.size();
    }
    bool append(std::string_view text) {
        std::size_t room = capacity - len_;
        std::size_t n = text.size() < room ? text.size() : room;
        for (std::size_t i = 0; i < n; ++i) buf_[len_ + i] = text[i];
        len_ += n;
        buf_[len_] = '\0';
        return n == text.size();
    }
    void clear() { assign({}); }
    std::string_view view() const { return {buf_.data(), len_}; }
    const char* c_str() const { return buf_.data(); }
    std::size_t size() const { return len_; }
    bool empty() const { return len_ == 0; }

private:
    std::array<char, N> buf_{};
    std::size_t len_ = 0;
};

}  // namespace norve
