/*
 * Walks an AVI file's RIFF parts from chunk header to chunk header and gathers the findings in one
 * AviStructure. readAviStructure makes a Walker for a single read(), which calls readPart for one
 * part after another; readPart hands the header list to readHeaderList, the video data to readMovi
 * and the idx1 to readIndex. After the last part, checkStandardIndexes compares the noted ixNN
 * chunks with the collected chunks. The header list must come before the video data, because it
 * sizes the per-stream counters that the later steps index. A filled refusal or a set ended_ stops
 * the walk.
 */
#include "playable/AviStructure.h"

#include <algorithm>
#include <cstring>

#include "carve/FourCc.h"
#include "carve/AviRules.h"
#include "playable/HeaderList.h"
#include "playable/RiffChunks.h"

namespace vantrel::playable {
namespace {

// Reads of the chunk walk: a few small chunks (sound, index entries) share one, and a file of
// large chunks costs a few KiB per chunk, not its whole length read twice.
constexpr std::size_t kHeaderWindowBytes = 4 * 1024;
// Counts the 8 header bytes too, so a list of up to 65528 content bytes is kept; a larger one is
// passed over without a refusal.
constexpr std::size_t kMostKeptChunkBytes = 64 * 1024;
constexpr std::uint32_t kIndexKeyFrame = 0x10;  // AVIIF_KEYFRAME

// Either value means the writer never came back to fill the size in; the callers then take the
// file's end as their limit.
bool sizeIsWritten(std::uint32_t size) { return size != 0 && size != kUnwrittenSize; }

// Good for one read() only: the result is moved out of s_ at the end, and ended_ is never reset.
class Walker {
public:
    Walker(ByteSource& source, std::size_t mostChunks)
        : source_(source), window_(source, kHeaderWindowBytes), fileEnd_(source.sizeBytes()), mostChunks_(mostChunks) {}

