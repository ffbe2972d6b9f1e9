#pragma once
// The import run: QWK packets into GT message areas.
namespace norve {

// Runs the whole import and returns. A board's packet is deleted once its last conference
// line is imported; a run ended before that (a fatal code, a kill) leaves it for the next run.
void import_run();

// Whether the last import run kept a packet that it should have imported (damaged, not
// unpacked, not archived, or not deleted); a command-line import then ends with exit code 32.
bool import_kept_packet();

}  // namespace norve
