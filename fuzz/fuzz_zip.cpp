// The unpacking of a packet: the input is the ZIP archive <packet_dir>ABC.QWK, unpacked into
// a work folder that already holds a MESSAGES.DAT, an index file in lower case and a file of
// its own, then archived into ABC.Q01.
//
// Invariants: nothing is written outside the work folder, and no folder or file of the
// unpacking's own stays. Unpacked: every file but the packet's copies is as it was, or is a
// packet file under its name in upper case holding the data of an entry of that name, and no
// other letter case of such a file is left; the packet became ABC.Q01. Not unpacked: the work
// folder is byte for byte as it was (all or nothing) and the packet is kept.
#include <zip.h>

#include <strings.h>

#include <map>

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

std::string upper_case(std::string name) {
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
}

// Every file and folder of the work folder with its bytes ("folder" for a folder).
std::map<std::string, std::string> snapshot() {
    std::map<std::string, std::string> seen;
    for (const std::string& name : WorkFolder::get().contents())
        seen[name] = fs::is_directory(name) ? "folder" : qwk::read_bytes(name);
    return seen;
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
    qwk::write_bytes("004.ndx", old_index);
    qwk::write_bytes("own.txt", own_file);
    const std::map<std::string, std::string> before = snapshot();

    BoardPacket held;
    const bool unpacked = held.unpack("pkt/", "ABC") == UnpackResult::unpacked;
    // As at the end of the board's conference lines.
    held.finish();

    WorkFolder::get().check_fence();
    const std::map<std::string, std::string> after = snapshot();
    for (const auto& [name, bytes] : after)
        check(fs::path(name).filename().string().rfind(".norve", 0) != 0, "no file of the unpacking's own stays");
    if (!unpacked) {
        check(after == before, "a packet that cannot be unpacked changes nothing in the work folder");
        return 0;
    }
    check(!fs::exists("pkt/ABC.QWK") && after.contains("pkt/ABC.Q01") && after.at("pkt/ABC.Q01") == packet,
          "an unpacked packet becomes ABC.Q01 whole");
    check(after.contains("MESSAGES.DAT"), "an unpacked packet gives its MESSAGES.DAT");
    for (const auto& [name, bytes] : after) {
        if (name == "pkt/ABC.Q01") continue;
        if (auto was = before.find(name); was != before.end() && was->second == bytes) continue;
        check(name.find('/') == std::string::npos && (name == "MESSAGES.DAT" || ends_in_ndx(name)) &&
                  name == upper_case(name),
              "only packet files are written, under their names in upper case, into the work folder itself");
        check(some_entry_holds(packet, name, bytes), "an extracted file holds its entry's data");
    }
    for (const auto& [name, bytes] : before) {
        if (after.contains(name) || name == "pkt/ABC.QWK") continue;
        check(name != upper_case(name) && after.contains(upper_case(name)),
              "a file goes only as another letter case of an extracted one");
    }
    for (const auto& [name, bytes] : after)
        check(name == upper_case(name) || !after.contains(upper_case(name)),
              "no other letter case of an extracted file is left");
    return 0;
}
