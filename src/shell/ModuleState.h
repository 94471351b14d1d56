#pragma once
// What the module keeps between windows: the scan state, the sector reader with its
// retained buffers and the scan engine with its last chunk. Created by the first call of
// zerava, kept when a window closes, released when the library unloads.

#include "carve/AviCarver.h"
#include "disk/ScanState.h"
#include "disk/SectorReader.h"

namespace vantrel::shell {

struct ModuleState {
    ScanState scanState;
    SectorReader reader;
    AviCarver carver{reader};
};

// The module's one instance, constructed on first use.
ModuleState& moduleState();

}  // namespace vantrel::shell
