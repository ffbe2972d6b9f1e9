#pragma once
// The export run: new local GT messages into reply packets.
namespace norve {

void export_run();

}  // namespace norve
