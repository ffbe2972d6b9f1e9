// Placeholder import run: the frame and the conference lines only.
#include "import/import_run.hpp"

#include "config/run_frame.hpp"

namespace norve {

void import_run() {
    begin_import_frame();
    ConferenceEntry entry;
    while (next_conference(ListEnd::at_blank_line, entry)) {
    }
    end_import_frame();
}

}  // namespace norve
