// Placeholder export run: the frame and the conference lines only.
#include "export/export_run.hpp"

#include "config/run_frame.hpp"

namespace norve {

void export_run() {
    begin_export_frame();
    ConferenceEntry entry;
    while (next_conference(ListEnd::at_end_of_file, entry)) {
    }
    end_export_frame();
}

}  // namespace norve
