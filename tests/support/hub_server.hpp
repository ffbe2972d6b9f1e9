#pragma once
// The hubs that norve-call's tests call: small servers of the tests' own (tests/e2e/hubs/), run
// by Debian's python3 on 127.0.0.1 on a free port, each stopped with its object. A server that
// cannot start because python3 or one of its Debian modules is missing says why, for the test
// to skip; any other failure to start is the test's failure.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace norve::test {

inline const std::string debian_python = "/usr/bin/python3";

class HubServer {
public:
    // script: a file of tests/e2e/hubs/.
    HubServer(const std::string& script, const std::vector<std::string>& args) {
        if (access(debian_python.c_str(), X_OK) != 0) {
            skip_reason_ = debian_python + " is not installed";
            return;
        }
        int out[2];
        if (pipe(out) != 0) return;
        const std::string path = std::string(NORVE_SOURCE_DIR) + "/tests/e2e/hubs/" + script;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            std::vector<std::string> words = {debian_python, "-u", path};
            words.insert(words.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& w : words) argv.push_back(w.data());
            argv.push_back(nullptr);
            execv(debian_python.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
        // Its first line: "PORT <n>" once it listens, "MISSING <module>" when it cannot.
        std::string line;
        pollfd p{out_, POLLIN, 0};
        while (line.find('\n') == std::string::npos && poll(&p, 1, 10000) == 1) {
            char c[256];
            const ssize_t n = read(out_, c, sizeof c);
            if (n <= 0) break;
            line.append(c, static_cast<std::size_t>(n));
        }
        if (line.starts_with("PORT ")) port_ = std::atoi(line.c_str() + 5);
        else if (line.starts_with("MISSING")) skip_reason_ = script + ": " + line.substr(0, line.find('\n'));
        else failure_ = script + " did not start: " + line;
        if (port_ == 0) stop();
    }
    ~HubServer() { stop(); }
    HubServer(const HubServer&) = delete;
    HubServer& operator=(const HubServer&) = delete;

    bool started() const { return port_ != 0; }
    int port() const { return port_; }
    const std::string& skip_reason() const { return skip_reason_; }
    const std::string& failure() const { return failure_; }

    // Ends the server at once; its port is free (and refuses connections) afterwards.
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (out_ >= 0) close(out_);
        out_ = -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int port_ = 0;
    std::string skip_reason_, failure_;
};

// A server the test cannot do without: skipped when it cannot start for a reason outside the
// project, failed otherwise.
#define NORVE_REQUIRE_SERVER(server)                                                   \
    do {                                                                               \
        if (!(server).started()) {                                                     \
            if (!(server).skip_reason().empty()) GTEST_SKIP() << (server).skip_reason(); \
            FAIL() << (server).failure();                                              \
        }                                                                              \
    } while (false)

// A self-signed certificate (cert.pem, key.pem in dir), for 127.0.0.1 and localhost unless
// names says otherwise; false when openssl cannot make it.
inline bool make_test_certificate(const std::filesystem::path& dir,
                                  const std::string& names = "IP:127.0.0.1,DNS:localhost") {
    std::filesystem::create_directories(dir);
    const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                                " -keyout '" + (dir / "key.pem").string() + "' -out '" + (dir / "cert.pem").string() +
                                "' -days 2 -subj /CN=norve-test-hub -addext subjectAltName=" + names + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

}  // namespace norve::test
