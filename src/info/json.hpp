#pragma once
// JSON for scripts: one object written as it is built, compact, keys in the order written.
// Texts are given as UTF-8.
#include <concepts>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace norve::info {

class JsonWriter {
public:
    explicit JsonWriter(std::ostream& out) : out_(out) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // The key of the next value, inside an object.
    void key(std::string_view name);

    void value(std::string_view text);
    void value(const char* text) { value(std::string_view(text)); }
    void value(bool flag);
    // An array of texts.
    void value(std::span<const std::string> texts);
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    void value(T number) {
        number_value(static_cast<std::int64_t>(number));
    }
    void null();

    // A key with its value.
    template <typename T>
    void field(std::string_view name, const T& v) {
        key(name);
        value(v);
    }

private:
    void before_value();
    void number_value(std::int64_t number);

    std::ostream& out_;
    // Per open object or array: whether it holds a member yet.
    std::vector<bool> filled_;
    bool after_key_ = false;
};

}  // namespace norve::info