    AviStructure read() {
        s_.fileBytes = fileEnd_;
        const std::span<const std::uint8_t> head = window_.at(0, 12);
        if (head.size() < 12 || le32(head, 0) != fourCc("RIFF") || le32(head, 8) != fourCc("AVI ")) {
            s_.refusal = "not an AVI file: it does not begin with a RIFF \"AVI \" header";
            return std::move(s_);
        }
        std::int64_t partByte = 0;
        while (s_.refusal.empty()) {
            const std::int64_t nextPart = readPart(partByte);
            // A cut or damaged movi list still gives a position back, so ended_ is tested too;
            // otherwise the walk would look for another part behind the damage.
            if (nextPart < 0 || ended_) break;
            const std::span<const std::uint8_t> next = window_.at(nextPart, 12);
            // Other bytes after a part are no reason to refuse: the walk just ends with the parts
            // found so far.
            if (next.size() < 12 || le32(next, 0) != fourCc("RIFF") || le32(next, 8) != fourCc("AVIX")) break;
            partByte = nextPart;
        }
        if (!s_.refusal.empty()) return std::move(s_);
        // Has to wait for the whole walk: a part's chunkCount is set only when its walk is over,
        // and damagedAt can still take a chunk back until then.
        checkStandardIndexes();
        if (s_.headerList.empty()) s_.refusal = "no header list (\"LIST\" \"hdrl\") before the video data";
        else if (s_.chunks.empty()) s_.refusal = "no stream chunk in the file";
        return std::move(s_);
    }

private:
    // Walks one part from its RIFF header; returns where a continuation part would begin, -1
    // when none can.
    std::int64_t readPart(std::int64_t partByte) {
        // A part joins s_.parts only at the end of its walk, so an empty list means the first one.
        // The header list, the idx1 and the small lists are taken from that part alone.
        const bool firstPart = s_.parts.empty();
        PartInFile part;
        part.firstByte = partByte;
        part.riffSize = le32(window_.at(partByte, 8), 4);
        part.firstChunk = s_.chunks.size();
        const std::int64_t declaredEnd = partByte + 8 + std::int64_t{part.riffSize};
        // The size does not count the 8 bytes of id and size: a part at byte 0 with size 1000 ends
        // at 1008. In a file of 900 bytes that end is not believed, and the walk is limited by
        // byte 900 instead.
        const bool declaredFits = sizeIsWritten(part.riffSize) && declaredEnd <= fileEnd_;
        const std::int64_t limit = declaredFits ? declaredEnd : fileEnd_;

        std::int64_t at = partByte + 12;
        bool reachedDeclaredEnd = false;
        while (!ended_) {
            if (at == limit) {
                reachedDeclaredEnd = declaredFits;
                break;
            }
            if (at + 8 > limit) break;
            const std::span<const std::uint8_t> header = window_.at(at, 12);
            if (header.size() < 8) break;
            const std::uint32_t id = le32(header, 0);
            const std::uint32_t size = le32(header, 4);
            if (!isPrintableId(id)) break;
            // A first part whose size was never written ends where the next part begins.
            if (id == fourCc("RIFF")) break;
            const std::uint32_t listType = header.size() >= 12 ? le32(header, 8) : 0;
            // Tested before the check that a chunk fits, because a movi list may carry an
            // unwritten size or one past the file's end and is then measured by readMovi.
            if (id == fourCc("LIST") && size >= 4 && listType == fourCc("movi")) {
                if (firstPart && s_.headerList.empty()) {
                    s_.refusal = "the video data comes before any header list (\"LIST\" \"hdrl\")";
                    return -1;
                }
                if (part.moviTypeByte >= 0) break;  // one movi list per part
                at = readMovi(part, at + 8, size);
                continue;
            }
            const bool fits = at + 8 + std::int64_t{size} <= limit;
            // A header list that does not fit is refused, since without it no stream is known;
            // another chunk that does not fit merely ends the part.
            if (firstPart && id == fourCc("LIST") && listType == fourCc("hdrl") && s_.headerList.empty() && !fits) {
                s_.refusal = "the header list is damaged: it reaches past the end of the file";
                return -1;
            }
            if (!fits) break;  // not the part's
            if (firstPart && id == fourCc("LIST") && listType == fourCc("hdrl") && s_.headerList.empty()) {
                // at + 12 skips id, size and "hdrl". A size below 4 wraps round in size - 4 to a
                // number far above kMostHeaderListBytes, so readHeaderList refuses it.
                if (!readHeaderList(at + 12, size - 4)) return -1;
            } else if (firstPart && id == fourCc("idx1") && part.moviTypeByte >= 0 && !s_.hasIndex) {
                readIndex(part, at + 8, size);
            } else if (firstPart && part.moviTypeByte < 0 && !s_.headerList.empty() && id == fourCc("LIST") &&
                       8 + std::size_t{size} <= kMostKeptChunkBytes) {
                // Kept with its id and size but without a pad byte. A short read drops the chunk
                // and the walk goes on.
                std::vector<std::uint8_t> whole(8 + std::size_t{size});
                if (source_.readAt(at, whole) == whole.size()) s_.chunksBeforeMovi.push_back(std::move(whole));
            }
            // Odd data is followed by a pad byte that the size leaves out: a chunk at byte 100
            // with size 5 puts the next header at 114.
            at += 8 + std::int64_t{size} + (size % 2);
        }
        part.riffSizeHolds = reachedDeclaredEnd;
        // Counted only now, so that a chunk removed by damagedAt is no longer included.
        part.chunkCount = s_.chunks.size() - part.firstChunk;
        s_.parts.push_back(part);
        // A part without a movi list ends the walk, even if another RIFF header follows it.
        if (part.moviTypeByte < 0) return -1;
        // With a size that holds, the next part follows the declared end and its pad byte;
        // otherwise it is looked for where this walk stopped, which is how a first part of
        // unwritten size leads to the next one.
        return reachedDeclaredEnd ? declaredEnd + (part.riffSize % 2) : at;
    }

