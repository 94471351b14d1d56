#include "DiskImage.h"

#include <fstream>
#include <stdexcept>

#include "FileLength.h"

namespace vantrel::testing {

namespace {

void putLe(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint64_t value, std::size_t width) {
    if (offset + width > bytes.size()) throw std::out_of_range("field outside the sector being built");
    for (std::size_t i = 0; i < width; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void putText(std::vector<std::uint8_t>& bytes, std::size_t offset, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) bytes.at(offset + i) = static_cast<std::uint8_t>(text[i]);
}

void putSignature(std::vector<std::uint8_t>& sector) {
    sector[510] = 0x55;
    sector[511] = 0xAA;
}

constexpr std::uint32_t kGptEntryCount = 128;
constexpr std::uint32_t kGptEntryBytes = 128;
constexpr std::uint64_t kGptArraySectors = kGptEntryCount * kGptEntryBytes / kImageSectorBytes;

std::vector<std::uint8_t> gptHeader(std::uint64_t myLba, std::uint64_t alternateLba, std::uint64_t diskSectors,
                                    std::uint64_t entriesLba, std::uint32_t entriesCrc) {
    std::vector<std::uint8_t> h(kImageSectorBytes, 0);
    putText(h, 0, "EFI PART");
    putLe(h, 8, 0x00010000, 4);  // revision 1.0
    putLe(h, 12, 92, 4);
    putLe(h, 24, myLba, 8);
    putLe(h, 32, alternateLba, 8);
    putLe(h, 40, 2 + kGptArraySectors, 8);                // first usable
    putLe(h, 48, diskSectors - 2 - kGptArraySectors, 8);  // last usable
    for (std::size_t i = 0; i < 16; ++i) h[56 + i] = static_cast<std::uint8_t>(0x10 + i);  // disk GUID
    putLe(h, 72, entriesLba, 8);
    putLe(h, 80, kGptEntryCount, 4);
    putLe(h, 84, kGptEntryBytes, 4);
    putLe(h, 88, entriesCrc, 4);
    putLe(h, 16, crc32(std::span(h).first(92)), 4);
    return h;
}

}  // namespace

void createImage(const std::filesystem::path& image, std::uint64_t lengthBytes) {
    {
        std::ofstream create(image, std::ios::binary | std::ios::trunc);
        if (!create) throw std::runtime_error("cannot create " + image.string());
    }
    setFileLength(image, lengthBytes);
}

void writeBytesAt(const std::filesystem::path& image, std::uint64_t byteOffset, std::span<const std::uint8_t> bytes) {
    std::fstream out(image, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(byteOffset));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + image.string());
}

std::vector<std::uint8_t> readBytesAt(const std::filesystem::path& image, std::uint64_t byteOffset,
                                      std::uint64_t lengthBytes) {
    std::ifstream in(image, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + image.string());
    in.seekg(static_cast<std::streamoff>(byteOffset));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(lengthBytes));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

std::vector<std::uint8_t> offsetPattern(std::uint64_t firstByte, std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint64_t position = firstByte + i;
        const std::uint64_t word = position & ~std::uint64_t{7};
        bytes[i] = static_cast<std::uint8_t>((word >> (8 * (position & 7))) ^ 0xA5);
    }
    return bytes;
}

std::vector<std::uint8_t> mbrSector(const std::array<MbrEntry, 4>& entries) {
    std::vector<std::uint8_t> sector(kImageSectorBytes, 0);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const std::size_t b = 446 + 16 * k;
        sector[b] = entries[k].status;
        sector[b + 4] = entries[k].type;
        putLe(sector, b + 8, entries[k].firstSector, 4);
        putLe(sector, b + 12, entries[k].sectorCount, 4);
    }
    putSignature(sector);
    return sector;
}

void writeMbr(const std::filesystem::path& image, std::uint64_t sectorNumber, const std::array<MbrEntry, 4>& entries) {
    writeBytesAt(image, sectorNumber * kImageSectorBytes, mbrSector(entries));
}

void writeEbrChain(const std::filesystem::path& image, std::uint32_t extendedFirstSector, std::uint8_t linkType,
                   std::span<const LogicalPartition> logicals) {
    for (std::size_t i = 0; i < logicals.size(); ++i) {
        const LogicalPartition& l = logicals[i];
        std::array<MbrEntry, 4> entries{};
        entries[0] = {0x00, l.type, l.gapSectors, l.sectorCount};
        if (i + 1 < logicals.size()) {
            const LogicalPartition& next = logicals[i + 1];
            entries[1] = {0x00, linkType, next.recordSector - extendedFirstSector, next.gapSectors + next.sectorCount};
        }
        writeMbr(image, l.recordSector, entries);
    }
}

