/*
 * Splits an AVI header list into its chunks, reads the facts a copy is planned from, and builds
 * the list again with new counts. Both directions walk the same nested chunks with splitChunks,
 * and the rebuild leans on the checks of the reading pass, so it has to come second. Streams have
 * no number of their own here: a stream is the position of its "strl" list, and both passes count
 * these in the same way. The length of a rebuilt list depends on the sizes of the super indexes
 * handed in and not on the values in them.
 */
#include "playable/HeaderList.h"

#include "carve/FourCc.h"
#include "playable/RiffChunks.h"

namespace vantrel::playable {
namespace {

constexpr std::size_t kMainHeaderBytes = 40;    // through dwStreams and dwSuggestedBufferSize
constexpr std::size_t kStreamHeaderBytes = 48;  // through dwSampleSize
constexpr std::size_t kBitmapCompression = 16;  // strf (BITMAPINFOHEADER) biCompression

// The spans point into the bytes that were split, so a Chunk must not outlive them.
struct Chunk {
    std::uint32_t id = 0;
    std::size_t headerAt = 0;  // in the bytes walked
    std::span<const std::uint8_t> data;
    std::span<const std::uint8_t> whole;  // header, data, pad byte when there
};

// The chunks of bytes in order; false when one reaches past their end.
bool splitChunks(std::span<const std::uint8_t> bytes, std::vector<Chunk>& chunks) {
    std::size_t at = 0;
    // Fewer than 8 bytes left over cannot hold a chunk header; they are passed over and do not
    // count as damage.
    while (at + 8 <= bytes.size()) {
        const std::uint32_t size = le32(bytes, at + 4);
        // The loop condition has shown that at + 8 fits, so the subtraction cannot wrap, while
        // adding a huge size to at could on a 32-bit build.
        if (size > bytes.size() - at - 8) return false;
        // The last chunk may lack its pad byte. With 5 bytes of data in a list of 13 bytes, the
        // whole chunk would be 14 and is taken as 13.
        const std::size_t wholeBytes = std::min<std::size_t>(8 + std::size_t{size} + (size % 2), bytes.size() - at);
        chunks.push_back({le32(bytes, at), at, bytes.subspan(at + 8, size), bytes.subspan(at, wholeBytes)});
        at += wholeBytes;
    }
    return true;
}

// The type is the first four bytes of the data. Since their presence is checked here, callers can
// take subspan(4) of a list that passed.
bool isList(const Chunk& chunk, const char* type) {
    return chunk.id == fourCc("LIST") && chunk.data.size() >= 4 && le32(chunk.data, 0) == fourCc(type);
}

// The size field leaves the pad byte out: 5 bytes of data are written with size 5 and take 14
// bytes in all.
void appendChunk(std::vector<std::uint8_t>& out, std::uint32_t id, std::span<const std::uint8_t> data) {
    appendLe32(out, id);
    appendLe32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2) out.push_back(0);
}

// The list's size counts its four-byte type too. No pad is added, because the content is made of
// chunks already padded to even lengths.
void appendList(std::vector<std::uint8_t>& out, const char* type, std::span<const std::uint8_t> content) {
    appendLe32(out, fourCc("LIST"));
    appendLe32(out, static_cast<std::uint32_t>(content.size() + 4));
    appendLe32(out, fourCc(type));
    out.insert(out.end(), content.begin(), content.end());
}

// A count chunk that is long enough keeps its length and the bytes after the count. One too short
// to hold the count, or none at all, becomes kDmlhBytes long with zeros after it.
std::vector<std::uint8_t> dmlhWith(std::span<const std::uint8_t> original, std::uint32_t totalFrames) {
    std::vector<std::uint8_t> data(original.begin(), original.end());
    if (data.size() < 4) data.resize(kDmlhBytes, 0);
    setLe32(data, 0, totalFrames);
    return data;
}

}  // namespace

bool StreamInfo::isVideo() const { return type == fourCc("vids"); }

KeyFrameRule StreamInfo::keyFrameRule() const { return keyFrameRuleFor(handler, compression); }