    // The movi list whose size field ends at sizeFieldEnd; returns where the part's walk goes on.
    std::int64_t readMovi(PartInFile& part, std::int64_t sizeFieldEnd, std::uint32_t declaredSize) {
        part.moviTypeByte = sizeFieldEnd;
        part.moviSize = declaredSize;
        const std::int64_t declaredEnd = sizeFieldEnd + std::int64_t{declaredSize};
        // A bounded list is held to its declared end, and a header that does not belong before it
        // is damage. An unbounded one may run to the file's end, and such a header simply closes
        // it.
        const bool bounded = sizeIsWritten(declaredSize) && declaredEnd <= fileEnd_;
        const std::int64_t limit = bounded ? declaredEnd : fileEnd_;
        std::int64_t at = sizeFieldEnd + 4;
        while (true) {
            if (at >= limit) {
                // at can pass the limit by one when the last chunk's pad byte is not counted in
                // the list's size; the chunks then do not end exactly there, and the size does not
                // hold.
                part.moviSizeHolds = bounded && at == limit;
                return bounded ? declaredEnd + (declaredSize % 2) : at;
            }
            if (at + 8 > limit) {
                // Too few bytes are left for a chunk header: in a bounded list its own size is
                // contradicted, in an unbounded one the file stops there.
                if (bounded) damagedAt(part, at);
                else s_.cutAtByte = at;
                ended_ = true;
                return at;
            }
            const std::span<const std::uint8_t> header = window_.at(at, 8 + 12);
            if (header.size() < 8) {
                s_.cutAtByte = at;
                ended_ = true;
                return at;
            }
            const std::uint32_t size = le32(header, 4);
            if (!isMoviChunkId(header.data()) || size == kUnwrittenSize) {
                // Where a list measured by its content ends; inside a list of known size, damage.
                if (bounded) {
                    damagedAt(part, at);
                    ended_ = true;
                }
                // Without ended_, readPart goes on from this very header, so an idx1 after an
                // unbounded list is still found.
                return at;
            }
            if (std::memcmp(header.data(), "LIST", 4) == 0 && header.size() >= 12 && size >= 4 &&
                le32(header, 8) == fourCc("rec ")) {
                // Only the list's header is skipped and its size is not used, so its chunks pass
                // through this same loop.
                at += 12;  // a record list's chunks are the movi list's own
                continue;
            }
            if (at + 8 + std::int64_t{size} > limit) {
                // If the list ends at 5000 in a file of 9000 bytes, a chunk reaching 5200
                // contradicts the list and is damage. If the limit is the file's end, the chunk
                // was cut off; it is not added, and the chunks before it stay.
                if (bounded && limit < fileEnd_) damagedAt(part, at);
                else s_.cutAtByte = at;
                ended_ = true;
                return at;
            }
            // Digits followed by "ix" are kept out of the stream chunks; they are stepped over
            // like "JUNK".
            if (isDecimalDigit(header[0]) && isDecimalDigit(header[1]) && !(header[2] == 'i' && header[3] == 'x')) {
                if (!addStreamChunk(header, at, size)) return at;
            } else if (header[0] == 'i' && header[1] == 'x' && isDecimalDigit(header[2]) && isDecimalDigit(header[3]) &&
                       header.size() >= 16 && size >= 8) {
                const std::size_t stream = static_cast<std::size_t>((header[2] - '0') * 10 + (header[3] - '0'));
                // An index for a stream without a header is ignored, whereas a data chunk of such
                // a stream makes addStreamChunk refuse the file.
                if (stream < s_.indexChunksPerStream.size()) {
                    ++s_.indexChunksPerStream[stream];
                    // The current part is not in s_.parts yet, so the size of that list is the
                    // index it will get.
                    indexChunks_.push_back({at, size, s_.parts.size(), static_cast<std::uint8_t>(stream)});
                }
            }
            at += 8 + std::int64_t{size} + (size % 2);
        }
    }

    // Bytes that are not the file's begin somewhere before the header at byte at, most likely
    // inside the chunk before it, which runs up to it: that chunk is left out with them.
    void damagedAt(const PartInFile& part, std::int64_t at) {
        s_.damagedAtByte = at;
        // Chunks of an earlier part are left alone; only one from the damaged part can be taken
        // back.
        if (s_.chunks.size() == part.firstChunk) return;
        const StreamChunk last = s_.chunks.back();
        s_.chunks.pop_back();
        // Undoes what addStreamChunk counted, so the two must change together. With a chunk of 992
        // bytes at 5000 and damage at 6000, that chunk goes and lastChunkEndByte becomes 5000.
        s_.chunksPerStream[last.stream] -= 1;
        if (!(last.kindLetters == ('p' | 'c' << 8))) s_.framesPerStream[last.stream] -= 1;
        s_.bytesPerStream[last.stream] -= last.sizeBytes;
        s_.lastChunkEndByte = last.headerByte;
    }

    bool addStreamChunk(std::span<const std::uint8_t> header, std::int64_t at, std::uint32_t size) {
        const int stream = (header[0] - '0') * 10 + (header[1] - '0');
        // Two digits give 0 to 99, which fits the chunk's one-byte stream field; this check also
        // guards the per-stream counters indexed below.
        if (stream >= static_cast<int>(s_.streams.size())) {
            s_.refusal = "a chunk of stream " + std::to_string(stream) + " at byte " + std::to_string(at) +
                         ", which has no stream header";
            ended_ = true;
            return false;
        }
        // Tested before adding: exactly mostChunks_ chunks are accepted, and the next one is
        // refused.
        if (s_.chunks.size() >= mostChunks_) {
            s_.refusal = "the file holds more than " + std::to_string(mostChunks_) +
                         " stream chunks, more than a copy indexes";
            ended_ = true;
            return false;
        }
        StreamChunk chunk;
        chunk.headerByte = at;
        chunk.sizeBytes = size;
        chunk.kindLetters = static_cast<std::uint16_t>(header[2] | header[3] << 8);
        chunk.stream = static_cast<std::uint8_t>(stream);
        s_.chunks.push_back(chunk);
        s_.chunksPerStream[stream] += 1;
        if (!(header[2] == 'p' && header[3] == 'c')) s_.framesPerStream[stream] += 1;  // palette changes are no frames
        s_.bytesPerStream[stream] += size;
        s_.lastChunkEndByte = at + 8 + std::int64_t{size};
        return true;
    }

