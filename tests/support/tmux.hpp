#pragma once
// Runs a command in a detached tmux session of its own (a private server socket, 80 x 25),
// for tests that drive the built program on a real terminal: send keys, capture the pane as
// text or with its colours, wait for a text with a bounded poll, read the exit code that the
// wrapper prints when the command ends. The server is killed when the session object goes.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <unistd.h>

namespace norve::test {

// A word quoted for the shell.
inline std::string shell_quote(std::string_view word) {
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// What a command writes to its standard output.
inline std::string command_output(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

inline bool tmux_available() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

// One cell of a captured pane: its character (UTF-8) and SGR colours (30-37, 40-47; 39 and
// 49 for the defaults).
struct PaneCell {
    std::string ch;
    int fg = 39;
    int bg = 49;
    bool bold = false;
};

// Reads the rows of a `capture-pane -e` text into cells.
inline std::vector<std::vector<PaneCell>> parse_pane(std::string_view text) {
    std::vector<std::vector<PaneCell>> rows(1);
    PaneCell pen;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            rows.emplace_back();
            ++i;
        } else if (c == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
            std::size_t end = text.find_first_of("ABCDEFGHJKSTfmhl", i + 2);
            if (end == std::string_view::npos) break;
            if (text[end] == 'm') {
                std::vector<int> params;
                std::string number;
                for (char p : text.substr(i + 2, end - i - 2)) {
                    if (p == ';') {
                        params.push_back(number.empty() ? 0 : std::stoi(number));
                        number.clear();
                    } else {
                        number += p;
                    }
                }
                params.push_back(number.empty() ? 0 : std::stoi(number));
                for (std::size_t k = 0; k < params.size(); ++k) {
                    const int p = params[k];
                    if (p == 0) {
                        pen = PaneCell{};
                    } else if (p == 1) {
                        pen.bold = true;
                    } else if (p == 22) {
                        pen.bold = false;
                    } else if ((p >= 30 && p <= 37) || p == 39) {
                        pen.fg = p;
                    } else if ((p >= 40 && p <= 47) || p == 49) {
                        pen.bg = p;
                    } else if ((p == 38 || p == 48) && k + 1 < params.size()) {
                        // 256-colour and direct colours are passed over: 5;n or 2;r;g;b.
                        k += params[k + 1] == 5 ? 2 : 4;
                    }
                }
            }
            i = end + 1;
        } else {
            std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            PaneCell cell = pen;
            cell.ch = std::string(text.substr(i, len));
            rows.back().push_back(cell);
            i += len;
        }
    }
    return rows;
}

class TmuxSession {
public:
    // Runs `command` through the shell in a fresh session (80 x 25 unless told); when it ends,
    // the pane shows "[norve exit N]" and stays open until the session is killed.
    explicit TmuxSession(const std::string& command, int width = 80, int height = 25) {
        static int counter = 0;
        socket_ = (std::filesystem::temp_directory_path() /
                   ("norve-tmux-" + std::to_string(getpid()) + "-" + std::to_string(++counter)))
                      .string();
        const std::string wrapped =
            command + "; echo \"[norve exit $?]\"; exec sleep 3600";
        tmux("new-session -d -s norve -x " + std::to_string(width) + " -y " + std::to_string(height) +
             " " + shell_quote("sh -c " + shell_quote(wrapped)));
    }
    ~TmuxSession() {
        tmux("kill-server");
        std::error_code ignored;
        std::filesystem::remove(socket_, ignored);
    }
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // Keys in tmux's names: "Escape", "C-c", "Enter", "Down", or literal text.
    void send_keys(const std::string& keys) { tmux("send-keys -t norve " + keys); }

    std::string capture(bool with_colours = false) {
        return command_output("tmux -S " + shell_quote(socket_) + " capture-pane -p " +
                              (with_colours ? "-e " : "") + "-t norve 2>/dev/null");
    }

    // Polls the pane until it shows `text`; false when it has not after `limit`.
    bool wait_for_text(std::string_view text,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return poll_pane(limit, [&](const std::string& pane) {
            return pane.find(text) != std::string::npos;
        });
    }

    // The command's exit code, once it has ended; nothing if it has not within `limit`.
    std::optional<int> exit_code(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        static constexpr std::string_view marker = "[norve exit ";
        std::optional<int> code;
        poll_pane(limit, [&](const std::string& pane) {
            const std::size_t at = pane.find(marker);
            if (at == std::string::npos) return false;
            const std::size_t digits = at + marker.size();
            const std::size_t end = pane.find(']', digits);
            if (end == std::string::npos || end == digits) return false;
            code = std::stoi(pane.substr(digits, end - digits));
            return true;
        });
        return code;
    }

private:
    template <typename Seen>
    bool poll_pane(std::chrono::milliseconds limit, Seen seen) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (seen(capture())) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    void tmux(const std::string& args) {
        const std::string line =
            "tmux -S " + shell_quote(socket_) + " -f /dev/null " + args + " >/dev/null 2>&1";
        int ignored = std::system(line.c_str());
        (void)ignored;
    }

    std::string socket_;
};

}  // namespace norve::test
