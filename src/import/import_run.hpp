#pragma once
// The import run: QWK packets into GT message areas.
namespace norve {

void import_run();

}  // namespace norve