    bool readHeaderList(std::int64_t contentByte, std::uint32_t contentBytes) {
        // Checked before the resize, so that a damaged size cannot claim gigabytes of memory.
        if (contentBytes > kMostHeaderListBytes) {
            s_.refusal = "the header list is damaged: it claims " + std::to_string(contentBytes) + " bytes";
            return false;
        }
        s_.headerList.resize(contentBytes);
        if (contentBytes > 0 && source_.readAt(contentByte, s_.headerList) != contentBytes) {
            s_.refusal = "the header list could not be read";
            return false;
        }
        HeaderListFacts facts;
        if (!readHeaderListFacts(s_.headerList, facts, s_.refusal)) return false;
        s_.totalFramesInHeader = facts.totalFrames;
        s_.openDmlTotalFrames = facts.openDmlTotalFrames;
        s_.streams = std::move(facts.streams);
        // The four counters must be as long as streams before a movi list is walked, since they
        // are indexed by stream number.
        s_.chunksPerStream.assign(s_.streams.size(), 0);
        s_.framesPerStream.assign(s_.streams.size(), 0);
        s_.bytesPerStream.assign(s_.streams.size(), 0);
        s_.indexChunksPerStream.assign(s_.streams.size(), 0);
        for (std::size_t i = 0; i < s_.streams.size(); ++i)
            if (s_.streams[i].isVideo()) {
                s_.mainVideoStream = static_cast<int>(i);
                break;
            }
        return true;
    }

    // The idx1 of the first part: does it list exactly the part's stream chunks? Its key-frame
    // flags are kept on the chunks it lists rightly, for codecs whose frames do not tell.
    void readIndex(const PartInFile& part, std::int64_t firstByte, std::uint32_t sizeBytes) {
        s_.hasIndex = true;
        // part.chunkCount is not set until readPart ends, so the number is worked out here.
        const std::size_t partChunks = s_.chunks.size() - part.firstChunk;
        std::size_t matched = 0;
        bool agrees = true;
        std::optional<std::int64_t> offsetBase;  // entries count from "movi", or from the file's first byte
        for (std::int64_t at = firstByte; at + 16 <= firstByte + sizeBytes; at += 16) {
            const std::span<const std::uint8_t> entry = window_.at(at, 16);
            if (entry.size() < 16) {
                agrees = false;
                break;
            }
            // Entries for record lists and the like are not stream chunks.
            if (!isDecimalDigit(entry[0]) || !isDecimalDigit(entry[1])) continue;
            if (matched >= partChunks) {
                agrees = false;
                break;
            }
            StreamChunk& chunk = s_.chunks[part.firstChunk + matched];
            const std::int64_t offset = le32(entry, 8);
            // The first stream entry decides for all. With "movi" at byte 2048 and the first chunk
            // at 2052, an offset of 4 gives base 2048 and an offset of 2052 gives base 0; a wrong
            // offset also gives 0 and fails the comparison below.
            if (!offsetBase) offsetBase = offset == chunk.headerByte - part.moviTypeByte ? part.moviTypeByte : 0;
            if (le32(entry, 0) != chunk.id() || le32(entry, 12) != chunk.sizeBytes || offset + *offsetBase != chunk.headerByte) {
                agrees = false;
                break;
            }
            // Set entry by entry, so the chunks matched before a disagreement keep their flags
            // even though indexMatches ends up false.
            chunk.flags |= (le32(entry, 4) & kIndexKeyFrame) ? kOriginalKeyFrame : kOriginalNotKeyFrame;
            ++matched;
        }
        // An index that stops early agrees with each chunk it lists but leaves some out, hence the
        // count.
        s_.indexMatches = agrees && matched == partChunks;
    }

