// The Debian package that cpack builds from the build directory: both programs, both manual
// pages, and Depends taken from the libraries the programs link.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"
#include "support/tmux.hpp"

namespace norve::test {
namespace {

namespace fs = std::filesystem;

TEST(DebianPackage, HoldsBothProgramsAndBothManualPages) {
    if (std::system("command -v cpack >/dev/null && command -v dpkg-shlibdeps >/dev/null") != 0)
        GTEST_SKIP() << "cpack or dpkg-shlibdeps (dpkg-dev) is not installed";
    TempDir dir;
    const std::string config = std::string(NORVE_BUILD_DIR) + "/CPackConfig.cmake";
    const std::string built = command_output("cpack -G DEB --config " + shell_quote(config) + " -B " +
                                             shell_quote(dir.path().string()) + " 2>&1");
    fs::path deb;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().extension() == ".deb") deb = entry.path();
    ASSERT_FALSE(deb.empty()) << built;

    const std::string contents = command_output("dpkg-deb -c " + shell_quote(deb.string()));
    for (const char* file : {" ./usr/bin/norve\n", " ./usr/bin/norve-info\n", " ./usr/share/man/man1/norve.1",
                             " ./usr/share/man/man1/norve-info.1", " ./usr/bin/norve-call\n",
                             " ./usr/share/man/man1/norve-call.1"})
        EXPECT_NE(contents.find(file), std::string::npos) << file << "\n" << contents;
    const std::string depends = command_output("dpkg-deb -f " + shell_quote(deb.string()) + " Depends");
    for (const char* library : {"libzip", "libncursesw", "libstdc++", "libcurl"})
        EXPECT_NE(depends.find(library), std::string::npos) << library << "\n" << depends;
    EXPECT_EQ(command_output("dpkg-deb -f " + shell_quote(deb.string()) + " Package"), "norve\n");
}

}  // namespace
}  // namespace norve::test