// Streams are added to facts as they are met, so after a false return it may hold part of the
// list.
bool readHeaderListFacts(std::span<const std::uint8_t> content, HeaderListFacts& facts, std::string& refusal) {
    std::vector<Chunk> chunks;
    if (!splitChunks(content, chunks)) {
        refusal = "the header list is damaged: a chunk in it reaches past its end";
        return false;
    }
    bool mainHeaderSeen = false;
    for (const Chunk& chunk : chunks) {
        if (chunk.id == fourCc("avih")) {
            if (chunk.data.size() < kMainHeaderBytes) {
                refusal = "the main header (\"avih\") is damaged: it is too short";
                return false;
            }
            mainHeaderSeen = true;
            facts.totalFrames = le32(chunk.data, kMainHeaderTotalFrames);
        } else if (isList(chunk, "strl")) {
            std::vector<Chunk> inner;
            // The streams read so far give this one's number, counted from 0.
            const std::size_t number = facts.streams.size();
            if (!splitChunks(chunk.data.subspan(4), inner)) {
                refusal = "the header list of stream " + std::to_string(number) + " is damaged";
                return false;
            }
            StreamInfo stream;
            bool headerSeen = false;
            for (const Chunk& part : inner) {
                // The first "strh" of full length decides and later ones are passed over. A
                // shorter one counts as absent, which ends in the refusal below.
                if (part.id == fourCc("strh") && part.data.size() >= kStreamHeaderBytes && !headerSeen) {
                    headerSeen = true;
                    stream.type = le32(part.data, 0);
                    stream.handler = le32(part.data, 4);
                    stream.scale = le32(part.data, 20);
                    stream.rate = le32(part.data, 24);
                    stream.lengthInHeader = le32(part.data, kStreamHeaderLength);
                    stream.sampleSize = le32(part.data, 44);
                } else if (part.id == fourCc("strf") && headerSeen && stream.isVideo() &&
                           part.data.size() >= kBitmapCompression + 4) {
                    stream.compression = le32(part.data, kBitmapCompression);
                } else if (part.id == fourCc("indx") && part.data.size() >= 8) {
                    stream.superIndexEntries = le32(part.data, 4);
                }
            }
            if (!headerSeen) {
                refusal = "stream " + std::to_string(number) + " has no stream header (\"strh\")";
                return false;
            }
            facts.streams.push_back(stream);
        } else if (isList(chunk, "odml")) {
            std::vector<Chunk> inner;
            // The OpenDML list is optional, so damage in it refuses nothing; the total simply
            // stays absent.
            if (splitChunks(chunk.data.subspan(4), inner))
                for (const Chunk& part : inner)
                    if (part.id == fourCc("dmlh") && part.data.size() >= 4) facts.openDmlTotalFrames = le32(part.data, 0);
        }
    }
    if (!mainHeaderSeen) {
        refusal = "the header list has no main header (\"avih\")";
        return false;
    }
    if (facts.streams.empty()) {
        refusal = "the header list has no stream header (\"strl\")";
        return false;
    }
    // Chunk ids carry the stream number as two decimal digits, 00 to 99, which makes 100 streams
    // the most.
    if (facts.streams.size() > 100) {
        refusal = "the header list names more streams than chunk ids can number";
        return false;
    }
    return true;
}

std::vector<std::uint8_t> rebuildHeaderList(std::span<const std::uint8_t> content, const HeaderListChanges& changes) {
    std::vector<Chunk> chunks;
    // The result can be ignored because the same content was split without damage when its facts
    // were read.
    splitChunks(content, chunks);
    std::vector<std::uint8_t> out;
    std::size_t stream = 0;
    bool odmlWritten = false;
    for (const Chunk& chunk : chunks) {
        if (chunk.id == fourCc("JUNK")) continue;
        if (chunk.id == fourCc("avih")) {
            std::vector<std::uint8_t> data(chunk.data.begin(), chunk.data.end());
            // The reading pass refused a main header under 40 bytes, so both fields lie inside the
            // data.
            setLe32(data, kMainHeaderTotalFrames, changes.totalFrames);
            // The index bit is added to the flags that are there; the others pass through
            // unchanged.
            setLe32(data, kMainHeaderFlags, le32(data, kMainHeaderFlags) | kHasIndexFlag);
            appendChunk(out, chunk.id, data);
        } else if (isList(chunk, "strl")) {
            std::vector<Chunk> inner;
            splitChunks(chunk.data.subspan(4), inner);
            std::vector<std::uint8_t> list;
            bool headerDone = false;
            for (const Chunk& part : inner) {
                if (part.id == fourCc("JUNK") || part.id == fourCc("indx")) continue;
                // The condition matches the one in readHeaderListFacts, so the length goes into
                // the very header the facts came from. streamLengths needs an entry for each
                // "strl" list; a missing one makes at() throw.
                if (part.id == fourCc("strh") && !headerDone && part.data.size() >= kStreamHeaderBytes) {
                    headerDone = true;
                    std::vector<std::uint8_t> data(part.data.begin(), part.data.end());
                    setLe32(data, kStreamHeaderLength, changes.streamLengths.at(stream));
                    appendChunk(list, part.id, data);
                } else {
                    appendChunk(list, part.id, part.data);
                }
            }
            // The index comes with its own chunk header, so its bytes are put in as they are and
            // not through appendChunk.
            if (changes.openDml && stream < changes.superIndexes.size()) {
                const std::vector<std::uint8_t>& index = changes.superIndexes[stream];
                list.insert(list.end(), index.begin(), index.end());
            }
            appendList(out, "strl", list);
            ++stream;
        } else if (isList(chunk, "odml")) {
            std::vector<Chunk> inner;
            // If this list is damaged, the chunks before the damage are still split off and kept.
            splitChunks(chunk.data.subspan(4), inner);
            std::vector<std::uint8_t> list;
            bool dmlhWritten = false;
            for (const Chunk& part : inner) {
                // The new total goes into the first "dmlh"; a further one is copied as it is.
                if (part.id == fourCc("dmlh") && !dmlhWritten) {
                    dmlhWritten = true;
                    appendChunk(list, part.id, dmlhWith(part.data, changes.openDmlTotalFrames));
                } else if (part.id != fourCc("JUNK")) {
                    appendChunk(list, part.id, part.data);
                }
            }
            // An OpenDML list already present is given a total even when the copy has a single
            // part.
            if (!dmlhWritten) appendChunk(list, fourCc("dmlh"), dmlhWith({}, changes.openDmlTotalFrames));
            appendList(out, "odml", list);
            odmlWritten = true;
        } else {
            appendChunk(out, chunk.id, chunk.data);
        }
    }
    if (changes.openDml && !odmlWritten) {
        std::vector<std::uint8_t> list;
        appendChunk(list, fourCc("dmlh"), dmlhWith({}, changes.openDmlTotalFrames));
        appendList(out, "odml", list);
    }
    return out;
}

}  // namespace vantrel::playable
