/*
 * Assembles an AVI file in memory from the inside out: payloads are built first and then wrapped
 * by putChunk or list, so each size comes from a finished vector. buildAvi makes the header list,
 * fills the movi data and the index side by side in one loop, and joins them under the RIFF header
 * last. An unclosed recording goes through the same steps with placeholder counts and sizes and no
 * index.
 */
#include "AviBuilder.h"

namespace vantrel::testing {
namespace {

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void putId(std::vector<std::uint8_t>& out, const std::string& id) { out.insert(out.end(), id.begin(), id.end()); }

// The size field holds the unpadded length; the pad byte that keeps the next chunk on an even
// offset is not counted. 307 bytes of data give size 307 and take 308 bytes after the header.
void putChunk(std::vector<std::uint8_t>& out, const std::string& id, const std::vector<std::uint8_t>& data) {
    putId(out, id);
    put32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2) out.push_back(0);
}

// The size counts the four type letters but not the eight bytes before them: 100 bytes of content
// give size 104 and 112 bytes in all.
std::vector<std::uint8_t> list(const std::string& type, const std::vector<std::uint8_t>& content) {
    std::vector<std::uint8_t> out;
    putId(out, "LIST");
    put32(out, static_cast<std::uint32_t>(content.size() + 4));
    putId(out, type);
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// Needs at least four letters. The first lands in the low byte, so put32 writes them back in
// reading order.
std::uint32_t code(const std::string& text) {
    return std::uint32_t{static_cast<std::uint8_t>(text[0])} | std::uint32_t{static_cast<std::uint8_t>(text[1])} << 8 |
           std::uint32_t{static_cast<std::uint8_t>(text[2])} << 16 | std::uint32_t{static_cast<std::uint8_t>(text[3])} << 24;
}

// Gives 56 bytes with the length at offset 32, where readHeaderList looks for it.
std::vector<std::uint8_t> streamHeader(const std::string& type, std::uint32_t handler, std::uint32_t scale,
                                       std::uint32_t rate, std::uint32_t length, std::uint32_t sampleSize) {
    std::vector<std::uint8_t> data;
    putId(data, type);
    put32(data, handler);
    for (std::uint32_t field : {0u, 0u, 0u, scale, rate, 0u, length, 0u, 0xFFFFFFFFu, sampleSize, 0u, 0u}) put32(data, field);
    return data;
}

}  // namespace

std::vector<std::uint8_t> mpeg4Frame(int codingType, std::size_t bytes) {
    // The coding type fills the top two bits after the start code: 1 gives 0x50, 2 gives 0x90. The
    // filler stays within 0x55 to 0x5B, so it cannot form another start code.
    std::vector<std::uint8_t> frame = {0, 0, 1, 0xB6, static_cast<std::uint8_t>(codingType << 6 | 0x10)};
    while (frame.size() < bytes) frame.push_back(static_cast<std::uint8_t>(0x55 + frame.size() % 7));
    return frame;
}

std::vector<std::uint8_t> buildAvi(const AviSpec& spec) {
    const auto frameBytes = [&](int i) {
        if (spec.frameBytes) return spec.frameBytes(i);
        std::vector<std::uint8_t> frame(300 + 7 * static_cast<std::size_t>(i));
        for (std::size_t b = 0; b < frame.size(); ++b) frame[b] = static_cast<std::uint8_t>(b * 31 + i + 1);
        return frame;
    };
    const std::uint32_t codec = code(spec.videoCodec);
    const std::uint32_t streams = spec.sound ? 2 : 1;

    std::vector<std::uint8_t> avih;
    for (std::uint32_t field : {40000u, 0u, 0u, spec.sizesWritten ? 0x10u : 0u,
                                spec.sizesWritten ? static_cast<std::uint32_t>(spec.frames) : 0u, 0u, streams, 0u, 160u, 120u,
                                0u, 0u, 0u, 0u})
        put32(avih, field);
    std::vector<std::uint8_t> header;
    putChunk(header, "avih", avih);
    std::vector<std::uint8_t> video;
    // An unclosed recording gets 1 << 30 as its stream length, while its frame count in avih is 0.
    putChunk(video, "strh", streamHeader("vids", codec, 1, 25, spec.sizesWritten ? spec.frames : 1u << 30, 0));
    std::vector<std::uint8_t> bitmap;
    for (std::uint32_t field : {40u, 160u, 120u, 0x00180001u, codec, 0u, 0u, 0u, 0u, 0u}) put32(bitmap, field);
    putChunk(video, "strf", bitmap);
    putChunk(video, "JUNK", std::vector<std::uint8_t>(100, 0));
    const std::vector<std::uint8_t> videoList = list("strl", video);
    header.insert(header.end(), videoList.begin(), videoList.end());
    if (spec.sound) {
        std::vector<std::uint8_t> sound;
        const std::uint32_t samples = static_cast<std::uint32_t>(spec.frames) * spec.soundChunkBytes / 2;
        putChunk(sound, "strh", streamHeader("auds", 1, 1, 8000, spec.sizesWritten ? samples : 1u << 30, 2));
        std::vector<std::uint8_t> wave = {1, 0, 1, 0};  // PCM, mono
        put32(wave, 8000);
        put32(wave, 16000);
        wave.insert(wave.end(), {2, 0, 16, 0});
        putChunk(sound, "strf", wave);
        const std::vector<std::uint8_t> soundList = list("strl", sound);
        header.insert(header.end(), soundList.begin(), soundList.end());
    }

    std::vector<std::uint8_t> movi;
    std::vector<std::uint8_t> index;
    // "at" is an offset into the movi content, which starts four bytes after the "movi" letters,
    // so the first chunk's 0 is written as 4.
    const auto indexEntry = [&](const std::string& id, std::uint32_t flags, std::size_t at, std::size_t size) {
        putId(index, id);
        put32(index, flags);
        put32(index, static_cast<std::uint32_t>(at + 4));  // from "movi"
        put32(index, static_cast<std::uint32_t>(size));
    };
    for (int i = 0; i < spec.frames; ++i) {
        std::vector<std::uint8_t> record;
        std::vector<std::uint8_t>& into = spec.recordLists ? record : movi;
        // The record is wrapped only after its chunks are indexed, so the 12 bytes of its coming
        // list header are added beforehand.
        const std::size_t base = spec.recordLists ? movi.size() + 12 : 0;
        const std::vector<std::uint8_t> frame = frameBytes(i);
        // Must run before putChunk, while into.size() is still where the chunk header will start.
        // Without record lists, frame 0 of 300 bytes is entered at 4 and its sound at 312.
        indexEntry("00dc", !spec.indexSaysKey || spec.indexSaysKey(i) ? 0x10 : 0, base + into.size(), frame.size());
        putChunk(into, "00dc", frame);
        if (spec.sound) {
            std::vector<std::uint8_t> samples(spec.soundChunkBytes);
            for (std::size_t b = 0; b < samples.size(); ++b) samples[b] = static_cast<std::uint8_t>(b + i * 3);
            indexEntry("01wb", 0x10, base + into.size(), samples.size());
            putChunk(into, "01wb", samples);
        }
        if (spec.recordLists) {
            const std::vector<std::uint8_t> rec = list("rec ", record);
            movi.insert(movi.end(), rec.begin(), rec.end());
        }
    }

    std::vector<std::uint8_t> body;
    const std::vector<std::uint8_t> headerList = list("hdrl", header);
    body.insert(body.end(), headerList.begin(), headerList.end());
    std::vector<std::uint8_t> moviList = list("movi", movi);
    // Bytes 4 to 7 of a list are its size; the chunks behind them stay whole.
    if (!spec.sizesWritten) moviList[4] = moviList[5] = moviList[6] = moviList[7] = 0xFF;
    body.insert(body.end(), moviList.begin(), moviList.end());
    if (spec.sizesWritten && spec.index) putChunk(body, "idx1", index);

    std::vector<std::uint8_t> file;
    putId(file, "RIFF");
    put32(file, spec.sizesWritten ? static_cast<std::uint32_t>(body.size() + 4) : 0xFFFFFFFFu);
    putId(file, "AVI ");
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

}  // namespace vantrel::testing
