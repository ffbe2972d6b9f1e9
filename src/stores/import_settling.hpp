#pragma once
// What an import under way leaves in an area, settled: the import the area's NORVE.RCV says is
// under way (the one just written, or one that was cut off) is noted as received for what of
// it stands whole, and the rest is cut off the area again, to be imported anew. The message
// files and MESSAGE.CTL go through a Disk, so that a test can drive the settling call by call.
#include <cstddef>
#include <string_view>

#include "host/disk.hpp"
#include "stores/gt_area.hpp"
#include "stores/message_numbering.hpp"
#include "stores/received_file.hpp"

namespace norve {

struct Settled {
    bool records_cut = false;           // MESSAGE.CTL was cut back
    std::size_t unwritten_records = 0;  // of them, records of NUL bytes that were never written
    bool saved = true;                  // NORVE.RCV was written
};

// Settles the import under way in area_dir, whose MESSAGE.CTL control holds open; nothing when
// received names none. Of an import that was cut off (cut_off), each message's record and text
// are read back too: a power cut can leave lengths on the disk without the bytes. Records of
// NUL bytes behind the whole messages noted are taken out as well: a power cut can keep
// MESSAGE.CTL's length without its bytes; their texts go by cut_unwritten_texts.
Settled settle_import(Disk& disk, ControlFile& control, std::string_view area_dir, ReceivedFile& received, bool cut_off);

// The texts of `records` records that were never written may have reached the disk all the
// same. Those records had the numbers that numbering gives from here on: each of their message
// files is cut back to where the first of them begins in it, so that no slot stands there
// twice once the messages come anew.
void cut_unwritten_texts(Disk& disk, std::string_view area_dir, MessageNumbering numbering, std::size_t records);

}  // namespace norve
