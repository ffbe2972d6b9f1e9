/*
 * Tells which records still await export and builds the fresh control header, whose number 0 keeps
 * it from being a candidate.
 */
#include "stores/gt_record.hpp"

namespace norve {

bool is_export_candidate(const GtControlRecord& record) {
    return record.lead_byte() == 0 && record.status() < status_exchanged && record.number() != 0;
}

GtControlRecord fresh_control_header() {
    GtControlRecord header;
    constexpr std::string_view mark = "SYS CTL";
    put_padded_text(header.area({gt_field::to.offset, mark.size()}), mark);
    return header;
}

}  // namespace norve
