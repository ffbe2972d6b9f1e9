/*
 * Loads an area's resume position into memory, lets the caller change it there, and puts it on
 * disk only when write is called. Opening yields a usable mark even when no file could be opened
 * or created; changes to that mark are then simply not saved.
 */
#include "export/export_mark.hpp"

#include "config/file_report.hpp"
#include "config/status_log.hpp"
#include "host/file.hpp"
#include "host/fs.hpp"
#include "stores/bytes.hpp"

namespace norve {
namespace {

constexpr std::string_view mark_name = "NORVE.CTL";

}  // namespace

std::uint16_t ExportMark::resume_record() const { return get_u16(bytes, 0); }

void ExportMark::set_resume_record(std::uint16_t index) { put_u16(bytes, 0, index); }

ExportMark fresh_export_mark() {
    ExportMark mark;
    mark.set_resume_record(1);
    return mark;
}

ExportMark read_export_mark(const File& file) {
    ExportMark mark;
    // The array starts zeroed, so a short read leaves zeros behind what was read. With 0 or 1
    // bytes the whole mark is replaced, so a lone byte never becomes half of an index.
    if (file.read_at(mark.bytes, 0) < sizeof(std::uint16_t)) mark = fresh_export_mark();
    return mark;
}

MarkFile MarkFile::open(std::string_view area_dir) {
    MarkFile file;
    file.path_ = resolve_fixed_name(area_dir, mark_name);
    status_printf("Opening %s...\n", file.path_.c_str());
    Result<File> existing = File::open_beneath(area_dir, file.path_, Access::read_write);
    if (existing) {
        file.file_ = std::move(*existing);
        file.mark_ = read_export_mark(file.file_);
        return file;
    }
    file.mark_ = fresh_export_mark();
    // A link stands for a mark file that can be neither opened nor created.
    if (existing.error().is_link()) {
        report({Happened::link_refused, existing.error().link});
        return file;
    }
    report({Happened::created, file.path_});
    if (Result<File> created = File::create_beneath(area_dir, file.path_)) file.file_ = std::move(*created);
    return file;
}

void MarkFile::write() {
    // Closing does not save, so this must run before close.
    if (file_.is_open()) file_.write_at(mark_.bytes, 0);
}

void MarkFile::close() {
    status_printf("Closing %s\n", path_.c_str());
    file_.close();
}

}  // namespace norve
