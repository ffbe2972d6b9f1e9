// The Debian package that cpack builds from the build directory: the programs, their manual
// pages gzipped, the documents and examples, Depends taken from the libraries the programs
// link; lintian finds nothing wrong with it, its binaries are stripped and hardened, the
// example timer and service pass systemd-analyze, and the pages name the paths it installs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"
#include "support/tmux.hpp"

namespace norve::test {
namespace {

namespace fs = std::filesystem;

// True if the shell finds the program in its path. The name goes into the command unquoted, so it
// has to be a plain word, as the literals in this file are.
bool have(const std::string& program) { return std::system(("command -v " + program + " >/dev/null").c_str()) == 0; }

// The package is built and unpacked once for all the checks.
class DebianPackage : public ::testing::Test {
protected:
    // Runs once before the first test and reports nothing itself: it leaves its results in the
    // static members, and SetUp turns them into a skip or a failure for each test.
    static void SetUpTestSuite() {
        // Leaving here keeps dir null, which is the sign for SetUp to skip.
        if (!have("cpack") || !have("dpkg-shlibdeps")) return;
        dir = new TempDir;
        const std::string config = std::string(NORVE_BUILD_DIR) + "/CPackConfig.cmake";
        // The output is kept together with the error stream, so that a failed build can be shown
        // when no package turns up.
        built = command_output("cpack -G DEB --config " + shell_quote(config) + " -B " +
                               shell_quote(dir->path().string()) + " 2>&1");
        // The package is found by its ending, so the tests need not know the name cpack gives it.
        for (const auto& entry : fs::directory_iterator(dir->path()))
            if (entry.path().extension() == ".deb") deb = entry.path();
        root = dir->path() / "root";
        // Without a package unpacked stays false. dpkg-deb makes the root directory itself.
        if (!deb.empty())
            unpacked = std::system(("dpkg-deb -x " + shell_quote(deb.string()) + " " + shell_quote(root.string())).c_str()) == 0;
    }
    static void TearDownTestSuite() {
        // dir is null if the tools were not there, and deleting a null pointer does nothing.
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        // The skip has to come first: without the tools deb is empty too, and the next line would
        // report a failure where there was nothing to build with.
        if (dir == nullptr) GTEST_SKIP() << "cpack or dpkg-shlibdeps (dpkg-dev) is not installed";
        ASSERT_FALSE(deb.empty()) << built;
        ASSERT_TRUE(unpacked);
    }

    // Gives the value with its line end, so a comparison of the whole field needs the \n, as with
    // Package below.
    static std::string field(const std::string& name) {
        return command_output("dpkg-deb -f " + shell_quote(deb.string()) + " " + name);
    }