void writeGpt(const std::filesystem::path& image, std::uint64_t diskSectors, std::span<const GptEntry> entries) {
    std::vector<std::uint8_t> array(kGptEntryCount * kGptEntryBytes, 0);
    for (const GptEntry& e : entries) {
        const std::size_t b = static_cast<std::size_t>(e.slot) * kGptEntryBytes;
        for (std::size_t i = 0; i < 16; ++i) array.at(b + i) = e.type[i];
        for (std::size_t i = 0; i < 16; ++i) array[b + 16 + i] = static_cast<std::uint8_t>(0x40 + e.slot + i);  // unique GUID
        putLe(array, b + 32, e.firstLba, 8);
        putLe(array, b + 40, e.lastLba, 8);
    }
    const std::uint32_t arrayCrc = crc32(array);
    const std::uint64_t lastLba = diskSectors - 1;
    const std::uint64_t backupArrayLba = lastLba - kGptArraySectors;

    const std::uint32_t protectiveCount = diskSectors - 1 > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(diskSectors - 1);
    writeMbr(image, 0, {MbrEntry{0x00, 0xEE, 1, protectiveCount}, MbrEntry{}, MbrEntry{}, MbrEntry{}});
    writeBytesAt(image, 1 * kImageSectorBytes, gptHeader(1, lastLba, diskSectors, 2, arrayCrc));
    writeBytesAt(image, 2 * kImageSectorBytes, array);
    writeBytesAt(image, backupArrayLba * kImageSectorBytes, array);
    writeBytesAt(image, lastLba * kImageSectorBytes, gptHeader(lastLba, 1, diskSectors, backupArrayLba, arrayCrc));
}

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

std::vector<std::uint8_t> bootSector(BootSectorKind kind, std::uint64_t totalSectors) {
    std::vector<std::uint8_t> s(kImageSectorBytes, 0);
    putSignature(s);
    switch (kind) {
    case BootSectorKind::fat16: {
        std::uint64_t sectorsPerCluster = 1;
        while (totalSectors / sectorsPerCluster >= 65525 && sectorsPerCluster < 128) sectorsPerCluster *= 2;
        const std::uint64_t fatSectors = ((totalSectors / sectorsPerCluster + 2) * 2 + 511) / 512;
        s[0] = 0xEB; s[1] = 0x3C; s[2] = 0x90;
        putText(s, 3, "MSDOS5.0");
        putLe(s, 11, 512, 2);
        s[13] = static_cast<std::uint8_t>(sectorsPerCluster);
        putLe(s, 14, 1, 2);   // reserved sectors
        s[16] = 2;            // FATs
        putLe(s, 17, 512, 2); // root entries
        if (totalSectors < 65536) putLe(s, 19, totalSectors, 2); else putLe(s, 32, totalSectors, 4);
        s[21] = 0xF8;
        putLe(s, 22, fatSectors, 2);
        putLe(s, 24, 63, 2);
        putLe(s, 26, 255, 2);
        s[36] = 0x80;
        s[38] = 0x29;
        putText(s, 43, "NO NAME    ");
        putText(s, 54, "FAT16   ");
        break;
    }
    case BootSectorKind::fat32: {
        const std::uint64_t sectorsPerCluster = 8;
        const std::uint64_t fatSectors = ((totalSectors / sectorsPerCluster + 2) * 4 + 511) / 512;
        s[0] = 0xEB; s[1] = 0x58; s[2] = 0x90;
        putText(s, 3, "MSWIN4.1");
        putLe(s, 11, 512, 2);
        s[13] = static_cast<std::uint8_t>(sectorsPerCluster);
        putLe(s, 14, 32, 2);
        s[16] = 2;
        s[21] = 0xF8;
        putLe(s, 24, 63, 2);
        putLe(s, 26, 255, 2);
        putLe(s, 32, totalSectors, 4);
        putLe(s, 36, fatSectors, 4);
        putLe(s, 44, 2, 4);  // root cluster
        putLe(s, 48, 1, 2);  // FSInfo sector
        putLe(s, 50, 6, 2);  // backup boot sector
        s[64] = 0x80;
        s[66] = 0x29;
        putText(s, 71, "NO NAME    ");
        putText(s, 82, "FAT32   ");
        break;
    }
    case BootSectorKind::exfat:
        s[0] = 0xEB; s[1] = 0x76; s[2] = 0x90;
        putText(s, 3, "EXFAT   ");
        putLe(s, 72, totalSectors, 8);
        s[108] = 9;  // bytes per sector: 2^9
        s[109] = 3;  // sectors per cluster: 2^3
        s[110] = 1;  // FATs
        break;
    case BootSectorKind::ntfs:
        s[0] = 0xEB; s[1] = 0x52; s[2] = 0x90;
        putText(s, 3, "NTFS    ");
        putLe(s, 11, 512, 2);
        s[13] = 8;
        s[21] = 0xF8;
        putLe(s, 40, totalSectors - 1, 8);  // NTFS keeps its backup boot sector past the count
        putLe(s, 48, 4, 8);                 // first MFT cluster
        break;
    }
    return s;
}

}  // namespace vantrel::testing
