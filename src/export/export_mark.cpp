#include "export/export_mark.hpp"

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
    if (file.read_at(mark.bytes, 0) < sizeof(std::uint16_t)) mark = fresh_export_mark();
    return mark;
}

MarkFile open_mark_file(std::string_view area_dir) {
    MarkFile file;
    file.path = resolve_fixed_name(area_dir, mark_name);
    status_printf("Opening %s...\n", file.path.c_str());
    Result<File> existing = File::open_beneath(area_dir, file.path, Access::read_write);
    if (existing) {
        file.file = std::move(*existing);
        file.mark = read_export_mark(file.file);
        return file;
    }
    file.mark = fresh_export_mark();
    // A link stands for a mark file that can be neither opened nor created.
    if (existing.error().is_link()) {
        status_printf("%s\n", link_refused_text(existing.error().link).c_str());
        return file;
    }
    status_printf("Created  %s\n", file.path.c_str());
    if (Result<File> created = File::create_beneath(area_dir, file.path)) file.file = std::move(*created);
    return file;
}

void write_mark_file(MarkFile& file) {
    if (file.file.is_open()) file.file.write_at(file.mark.bytes, 0);
}

void close_mark_file(MarkFile& file) {
    status_printf("Closing %s\n", file.path.c_str());
    file.file.close();
}

}  // namespace norve
