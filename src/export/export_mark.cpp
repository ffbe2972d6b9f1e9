#include "export/export_mark.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "config/channels.hpp"
#include "host/fs.hpp"
#include "host/open_beneath.hpp"
#include "stores/bytes.hpp"

namespace norve {
namespace {

constexpr std::string_view mark_name = "NORVE.CTL";

// Reads what the file holds, up to the record's size; the count read.
std::size_t read_mark(int fd, ExportMark& mark) {
    std::size_t got = 0;
    while (got < mark.bytes.size()) {
        ssize_t n = pread(fd, mark.bytes.data() + got, mark.bytes.size() - got,
                          static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

}  // namespace

std::uint16_t ExportMark::resume_record() const { return get_u16(bytes, 0); }

void ExportMark::set_resume_record(std::uint16_t index) { put_u16(bytes, 0, index); }

ExportMark fresh_export_mark() {
    ExportMark mark;
    mark.set_resume_record(1);
    return mark;
}

MarkFile open_mark_file(std::string_view area_dir) {
    MarkFile file;
    file.path = resolve_fixed_name(area_dir, mark_name);
    status_printf("Opening %s...\n", file.path.c_str());
    const Beneath opened = open_beneath(area_dir, file.path, O_RDWR);
    file.fd = opened.fd;
    if (file.fd >= 0) {
        if (read_mark(file.fd, file.mark) < sizeof(std::uint16_t)) file.mark = fresh_export_mark();
        return file;
    }
    file.mark = fresh_export_mark();
    // A link stands for a mark file that can be neither opened nor created.
    if (!opened.link.empty()) {
        status_printf("%s is a link: not opened\n", opened.link.c_str());
        return file;
    }
    status_printf("Created  %s\n", file.path.c_str());
    file.fd = open_beneath(area_dir, file.path, O_RDWR | O_CREAT | O_EXCL).fd;
    return file;
}

void write_mark_file(const MarkFile& file) {
    if (file.fd < 0) return;
    std::size_t put = 0;
    while (put < file.mark.bytes.size()) {
        ssize_t n = pwrite(file.fd, file.mark.bytes.data() + put, file.mark.bytes.size() - put,
                           static_cast<off_t>(put));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        put += static_cast<std::size_t>(n);
    }
}

void close_mark_file(MarkFile& file) {
    status_printf("Closing %s\n", file.path.c_str());
    if (file.fd >= 0) ::close(file.fd);
    file.fd = -1;
}

}  // namespace norve
