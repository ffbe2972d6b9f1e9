// rep_contents <packet>...: lists what reply packets hold, a line per message.
#include <iostream>

#include "export/reply_contents.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: rep_contents <BBS id>.REP...\n";
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::cout << argv[i] << ":\n";
        norve::ArchiveResult result = norve::list_reply_packet(argv[i], std::cout);
        if (!result.ok()) {
            std::cerr << argv[i] << ": " << result.reason << "\n";
            status = 1;
        }
    }
    return status;
}
