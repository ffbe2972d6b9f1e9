#pragma once
// MultiMail 0.52, the QWK offline reader of Debian's package multimail, run inside tmux on a
// private server socket, so that a test can read what it shows and type at it.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace norve::test {

// A complete .mmailrc, so that MultiMail asks none of its first-run questions.
inline void write_mmailrc(const std::filesystem::path& home) {
    for (const char* sub : {"down", "up", "save"}) std::filesystem::create_directories(home / sub);
    const std::string d = home.string();
    std::ofstream rc(home / ".mmailrc", std::ios::trunc);
    rc << "Version: 0.52\nUserName: Test Reader\nInetAddr: \nQuoteHead: -=> %f wrote to %t <=-\n"
          "InetQuote: On %d, %f wrote:\nmmHomeDir: " << d << "\nTempDir: " << d << "\nsignature: \n"
          "editor: vi\nPacketDir: " << d << "/down\nReplyDir: " << d << "/up\nSaveDir: " << d << "/save\n"
          "AddressBook: " << d << "/addressbook\nTaglineFile: " << d << "/taglines\nColorFile: " << d
       << "/colors\nUseColors: No\nTransparency: No\nBackFill: Yes\n"
          "arjUncompressCommand: arj e\nzipUncompressCommand: unzip -joLq\n"
          "lhaUncompressCommand: lha efi\nrarUncompressCommand: rar e -cl -o+ -inul\n"
          "tarUncompressCommand: tar zxf\nunknownUncompressCommand: xxuncompress\n"
          "arjCompressCommand: arj a -e\nzipCompressCommand: zip -jkq\nlhaCompressCommand: lha af\n"
          "rarCompressCommand: rar u -ep -inul\ntarCompressCommand: tar zcf\n"
          "unknownCompressCommand: xxcompress\n"
          "PacketSort: Time\nAreaMode: Subscribed\nLetterSort: Subject\nLetterMode: Unread\n"
          "ClockMode: Time\nCharset: Latin-1\nUseTaglines: No\nAutoSaveReplies: Yes\nStripSoftCR: No\n"
          "BeepOnPers: No\nUseLynxNav: Yes\nReOnReplies: Yes\nQuoteWrapCols: 78\nMaxLines: 0\n"
          "outCharset: iso-8859-1\nUseQPMailHead: Yes\nUseQPNewsHead: Yes\nUseQPMail: Yes\n"
          "UseQPNews: No\nExpertMode: No\nIgnoreNDX: No\nMouse: No\n";
}

inline bool program_on_path(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string command_output(const std::string& command) {
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

class MultiMailSession {
public:
    // Starts "mm <packet>" with MMAIL=home in a 100 x 40 tmux window. The paths are the test's
    // own temporary ones and hold no quote.
    MultiMailSession(const std::filesystem::path& home, const std::filesystem::path& packet)
        : socket_((home / "tmux.sock").string()) {
        tmux("new-session -d -x 100 -y 40 'env MMAIL=" + home.string() + " TERM=screen mm " +
             packet.string() + "'");
    }
    ~MultiMailSession() { tmux("kill-server"); }
    MultiMailSession(const MultiMailSession&) = delete;
    MultiMailSession& operator=(const MultiMailSession&) = delete;

    // The screen as it stands; with_attributes keeps the escape codes of bold and reverse.
    std::string screen(bool with_attributes = false) {
        return command_output("tmux -S " + socket_ + " capture-pane -p" + (with_attributes ? " -e" : ""));
    }
    void keys(const std::string& keys) { tmux("send-keys " + keys); }

    // Waits until the screen shows text (at most 20 seconds); the screen as last seen.
    std::string wait_for(const std::string& text, bool with_attributes = false) {
        std::string shown;
        for (int i = 0; i < 200; ++i) {
            shown = screen(with_attributes);
            if (shown.find(text) != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return shown;
    }

private:
    void tmux(const std::string& args) {
        int ignored = std::system(("tmux -S " + socket_ + " " + args + " >/dev/null 2>&1").c_str());
        (void)ignored;
    }
    std::string socket_;
};

}  // namespace norve::test
