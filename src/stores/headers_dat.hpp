#pragma once
// HEADERS.DAT, which today's QWK networks send beside MESSAGES.DAT: per message a section named
// by the hex offset of its header block in MESSAGES.DAT ("[80]" for block 1), then lines
// "Key: value" or "Key = value". The whole To, Sender and Subject travel there, longer than the
// 25 characters of a header block, and Utf8 tells the message's character set. Read as it
// arrives, in pieces of any size; only what the import uses is kept. A damaged file costs
// only what is damaged: a line that is no section name or key line, or is longer than a line
// can be, is passed over, and the lines behind a section name that cannot be read belong to
// no message.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

namespace norve {

struct HeaderFields {
    std::optional<std::string> to, sender, subject;  // as the file holds them, blanks around cut
    std::optional<bool> utf8;                        // Utf8 true or false; none when not told
};

class HeadersDat {
public:
    // A longer line is no line of a section.
    static constexpr std::size_t line_limit = 4096;

    void feed(std::span<const std::uint8_t> bytes);
    // The last line, when the file does not end with a line end.
    void finish();

    // The section of the message whose header block is at offset; none when there is none.
    const HeaderFields* find(std::uint64_t offset) const;
    std::size_t sections() const { return sections_.size(); }

private:
    void take_line();

    std::unordered_map<std::uint64_t, HeaderFields> sections_;
    HeaderFields* current_ = nullptr;
    std::string line_;
    bool overlong_ = false;
};

}  // namespace norve
