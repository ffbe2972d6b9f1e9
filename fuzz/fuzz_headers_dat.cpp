// HEADERS.DAT and a message's text as the import reads them: the input is HEADERS.DAT, a NUL
// byte, then the text blocks of the message whose header block is at offset 0x80.
//
// Invariants: every field the record gets ends within its 31-byte area (at most 30 characters,
// then NUL bytes); what is stored of the text is the text behind its top lines; a text of
// valid UTF-8 becomes as many CP437 characters as it has characters or more (the ASCII that
// stands in for some), never a control byte that it did not hold.
#include "fuzz_support.hpp"
#include "import/message_fields.hpp"
#include "stores/headers_dat.hpp"
#include "stores/utf8_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norve;
    using namespace norve::fuzz;
    const std::span<const std::uint8_t> input(data, size);
    const std::size_t split = std::find(input.begin(), input.end(), 0) - input.begin();
    HeadersDat headers;
    headers.feed(input.first(split));
    headers.finish();
    const std::span<const std::uint8_t> text = split < size ? input.subspan(split + 1) : std::span<const std::uint8_t>{};

    QwkHeader header{};
    std::fill(header.begin(), header.end(), ' ');
    GtControlRecord record;
    record.bytes.fill(0xAA);
    const StoredText stored = fill_message_fields(header, text, headers.find(0x80), record);
    check(stored.text.data() + stored.text.size() == text.data() + text.size(), "the stored text is the text's end");
    // From the header block as always: 25 bytes of a name, 28 of the subject, and the bytes
    // behind them as they were.
    for (auto [area, written] : {std::pair{3u, 25u}, {34u, 25u}, {65u, 28u}}) {
        const std::span<const std::uint8_t> bytes = std::span(record.bytes).subspan(area, 31);
        if (bytes[written] == 0xAA) continue;
        const auto nul = std::find(bytes.begin(), bytes.end(), 0);
        check(nul != bytes.end() && nul - bytes.begin() <= 30, "a field holds at most 30 characters and a NUL");
        check(std::all_of(nul, bytes.end(), [](std::uint8_t b) { return b == 0; }), "NUL bytes fill the area");
    }
    if (check_utf8(text, Utf8Source::field).valid) {
        const std::string converted = utf8_to_cp437(text, Utf8Source::text);
        for (char c : converted) {
            const auto byte = static_cast<std::uint8_t>(c);
            check(byte >= 0x20 || std::find(text.begin(), text.end(), byte) != text.end(),
                  "no control byte that the text did not hold");
        }
    }
    return 0;
}
