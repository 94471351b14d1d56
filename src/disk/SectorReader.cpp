#include "disk/SectorReader.h"

#include <algorithm>
#include <cstring>

#include "disk/Geometry.h"
#include "platform/KernelServices.h"
#include "text/HexText.h"

namespace vantrel {
namespace {

namespace k = kernel;

// A failed read is split into pieces of this many sectors first, and only a failing piece
// is read sector by sector: one bad sector in a chunk then costs 64 small reads, not 100,000.
constexpr std::int64_t kRetrySectorsPerPiece = 64;

// A chunk cursor releases the cache of the pieces behind it this many bytes at a time: one
// call per piece would cost more than it saves, and a few MiB held are nothing.
constexpr std::size_t kReleaseStepBytes = 8 * 1024 * 1024;

bool seekTo(k::Handle handle, std::int64_t byteOffset) {
    const text::OffsetHalves halves = text::splitOffset(byteOffset);
    auto high = static_cast<std::int32_t>(halves.high);
    return k::SetFilePointer(handle, static_cast<std::int32_t>(halves.low), &high, k::FILE_BEGIN) !=
           0xFFFFFFFFu || halves.low == 0xFFFFFFFFu;
}

enum class PieceOutcome { delivered, deviceEnded, failed };

struct Piece {
    PieceOutcome outcome;
    std::size_t bytesDelivered;
};

Piece readPiece(k::Handle handle, std::int64_t byteOffset, std::uint8_t* into, std::size_t byteCount) {
    if (!seekTo(handle, byteOffset)) return {PieceOutcome::failed, 0};
    std::uint32_t bytesRead = 0;
    if (!k::ReadFile(handle, into, static_cast<std::uint32_t>(byteCount), &bytesRead, nullptr))
        return {PieceOutcome::failed, 0};
    const auto delivered = std::min<std::size_t>(bytesRead, byteCount);
    return {delivered < byteCount ? PieceOutcome::deviceEnded : PieceOutcome::delivered, delivered};
}

// Fills into[0, byteCount) from the device at firstSector. Returns how many bytes hold data
// from the device or zeros for failed sectors; everything after that lies past the device's end.
std::size_t readWithRetry(k::Handle handle, std::int64_t firstSector, std::uint8_t* into,
                          std::size_t byteCount, ReadReport& report) {
    const Piece whole = readPiece(handle, firstSector * kSectorBytes, into, byteCount);
    report.bytesDelivered += static_cast<std::int64_t>(whole.bytesDelivered);
    if (whole.outcome != PieceOutcome::failed) return whole.bytesDelivered;

    const auto sectorBytes = static_cast<std::size_t>(kSectorBytes);
    const std::size_t pieceBytes = kRetrySectorsPerPiece * sectorBytes;
    for (std::size_t pieceStart = 0; pieceStart < byteCount; pieceStart += pieceBytes) {
        const std::size_t thisPiece = std::min(pieceBytes, byteCount - pieceStart);
        const std::int64_t pieceSector = firstSector + static_cast<std::int64_t>(pieceStart / sectorBytes);
        const Piece piece = readPiece(handle, pieceSector * kSectorBytes, into + pieceStart, thisPiece);
        report.bytesDelivered += static_cast<std::int64_t>(piece.bytesDelivered);
        if (piece.outcome == PieceOutcome::delivered) continue;
        if (piece.outcome == PieceOutcome::deviceEnded) return pieceStart + piece.bytesDelivered;

        for (std::size_t sectorStart = 0; sectorStart < thisPiece; sectorStart += sectorBytes) {
            const std::size_t thisSector = std::min(sectorBytes, thisPiece - sectorStart);
            const std::int64_t sector = pieceSector + static_cast<std::int64_t>(sectorStart / sectorBytes);
            std::uint8_t* target = into + pieceStart + sectorStart;
            const Piece one = readPiece(handle, sector * kSectorBytes, target, thisSector);
            report.bytesDelivered += static_cast<std::int64_t>(one.bytesDelivered);
            if (one.outcome == PieceOutcome::deviceEnded) return pieceStart + sectorStart + one.bytesDelivered;
            if (one.outcome == PieceOutcome::failed) {
                std::memset(target, 0, thisSector);
                if (report.unreadableSectors == 0) report.firstUnreadableSector = sector;
                ++report.unreadableSectors;
                auto& ranges = report.unreadableRanges;
                if (!ranges.empty() && ranges.back().firstSector + ranges.back().sectorCount == sector)
                    ++ranges.back().sectorCount;
                else
                    ranges.push_back({sector, 1});
            }
        }
    }
    return byteCount;
}

// Adds what one piece of a read met to the report of the whole read.
void addPieceReport(ReadReport& whole, const ReadReport& piece) {
    whole.bytesDelivered += piece.bytesDelivered;
    if (piece.unreadableSectors == 0) return;
    if (whole.unreadableSectors == 0) whole.firstUnreadableSector = piece.firstUnreadableSector;
    whole.unreadableSectors += piece.unreadableSectors;
    for (const SectorRange& range : piece.unreadableRanges) {
        auto& ranges = whole.unreadableRanges;
        if (!ranges.empty() && ranges.back().firstSector + ranges.back().sectorCount == range.firstSector)
            ranges.back().sectorCount += range.sectorCount;
        else
            ranges.push_back(range);
    }
}

}  // namespace

std::string SectorReader::volumePath(DriveLetter driveLetter) {
    return std::string("\\\\.\\") + driveLetter.withColon();
}

std::string SectorReader::physicalDrivePath(std::int32_t deviceNumber) {
    return "\\\\.\\PhysicalDrive" + std::to_string(deviceNumber);
}

ByteBuffer SectorReader::readChunk(DriveLetter driveLetter, std::int64_t sector) {
    ByteBuffer bytes = readFixed(volumePath(driveLetter), sector, kChunkBytes, chunkSlot_, kChunkBytes);
    noteUnreadable(lastReport_);
    return bytes;
}

ByteBuffer SectorReader::readBlock(DriveLetter driveLetter, std::int64_t sector) {
    ByteBuffer bytes = readFixed(volumePath(driveLetter), sector, kBlockBytes, blockSlot_, kBlockBytes);
    noteUnreadable(lastReport_);
    return bytes;
}

ByteBuffer SectorReader::readPhysicalSector(std::int32_t deviceNumber, std::int64_t sector) {
    return readFixed(physicalDrivePath(deviceNumber), sector, static_cast<std::size_t>(kSectorBytes),
                     sectorSlot_, static_cast<std::size_t>(kSectorBytes));
}

ByteBuffer SectorReader::readSectors(DriveLetter driveLetter, std::int64_t sector,
                                     std::int64_t sectorCount) {
    ByteBuffer bytes = readFixed(volumePath(driveLetter), sector, partBytes(sectorCount), partSlot_, kChunkBytes);
    noteUnreadable(lastReport_);
    return bytes;
}

std::size_t SectorReader::partBytes(std::int64_t sectorCount) {
    return static_cast<std::size_t>(std::clamp<std::int64_t>(sectorCount, 0, kSectorsPerChunk) * kSectorBytes);
}

SectorReader::~SectorReader() { closeHandedOver(); }

void SectorReader::closeHandedOver() {
    if (handedOver_ == k::INVALID_HANDLE_VALUE) return;
    k::CloseHandle(handedOver_);
    handedOver_ = k::INVALID_HANDLE_VALUE;
}

bool SectorReader::canOpen(DriveLetter driveLetter) {
    const std::string path = volumePath(driveLetter);
    ++volumeOpensTotal_;
    const k::Handle handle = k::CreateFileA(path.c_str(), k::GENERIC_READ, k::FILE_SHARE_READ | k::FILE_SHARE_WRITE,
                                            nullptr, k::OPEN_EXISTING, 0, 0);
    closeHandedOver();
    if (handle == k::INVALID_HANDLE_VALUE) return false;
    k::CloseHandle(handle);
    return true;
}

ByteBuffer SectorReader::readFixed(const std::string& devicePath, std::int64_t sector,
                                   std::size_t byteCount, Storage& slot, std::size_t capacityBytes) {
    lastReport_ = ReadReport{};
    ++volumeOpensTotal_;
    const k::Handle handle = k::CreateFileA(devicePath.c_str(), k::GENERIC_READ,
                                            k::FILE_SHARE_READ | k::FILE_SHARE_WRITE, nullptr,
                                            k::OPEN_EXISTING, 0, 0);
    closeHandedOver();
    if (handle == k::INVALID_HANDLE_VALUE) {
        slot.reset();
        return {};
    }
    ByteBuffer bytes = readThrough(handle, sector, byteCount, slot, capacityBytes);
    k::CloseHandle(handle);
    return bytes;
}

void SectorReader::noteUnreadable(const ReadReport& report) {
    for (const SectorRange& range : report.unreadableRanges) unreadableMet_.add(range);
}

ByteBuffer SectorReader::readThrough(std::intptr_t handle, std::int64_t sector, std::size_t byteCount, Storage& slot,
                                     std::size_t capacityBytes) {
    lastReport_.opened = true;
    prepareSlot(slot, byteCount, capacityBytes);
    const std::size_t bytesFilled = readWithRetry(handle, sector, slot->data(), byteCount, lastReport_);
    bytesReadTotal_ += lastReport_.bytesDelivered;
    // Zero what the device did not deliver, as if the buffer had been zeroed before the read.
    std::memset(slot->data() + bytesFilled, 0, byteCount - bytesFilled);
    return viewOf(slot);
}

}  // namespace vantrel

