/*
 * Gives a test a scratch directory and whole-file helpers whose relative paths resolve against the
 * process-wide current directory, which each TempDir switches and later puts back, so nested ones
 * must end in reverse order.
 */
#pragma once
// A temporary working directory of a test's own: made fresh, made current for the test's
// lifetime, and removed with everything in it afterwards.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <stdlib.h>
#include <unistd.h>

namespace norve::test {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "norve-test-XXXXXX").string();
        // mkdtemp overwrites the six X's in place, hence the writable string.
        path_ = mkdtemp(pattern.data());
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~TempDir() {
        // The error_code overloads keep a failed cleanup step from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
        // Without owner permissions on the top directory, which a test may have removed,
        // remove_all could not empty it.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    // A bare name such as norve.cnf has no parent to create.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty string, just as an empty one does.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace norve::test
