#pragma once
// Where the scan puts what it finds: each accepted file as it is listed, and each file's
// verdict once its bytes were read. The scan only pushes; the list that keeps the entries and
// shows them belongs to the faces (model/FoundFileList.h).

#include <cstdint>

#include "carve/EntryVerdict.h"

namespace vantrel {

class FoundEntrySink {
public:
    virtual ~FoundEntrySink() = default;

    // A file found at startSector, sectorCount sectors long; answers the entry's index, by
    // which its verdict comes later.
    virtual std::int32_t entryFound(std::int64_t startSector, std::int64_t sectorCount) = 0;
    // The verdict of the entry at entryIndex became known (or changed).
    virtual void verdictFound(std::int32_t entryIndex, const EntryVerdict& verdict) = 0;
};

}  // namespace vantrel