namespace vantrel {

void SectorReader::countReadsOf(const SectorReader& helper) {
    bytesReadTotal_ += helper.bytesReadTotal_;
    volumeOpensTotal_ += helper.volumeOpensTotal_;
    for (const SectorRange& range : helper.unreadableMet_.runs()) unreadableMet_.add(range);
}

SectorReader::ChunkCursor::ChunkCursor(SectorReader& reader, DriveLetter driveLetter, std::int64_t firstSector,
                                       std::size_t pieceBytes)
    : reader_(reader), driveLetter_(driveLetter), firstSector_(firstSector),
      pieceBytes_(std::clamp(pieceBytes / static_cast<std::size_t>(kSectorBytes) * static_cast<std::size_t>(kSectorBytes),
                             static_cast<std::size_t>(kSectorBytes), kChunkBytes)),
      pieceSource_(reader.pieceSource_) {
    reader_.lastReport_ = ReadReport{};
    const std::string path = volumePath(driveLetter);
    ++reader_.volumeOpensTotal_;
    const k::Handle handle = k::CreateFileA(path.c_str(), k::GENERIC_READ, k::FILE_SHARE_READ | k::FILE_SHARE_WRITE,
                                            nullptr, k::OPEN_EXISTING, 0, 0);
    reader_.closeHandedOver();
    if (handle == k::INVALID_HANDLE_VALUE) return;
    handle_ = handle;
    opened_ = true;
    report_.opened = true;
    reader_.lastReport_ = report_;
    if (pieceSource_ != nullptr)
        pieceSource_->expectPieces(firstSector_, firstSector_ + kSectorsPerChunk, pieceBytes_);
}

SectorReader::ChunkCursor::~ChunkCursor() {
    if (!opened_) return;
    if (pieceSource_ != nullptr) pieceSource_->stopPieces();
    // A chunk read to its end is followed by the next one, as a scan goes; a cursor given up
    // early (a scan stopped) or at the device's end has no successor to hand its device to.
    if (nextOffset_ < kChunkBytes || deviceEnded_) {
        k::CloseHandle(handle_);
        return;
    }
    releaseUpTo(kChunkBytes);
    reader_.closeHandedOver();
    reader_.handedOver_ = handle_;
}

void SectorReader::ChunkCursor::releaseUpTo(std::size_t endOffset) {
    if (endOffset <= releasedOffset_) return;
    k::releaseCachedBytes(handle_, static_cast<std::uint64_t>(firstSector_) * kSectorBytes + releasedOffset_,
                          endOffset - releasedOffset_);
    releasedOffset_ = endOffset;
}

void SectorReader::ChunkCursor::readInto(std::int64_t firstSector, std::uint8_t* into, std::size_t byteCount,
                                         ReadReport& pieceReport) {
    pieceReport.opened = true;
    if (!deviceEnded_) {
        const std::size_t filled = readWithRetry(handle_, firstSector, into, byteCount, pieceReport);
        reader_.bytesReadTotal_ += pieceReport.bytesDelivered;
        // What the device did not deliver reads as zeros, as in readChunk; past the device's
        // end there is nothing more to ask for.
        if (filled < byteCount) {
            std::memset(into + filled, 0, byteCount - filled);
            deviceEnded_ = true;
        }
    } else {
        std::memset(into, 0, byteCount);
    }
    addPieceReport(report_, pieceReport);
    reader_.noteUnreadable(pieceReport);
    // Reads the receiver makes between pieces have reports of their own; this one is the
    // chunk's again.
    reader_.lastReport_ = report_;
}

ByteBuffer SectorReader::ChunkCursor::next() {
    pieceUnreadable_.clear();
    if (!opened_ || nextOffset_ >= kChunkBytes) return {};
    const std::size_t thisPiece = std::min(pieceBytes_, kChunkBytes - nextOffset_);
    // The pieces before this one are in their receivers' buffers; their bytes will not be
    // read through the cache again.
    if (nextOffset_ - releasedOffset_ >= kReleaseStepBytes) releaseUpTo(nextOffset_);
    pieceFirstSector_ = firstSector_ + static_cast<std::int64_t>(nextOffset_) / kSectorBytes;
    nextOffset_ += thisPiece;
    if (!rest_.empty()) {
        // Cut from the rest read before; its failed sectors are those of this piece's range.
        const auto restOffset = static_cast<std::size_t>((pieceFirstSector_ - restFirstSector_) * kSectorBytes);
        const std::int64_t pieceEndSector = pieceFirstSector_ + static_cast<std::int64_t>(thisPiece) / kSectorBytes;
        for (const SectorRange& range : restUnreadable_) {
            const std::int64_t first = std::max(range.firstSector, pieceFirstSector_);
            const std::int64_t end = std::min(range.firstSector + range.sectorCount, pieceEndSector);
            if (first < end) pieceUnreadable_.push_back({first, end - first});
        }
        return rest_.share(restOffset, thisPiece);
    }
    if (pieceSource_ != nullptr && !deviceEnded_) {
        ByteBuffer copied = pieceSource_->takePiece(pieceFirstSector_, thisPiece);
        if (copied.size() == thisPiece) {
            // Bytes the cache held are bytes the device delivered, and none of them failed.
            ReadReport pieceReport;
            pieceReport.opened = true;
            pieceReport.bytesDelivered = static_cast<std::int64_t>(thisPiece);
            reader_.bytesReadTotal_ += pieceReport.bytesDelivered;
            addPieceReport(report_, pieceReport);
            reader_.lastReport_ = report_;
            return copied;
        }
    }
    Storage& slot = reader_.pieceSlots_.prepared(thisPiece, pieceBytes_);
    ReadReport pieceReport;
    readInto(pieceFirstSector_, slot->data(), thisPiece, pieceReport);
    pieceUnreadable_ = std::move(pieceReport.unreadableRanges);
    return viewOf(slot);
}

ByteBuffer SectorReader::ChunkCursor::rest() {
    if (!rest_.empty() || !opened_ || nextOffset_ >= kChunkBytes) return rest_;
    // The rest comes in one read, and the pieces from it.
    if (pieceSource_ != nullptr) pieceSource_->stopPieces();
    const std::size_t restBytes = kChunkBytes - nextOffset_;
    restFirstSector_ = firstSector_ + static_cast<std::int64_t>(nextOffset_) / kSectorBytes;
    Storage& slot = reader_.restSlot_;
    prepareSlot(slot, restBytes, kChunkBytes);
    ReadReport restReport;
    readInto(restFirstSector_, slot->data(), restBytes, restReport);
    restUnreadable_ = std::move(restReport.unreadableRanges);
    rest_ = viewOf(slot);
    return rest_;
}

ByteBuffer SectorReader::ChunkCursor::readAside(std::int64_t sector, std::int64_t sectorCount) {
    reader_.lastReport_ = ReadReport{};
    if (!opened_) return {};
    ByteBuffer bytes = reader_.readThrough(handle_, sector, partBytes(sectorCount), reader_.asideSlot_, kChunkBytes);
    if (reader_.lastReport_.unreadableSectors > 0 && !reader_.canOpen(driveLetter_)) {
        reader_.lastReport_ = ReadReport{};
        return {};
    }
    reader_.noteUnreadable(reader_.lastReport_);
    return bytes;
}

}  // namespace vantrel
