#pragma once
// The 128-byte QWK message header block, read from MESSAGES.DAT and written into reply files.
// Numbers in it are ASCII decimal, left-aligned and blank-padded:
//   0 status ('+' private), 1-7 number_field, 8-15 date, 16-20 time, 21-45 to, 46-70 from,
//   71-95 subject, 96-115 password and reference number (zero in replies), 116-121
//   block_count (blocks of the message, header included), 122 active_flag, 123-124
//   conference (16-bit little-endian), 125-127 zero in replies.
// The text blocks behind a header end their lines with 0xE3 and are blank-filled at the end.
#include <cstdint>
#include <optional>
#include <string_view>

#include "stores/bytes.hpp"
#include "stores/gt_record.hpp"

namespace norve {

using QwkHeader = Block;

namespace qwk_field {
constexpr Field status{0, 1};
constexpr Field number_field{1, 7};
constexpr Field date{8, 8};
constexpr Field time{16, 5};
constexpr Field to{21, 25};
constexpr Field from{46, 25};
constexpr Field subject{71, 25};
constexpr Field subject_copied{71, 28};  // the subject and the three bytes behind it
constexpr Field block_count{116, 6};
constexpr Field active_flag{122, 1};
constexpr Field conference{123, 2};
}  // namespace qwk_field

constexpr std::uint8_t qwk_private = '+';
// The status of a poll vote (as Synchronet writes them): a header that is not a message.
constexpr std::uint8_t qwk_vote = 'V';
// The active flag of a message killed at the board that sent it.
constexpr std::uint8_t qwk_killed_flag = 0xE2;

// The block count from byte 116 on: blanks and tabs skipped, an optional sign, the digits up
// to the first byte that is not one, kept to its low 16 bits as a signed number; no digits
// give 0.
std::int16_t parse_block_count(const QwkHeader& header);

// Mail not for everyone: private ('+' unread, '*' read), to the sysop ('~', '`') and behind a
// password ('%', '^', '!', '#').
bool is_private(const QwkHeader& header);
bool is_vote(const QwkHeader& header);
// Active flag 0xE2: killed where it came from (0xE1 and anything else are alive).
bool is_killed(const QwkHeader& header);
// A message to import: neither a vote nor killed.
bool is_message(const QwkHeader& header);
std::uint16_t conference_of(const QwkHeader& header);

// The conference an index file stands for: its name is digits that give the number, then
// ".NDX" in any letter case (004.NDX, 0004.ndx, 4001.NDX); any other name gives none.
std::optional<std::uint16_t> index_file_conference(std::string_view name);

// A reply header with every field but block_count and active_flag, which stay zero.
QwkHeader build_reply_header(const GtControlRecord& record, std::uint16_t conference);

// The block count ("%-6u") into bytes 116-121 and 0xE1 into byte 122.
void finish_reply_header(QwkHeader& header, std::uint16_t block_count);

}  // namespace norve