    // Does every part's standard index of each stream list that stream's chunks of the part, in
    // order, each at its place (qwBaseOffset + dwOffset is the chunk's data) with its size? Their
    // key-frame flags (the top bit of the size set: not one) are kept on the chunks they list
    // rightly that no idx1 entry marked, as the file's own word for codecs whose frames do not tell.
    void checkStandardIndexes() {
        constexpr std::uint32_t kNotKeyFrameBit = 0x80000000u;
        for (std::size_t p = 0; p < s_.parts.size(); ++p) {
            const PartInFile& part = s_.parts[p];
            const std::size_t end = part.firstChunk + part.chunkCount;
            for (std::size_t stream = 0; stream < s_.streams.size(); ++stream) {
                std::size_t next = part.firstChunk;
                // Moves next to this stream's next chunk in the part, or to end when there is none
                // left.
                const auto advance = [&] {
                    while (next < end && s_.chunks[next].stream != stream) ++next;
                };
                advance();
                bool indexed = false;
                for (const IndexChunkAt& index : indexChunks_) {
                    if (index.part != p || index.stream != stream) continue;
                    indexed = true;
                    const std::span<const std::uint8_t> header = window_.at(index.headerByte + 8, 24);
                    // The first two bytes are the entry length in 32-bit words, 2 here for offset
                    // and size; the fourth byte is 1 for an index of chunks. Other kinds are not
                    // read and count as no match.
                    if (header.size() < 24 || (header[0] | header[1] << 8) != 2 || header[3] != 1) {
                        s_.standardIndexesMatch = false;
                        return;
                    }
                    const std::uint32_t entries = le32(header, 4);
                    const std::uint64_t base = std::uint64_t{le32(header, 12)} | std::uint64_t{le32(header, 16)} << 32;
                    // The entries claimed must fit in the chunk after its 24 header bytes: 8192
                    // bytes hold at most 1021 entries. The sum is made in 64 bits so that a huge
                    // count cannot wrap round and pass.
                    if (24 + std::uint64_t{entries} * 8 > index.sizeBytes) {
                        s_.standardIndexesMatch = false;
                        return;
                    }
                    for (std::uint32_t e = 0; e < entries; ++e) {
                        const std::span<const std::uint8_t> entry = window_.at(index.headerByte + 8 + 24 + 8 * std::int64_t{e}, 8);
                        if (entry.size() < 8 || next >= end) {
                            s_.standardIndexesMatch = false;
                            return;
                        }
                        StreamChunk& chunk = s_.chunks[next];
                        const std::uint32_t size = le32(entry, 4);
                        if (base + le32(entry, 0) != static_cast<std::uint64_t>(chunk.headerByte + 8) ||
                            (size & ~kNotKeyFrameBit) != chunk.sizeBytes) {
                            s_.standardIndexesMatch = false;
                            return;
                        }
                        // An idx1 flag set earlier is left as it is; these entries only fill the
                        // gaps.
                        if (!(chunk.flags & (kOriginalKeyFrame | kOriginalNotKeyFrame)))
                            chunk.flags |= (size & kNotKeyFrameBit) ? kOriginalNotKeyFrame : kOriginalKeyFrame;
                        ++next;
                        advance();
                    }
                }
                // Once the file has an ixNN chunk anywhere, a stream with chunks left unlisted in
                // any part is a mismatch. A file with none keeps standardIndexesMatch true, so
                // true alone does not prove that indexes exist.
                if ((indexed || !indexChunks_.empty()) && next < end) {
                    s_.standardIndexesMatch = false;
                    return;
                }
            }
        }
    }

    // An ixNN chunk noted during the walk, so that checkStandardIndexes can read its entries later
    // without searching the file again.
    struct IndexChunkAt {
        std::int64_t headerByte = 0;
        std::uint32_t sizeBytes = 0;
        std::size_t part = 0;
        std::uint8_t stream = 0;
    };

    ByteSource& source_;
    SourceWindow window_;
    std::vector<IndexChunkAt> indexChunks_;
    std::int64_t fileEnd_;
    std::size_t mostChunks_;
    bool ended_ = false;  // cut or damaged: nothing after this is the file's
    AviStructure s_;
};

}  // namespace

std::uint32_t StreamChunk::id() const {
    // Builds the id as le32 reads it, first character in the low byte: stream 1 with "wb" is
    // "01wb", or 0x62773130.
    return std::uint32_t{static_cast<std::uint8_t>('0' + stream / 10)} |
           std::uint32_t{static_cast<std::uint8_t>('0' + stream % 10)} << 8 | std::uint32_t{kindLetters} << 16;
}

AviStructure readAviStructure(ByteSource& source, std::size_t mostChunks) { return Walker(source, mostChunks).read(); }

}  // namespace vantrel::playable