    // Static because gtest makes a new fixture object for every test, while the package is to be
    // built only once.
    static inline TempDir* dir = nullptr;
    static inline std::string built;
    static inline fs::path deb;
    static inline fs::path root;  // the package's files, unpacked
    static inline bool unpacked = false;
};

TEST_F(DebianPackage, HoldsTheProgramsPagesAndDocuments) {
    const std::string contents = command_output("dpkg-deb -c " + shell_quote(deb.string()));
    // The blank and dot in front and the line end behind make each entry a whole path: without the
    // line end, ./usr/bin/norve would also be found in ./usr/bin/norve-info.
    for (const char* file : {" ./usr/bin/norve\n", " ./usr/bin/norve-info\n", " ./usr/share/man/man1/norve.1.gz\n",
                             " ./usr/share/man/man1/norve-info.1.gz\n", " ./usr/bin/norve-call\n",
                             " ./usr/share/man/man1/norve-call.1.gz\n", " ./usr/share/doc/norve/README.md\n",
                             " ./usr/share/doc/norve/copyright\n", " ./usr/share/doc/norve/changelog.gz\n",
                             " ./usr/share/doc/norve/examples/norve.cnf\n",
                             " ./usr/share/doc/norve/examples/norve.service\n",
                             " ./usr/share/doc/norve/examples/norve.timer\n",
                             " ./usr/share/doc/norve/examples/norve.logrotate\n"})
        EXPECT_NE(contents.find(file), std::string::npos) << file << "\n" << contents;
    EXPECT_EQ(contents.find("/usr/local"), std::string::npos) << contents;
    const std::string depends = field("Depends");
    for (const char* library : {"libzip", "libncursesw", "libstdc++", "libcurl"})
        EXPECT_NE(depends.find(library), std::string::npos) << library << "\n" << depends;
    EXPECT_EQ(field("Package"), "norve\n");
    EXPECT_EQ(field("Maintainer").find("localhost"), std::string::npos);
    // A summary and a description of more than one line.
    const std::string description = field("Description");
    // In a control file the further lines of a description begin with a blank, and a line holding
    // only a dot stands for an empty one. The two searches therefore cover the summary with the
    // first paragraph, and the start of the second.
    EXPECT_NE(description.find("QWK mail door for GT message bases\n norve imports"), std::string::npos) << description;
    EXPECT_NE(description.find("\n .\n norve-info"), std::string::npos) << description;
}

TEST_F(DebianPackage, LintianFindsNoErrorOrWarning) {
    if (!have("lintian")) GTEST_SKIP() << "lintian is not installed";
    // The output is all that comes back, so the shell adds lintian's exit code as a last line that
    // can be searched for.
    const std::string lintian = command_output("lintian --fail-on error,warning " + shell_quote(deb.string()) +
                                               " 2>&1; echo \"[exit $?]\"");
    EXPECT_NE(lintian.find("[exit 0]"), std::string::npos) << lintian;
    EXPECT_EQ(lintian.find("\nE: "), std::string::npos) << lintian;
    EXPECT_EQ(lintian.find("\nW: "), std::string::npos) << lintian;
}

TEST_F(DebianPackage, BinariesAreStrippedAndHardened) {
    if (!have("readelf")) GTEST_SKIP() << "readelf (binutils) is not installed";
    // Set when the tests are compiled: a build without these flags could not pass the checks
    // below.
    if (!NORVE_HARDENED) GTEST_SKIP() << "a build without the hardening flags (sanitizers, NORVE_HARDEN=OFF)";
    for (const char* program : {"norve", "norve-info", "norve-call"}) {
        SCOPED_TRACE(program);
        const std::string binary = shell_quote((root / "usr/bin" / program).string());
        const std::string sections = command_output("readelf -S -W " + binary);
        // Stripping takes away the full symbol table and the debug sections. The dynamic symbols
        // stay, as the loader needs them, and so the searches further down still work on a
        // stripped program.
        EXPECT_EQ(sections.find(".symtab"), std::string::npos);
        EXPECT_EQ(sections.find(".debug_"), std::string::npos);
        EXPECT_NE(command_output("readelf -h " + binary).find("Position-Independent Executable"), std::string::npos);
        const std::string dynamic = command_output("readelf -d -W " + binary);
        // BIND_NOW and GNU_RELRO belong together: with every symbol resolved at the start, the
        // loader can make the whole table of addresses read-only before the program runs.
        EXPECT_NE(dynamic.find("BIND_NOW"), std::string::npos) << dynamic;
        EXPECT_NE(command_output("readelf -l -W " + binary).find("GNU_RELRO"), std::string::npos);
        // -W keeps readelf from shortening long symbol names, which could cut off the very endings
        // searched for. __stack_chk_fail is there if some function checks its stack guard.
        const std::string symbols = command_output("readelf --dyn-syms -W " + binary);
        EXPECT_NE(symbols.find("__stack_chk_fail"), std::string::npos);
        // Fortified calls: the checking forms of the library's string and format functions.
        EXPECT_NE(symbols.find("_chk@"), std::string::npos);
    }
}

TEST_F(DebianPackage, ExampleTimerAndServicePassSystemdAnalyze) {
    if (!have("systemd-analyze")) GTEST_SKIP() << "systemd-analyze (systemd) is not installed";
    const fs::path examples = root / "usr/share/doc/norve/examples";
    // Their Documentation= names norve(1): man looks it up among the package's pages.
    const std::string verify =
        command_output("MANPATH=" + shell_quote((root / "usr/share/man").string()) + " systemd-analyze verify " +
                       shell_quote((examples / "norve.timer").string()) + " " +
                       shell_quote((examples / "norve.service").string()) + " 2>&1; echo \"[exit $?]\"");
    // The whole output must be the exit line, so a mere warning from systemd-analyze fails the
    // test even when it ends with 0.
    EXPECT_EQ(verify, "[exit 0]\n");
    // The nightly cycle: the export, the call to the hubs (where there are hub lines), the import.
    EXPECT_NE(read_file(examples / "norve.service")
                  .find("ExecStart=/bin/sh -c 'status=0; /usr/bin/norve -e || status=$$?; if [ -e norve-call.cnf ]; "
                        "then /usr/bin/norve-call || status=$$?; fi; /usr/bin/norve -i"),
              std::string::npos);
}

TEST_F(DebianPackage, PagesRenderAndNameThePathsThePackageInstalls) {
    if (!have("man")) GTEST_SKIP() << "man is not installed";
    for (const char* page : {"norve.1.gz", "norve-info.1.gz", "norve-call.1.gz"}) {
        SCOPED_TRACE(page);
        // The locale and the width are fixed so that the pages render the same whatever the
        // terminal and the language of the machine are.
        const std::string man = "LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l " +
                                shell_quote((root / "usr/share/man/man1" / page).string());
        // The order of the redirections matters: the error stream goes to the pipe first and only
        // then is the page itself thrown away, which leaves the warnings alone. The other way
        // round both would be lost and the check would always pass.
        EXPECT_EQ(command_output(man + " 2>&1 >/dev/null"), "");
        const std::string text = command_output(man + " 2>/dev/null");
        EXPECT_EQ(text.find("/usr/local"), std::string::npos) << text;
        EXPECT_NE(text.find("/usr/share/doc/norve/examples"), std::string::npos) << text;
    }
    // This looks into the page's source and not the rendered text, so line filling cannot split
    // the path.
    EXPECT_NE(command_output("zcat " + shell_quote((root / "usr/share/man/man1/norve.1.gz").string()))
                  .find("/usr/bin/norve"),
              std::string::npos);
}

}  // namespace
}  // namespace norve::test
