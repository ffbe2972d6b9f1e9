// The unpacking of a packet: the input is the ZIP archive <packet_dir>ABC.QWK, unpacked into
// a work folder that already holds a MESSAGES.DAT, an index file and a file of its own, then
// archived into ABC.Q01.
//
// Invariants: nothing is written outside the work folder, and in it nothing but MESSAGES.DAT
// and index files beside the packet's copies; no temporary file stays. Unpacked: every file
// written holds the data of an entry of that name and the packet became ABC.Q01. Not unpacked:
// every file is as it was (all or nothing) and the packet is kept.
#include <zip.h>

#include <strings.h>

#include "fuzz_support.hpp"
#include "import/packet.hpp"
#include "qwk_writer.hpp"

namespace norve::fuzz {
namespace {

const std::string old_messages = "old MESSAGES.DAT";
const std::string old_index = "old index";
const std::string own_file = "not the packet's";

std::string base_name(std::string_view name) {
    while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.remove_suffix(1);
    auto cut = name.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

// Whether some entry of the archive named like file (letter case aside) holds its bytes.
bool some_entry_holds(std::string_view archive_bytes, const std::string& file, const std::string& bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(archive_bytes.data(), archive_bytes.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (archive == nullptr) {
        if (source) zip_source_free(source);
        return false;
    }
    bool found = false;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0) && !found; ++i) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (name == nullptr || strcasecmp(base_name(name).c_str(), file.c_str()) != 0) continue;
        zip_file_t* entry = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (entry == nullptr) continue;
        std::string data(bytes.size() + 1, '\0');
        zip_int64_t got = 0, n;
        while (got < static_cast<zip_int64_t>(data.size()) &&
               (n = zip_fread(entry, data.data() + got, data.size() - static_cast<std::size_t>(got))) > 0)
            got += n;
        zip_fclose(entry);
        found = got == static_cast<zip_int64_t>(bytes.size()) && data.compare(0, bytes.size(), bytes) == 0;
    }
    zip_discard(archive);
    return found;
}

bool ends_in_ndx(const std::string& name) {
    return name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".NDX") == 0;
}

}  // namespace
}  // namespace norve::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norve;
    using namespace norve::fuzz;
    WorkFolder::get().clear();
    const std::string packet(reinterpret_cast<const char*>(data), size);
    fs::create_directories("pkt");
    qwk::write_bytes("pkt/ABC.QWK", packet);
    qwk::write_bytes("MESSAGES.DAT", old_messages);
    qwk::write_bytes("004.NDX", old_index);
    qwk::write_bytes("own.txt", own_file);

    BoardPacket held;
    const bool unpacked = held.unpack("pkt/", "ABC") == UnpackResult::unpacked;
    // As at the end of the board's conference lines.
    held.finish();

    WorkFolder::get().check_fence();
    check(qwk::read_bytes("own.txt") == own_file, "a file that is no packet file stays as it was");
    for (const std::string& name : WorkFolder::get().contents()) {
        if (name == "pkt" || name == "pkt/ABC.QWK" || name == "pkt/ABC.Q01" || name == "own.txt") continue;
        check(name.find('/') == std::string::npos && (name == "MESSAGES.DAT" || ends_in_ndx(name)),
              "only MESSAGES.DAT and index files are written, into the work folder itself");
        if (!unpacked) continue;
        std::string bytes = qwk::read_bytes(name);
        bool untouched = (name == "MESSAGES.DAT" && bytes == old_messages) || (name == "004.NDX" && bytes == old_index);
        check(untouched || some_entry_holds(packet, name, bytes), "an extracted file holds its entry's data");
    }
    if (unpacked) {
        check(!fs::exists("pkt/ABC.QWK") && qwk::read_bytes("pkt/ABC.Q01") == packet,
              "an unpacked packet becomes ABC.Q01 whole");
        check(qwk::read_bytes("MESSAGES.DAT") != old_messages || some_entry_holds(packet, "MESSAGES.DAT", old_messages),
              "an unpacked packet gives its MESSAGES.DAT");
    } else {
        check(qwk::read_bytes("pkt/ABC.QWK") == packet && !fs::exists("pkt/ABC.Q01"),
              "a packet that cannot be unpacked is kept as it was");
        check(qwk::read_bytes("MESSAGES.DAT") == old_messages && qwk::read_bytes("004.NDX") == old_index,
              "a packet that cannot be unpacked changes no file");
        check(WorkFolder::get().contents().size() == 5, "a packet that cannot be unpacked adds no file");
    }
    return 0;
}
