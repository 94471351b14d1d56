/*
 * Plans and writes a copy of an AVI file whose sizes, counts and indexes are worked out from the
 * chunks found in it. Reading the structure comes first; plan then divides the chunks into RIFF
 * parts and fixes where each byte goes, and judge sets the source's own headers against that plan
 * to list the fixes. write goes through the source again and puts out that layout, finding key
 * frames on the way, since the indexes stand behind the chunks they describe. Headers go out
 * before the data they measure, so every length in write must be the one plan reckoned with.
 */
#include "playable/PlayableCopy.h"

#include <algorithm>

#include "carve/FourCc.h"
#include "playable/HeaderList.h"
#include "playable/RiffChunks.h"

namespace vantrel::playable {
namespace {

// The window must hold a chunk header and a full key-frame prefix, 65544 bytes, in one piece: at()
// cuts longer requests to its capacity, and write takes a short answer for a changed file.
constexpr std::size_t kCopyWindowBytes = 8 * 1024 * 1024;
constexpr std::size_t kOutputBufferBytes = 4 * 1024 * 1024;
constexpr std::size_t kDirectWriteBytes = 256 * 1024;
constexpr std::int64_t kProgressStepBytes = 8 * 1024 * 1024;
// It shares the flags field with kOriginalKeyFrame and kOriginalNotKeyFrame, so it has to be a bit
// neither of them uses.
constexpr std::uint8_t kCopyKeyFrame = 4;         // decided while copying
constexpr std::uint32_t kIndexKeyFrame = 0x10;    // AVIIF_KEYFRAME
constexpr std::uint32_t kNotKeyFrameBit = 0x80000000u;  // of a standard index entry's size
constexpr std::size_t kIndexHeaderBytes = 24;     // of "ixNN" and "indx" data before their entries

// The room a chunk takes in the copy: header, data and pad, so 5 bytes of data take 14. The sum is
// made in 64 bits because a size near 4 GiB would wrap in 32.
std::int64_t chunkBytes(const StreamChunk& chunk) { return 8 + std::int64_t{chunk.sizeBytes} + (chunk.sizeBytes % 2); }

// The first letter of the id pair is in the low byte. Such chunks get index entries but are not
// counted as frames.
bool isPaletteChange(const StreamChunk& chunk) { return chunk.kindLetters == ('p' | 'c' << 8); }

// Replaces the two zeros of "ix00" with the stream's digits: stream 12 gives "ix12". It holds for
// numbers up to 99, which the limit on streams ensures.
std::uint32_t indexChunkId(std::size_t stream) {
    return (fourCc("ix00") & 0x0000FFFFu) | std::uint32_t{static_cast<std::uint8_t>('0' + stream / 10)} << 16 |
           std::uint32_t{static_cast<std::uint8_t>('0' + stream % 10)} << 24;
}

std::string sizeText(std::int64_t size) {
    if (size == 0xFFFFFFFF) return "0xFFFFFFFF";
    return std::to_string(size);
}

// Gathers small writes into large ones.
class BufferedSink {
public:
    // write keeps the gathered bytes within this size, so the buffer does not grow after the
    // reserve.
    explicit BufferedSink(ByteSink& sink) : sink_(sink) { buffer_.reserve(kOutputBufferBytes); }
    bool write(std::span<const std::uint8_t> bytes) {
        // What is gathered goes out first, which keeps the order. With 3 MiB gathered and 2 MiB
        // coming, the 3 are flushed and the 2 are held.
        if (buffer_.size() + bytes.size() > kOutputBufferBytes && !flush()) return false;
        if (bytes.size() >= kOutputBufferBytes) return sink_.write(bytes) && count(bytes.size());
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        return count(bytes.size());
    }
    // Bytes written as they are, after what is gathered: large pieces cost no copy.
    bool writeDirect(std::span<const std::uint8_t> bytes) {
        if (bytes.size() < kDirectWriteBytes) return write(bytes);
        // The gathered bytes come earlier in the file, so they must reach the sink before this
        // piece.
        return flush() && sink_.write(bytes) && count(bytes.size());
    }
    bool write32(std::uint32_t value) {
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                       static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
        return write(bytes);
    }
    bool flush() {
        if (buffer_.empty()) return true;
        const bool written = sink_.write(buffer_);
        buffer_.clear();
        return written;
    }
    // Counts bytes still gathered here as well as those passed on, so it is the position in the
    // copy and not what the sink has received.
    std::int64_t bytesWritten() const { return bytesWritten_; }

private:
    // Returns true so that it can close a chain of && and count only after the write succeeded.
    bool count(std::size_t bytes) {
        bytesWritten_ += static_cast<std::int64_t>(bytes);
        return true;
    }
    ByteSink& sink_;
    std::vector<std::uint8_t> buffer_;
    std::int64_t bytesWritten_ = 0;
};

}  // namespace

std::string describeFix(const Fix& fix) {
    // Parts are numbered from 0 in a Fix and from 1 in the text; streams keep their number from 0,
    // as in the chunk ids.
    const std::string part = " (part " + std::to_string(fix.part + 1) + ")";
    switch (fix.kind) {
        case FixKind::riffSize:
            return "RIFF size" + part + " " + sizeText(fix.was) + " did not hold the file's chunks: now " +
                   std::to_string(fix.now);
        case FixKind::moviSize:
            return "movi list size" + part + " " + sizeText(fix.was) + " did not hold its chunks: now " +
                   std::to_string(fix.now);
        case FixKind::totalFrames:
            return "main header total frames " + std::to_string(fix.was) + ": now " + std::to_string(fix.now);
        case FixKind::streamLength:
            return "stream " + std::to_string(fix.stream) + " length " + std::to_string(fix.was) + ": now " +
                   std::to_string(fix.now);
        case FixKind::openDmlTotalFrames:
            return "OpenDML total frames " + std::to_string(fix.was) + ": now " + std::to_string(fix.now);
        case FixKind::indexMissing:
            return "no index (idx1): one written, " + std::to_string(fix.now) + " entries";
        case FixKind::indexMismatch:
            return "the index (idx1) did not list the chunks there: written anew, " + std::to_string(fix.now) + " entries";
        case FixKind::openDmlIndex:
            return "the OpenDML indexes did not list the chunks there: written anew";
        // For this kind, was is the file's length and now the end of its last whole chunk: 1000
        // and 900 report 100 bytes left out.
        case FixKind::cutInsideChunk:
            return "the file ends inside a chunk at byte " + std::to_string(fix.atByte) +
                   ": the copy ends with the last whole chunk, " + std::to_string(fix.was - fix.now) +
                   " bytes after it left out";
        case FixKind::damagedChunks:
            return "bytes that are not chunks at byte " + std::to_string(fix.atByte) +
                   ": the copy ends before the chunk that runs up to them, the last one that may hold some of them";
    }
    return {};
}

PlayableCopy PlayableCopy::read(ByteSource& source, PlayableOptions options) {
    PlayableCopy copy;
    copy.options_ = options;
    copy.structure_ = readAviStructure(source, options.mostChunks);
    // A refused copy has no parts, and plan and judge need a structure that was read. write
    // returns the refusal in that case.
    if (copy.refused()) return copy;
    copy.plan();
    // judge compares with the parts and units that plan has just set, so it comes last.
    copy.judge();
    return copy;
}

// The unit of a stream's length: for sound with a fixed sample size, whole samples, so 8000 bytes
// at 4 bytes each are 2000. Video, and streams with sample size 0, count frames.
std::int64_t PlayableCopy::unitsOf(std::size_t stream, std::int64_t frames, std::int64_t bytes) const {
    const StreamInfo& info = structure_.streams[stream];
    if (!info.isVideo() && info.sampleSize > 0) return bytes / info.sampleSize;
    return frames;
}

std::int64_t PlayableCopy::videoFrames() const {
    const int video = structure_.mainVideoStream;
    return video < 0 ? 0 : structure_.framesPerStream[static_cast<std::size_t>(video)];
}

double PlayableCopy::durationSeconds() const {
    const int video = structure_.mainVideoStream;
    if (video < 0) return 0;
    const StreamInfo& info = structure_.streams[static_cast<std::size_t>(video)];
    if (info.rate == 0) return 0;
    // Rate over scale is frames per second: 250 frames at scale 1 and rate 25 last 10 seconds. The
    // cast comes first, so the product is not made in integers.
    return static_cast<double>(videoFrames()) * info.scale / info.rate;
}

// The room for a part's standard indexes, none when the copy has one part. parts_ must be complete
// before this is asked. A stream with 100 entries needs 8 + 24 + 800 = 832 bytes.
std::int64_t PlayableCopy::indexChunksBytes(const Part& part) const {
    if (parts_.size() < 2) return 0;
    std::int64_t bytes = 0;
    for (const std::int64_t entries : part.chunksPerStream)
        if (entries > 0) bytes += 8 + static_cast<std::int64_t>(kIndexHeaderBytes) + 8 * entries;
    return bytes;
}

// One entry for each part that holds chunks of the stream. plan calls this twice: before the parts
// are placed only the length of the result counts, afterwards the offsets in it hold too.
std::vector<std::uint8_t> PlayableCopy::superIndex(std::size_t stream) const {
    std::vector<std::uint8_t> data;
    std::uint32_t entries = 0;
    std::uint32_t chunkId = 0;
    for (const Part& part : parts_) {
        if (part.chunksPerStream[stream] == 0) continue;
        ++entries;
        // The id is taken from the stream's first chunk in the copy.
        if (chunkId == 0)
            for (std::size_t i = part.firstChunk; i < part.firstChunk + part.chunkCount && chunkId == 0; ++i)
                if (structure_.chunks[i].stream == stream) chunkId = structure_.chunks[i].id();
    }
    appendLe16(data, 4);  // wLongsPerEntry
    data.push_back(0);    // bIndexSubType
    data.push_back(0);    // bIndexType: AVI_INDEX_OF_INDEXES
    appendLe32(data, entries);
    appendLe32(data, chunkId);
    // With these the data before the entries comes to kIndexHeaderBytes, 24: 4 + 4 + 4 + 12.
    for (int i = 0; i < 3; ++i) appendLe32(data, 0);
    for (const Part& part : parts_) {
        if (part.chunksPerStream[stream] == 0) continue;
        // A part's indexes follow its chunks in stream order, as write puts them. With "movi" at
        // 2000, 10000 bytes of chunks and 10 entries for stream 0, the index of stream 1 is at
        // 2000 + 4 + 10000 + 112 = 12116.
        std::int64_t at = part.moviTypeByte + 4 + part.chunkBytes;
        for (std::size_t before = 0; before < stream; ++before)
            if (part.chunksPerStream[before] > 0) at += 8 + static_cast<std::int64_t>(kIndexHeaderBytes) + 8 * part.chunksPerStream[before];
        appendLe64(data, static_cast<std::uint64_t>(at));
        // This size includes the index chunk's own 8-byte header, unlike the size field inside
        // that chunk.
        appendLe32(data, static_cast<std::uint32_t>(8 + kIndexHeaderBytes + 8 * part.chunksPerStream[stream]));
        appendLe32(data, static_cast<std::uint32_t>(part.unitsPerStream[stream]));
    }
    std::vector<std::uint8_t> chunk;
    appendLe32(chunk, fourCc("indx"));
    appendLe32(chunk, static_cast<std::uint32_t>(data.size()));
    chunk.insert(chunk.end(), data.begin(), data.end());
    return chunk;
}

void PlayableCopy::plan() {
    const std::size_t streamCount = structure_.streams.size();
    unitsPerStream_.assign(streamCount, 0);
    for (std::size_t s = 0; s < streamCount; ++s)
        unitsPerStream_[s] = unitsOf(s, structure_.framesPerStream[s], structure_.bytesPerStream[s]);

    // The parts: chunks in order, a new part where the next chunk would pass the limit.
    std::vector<std::int64_t> frames(streamCount, 0);
    std::vector<std::int64_t> bytes(streamCount, 0);
    // Turns the counts gathered since the last part into units and starts them again at zero. The
    // part is moved from, so the caller must assign a new one before going on.
    const auto closePart = [&](Part& part) {
        part.unitsPerStream.resize(streamCount);
        for (std::size_t s = 0; s < streamCount; ++s) part.unitsPerStream[s] = unitsOf(s, frames[s], bytes[s]);
        parts_.push_back(std::move(part));
        std::fill(frames.begin(), frames.end(), 0);
        std::fill(bytes.begin(), bytes.end(), 0);
    };
    Part part;
    part.chunksPerStream.assign(streamCount, 0);
    for (std::size_t i = 0; i < structure_.chunks.size(); ++i) {
        const StreamChunk& chunk = structure_.chunks[i];
        // A chunk larger than the limit gets a part to itself: the test for chunkCount keeps an
        // empty part from being closed before it. The limit measures chunks alone; headers and
        // indexes come on top.
        if (part.chunkCount > 0 && part.chunkBytes + chunkBytes(chunk) > options_.partBytesLimit) {
            closePart(part);
            part = Part{};
            part.firstChunk = i;
            part.chunksPerStream.assign(streamCount, 0);
        }
        ++part.chunkCount;
        part.chunkBytes += chunkBytes(chunk);
        ++part.chunksPerStream[chunk.stream];
        if (!isPaletteChange(chunk)) ++frames[chunk.stream];
        bytes[chunk.stream] += chunk.sizeBytes;
    }
    // Closing the last part without a condition gives parts_ at least one entry even when there
    // are no chunks, and parts_.front() relies on that.
    closePart(part);
    const bool openDml = parts_.size() > 1;

    // The header list first with super indexes of their final size, to place everything after it.
    HeaderListChanges changes;
    const int video = structure_.mainVideoStream;
    // Without a video stream there are no frames to count, so the header's own total is carried
    // over.
    const std::int64_t firstPartFrames = video < 0 ? structure_.totalFramesInHeader : parts_.front().unitsPerStream[static_cast<std::size_t>(video)];
    const std::int64_t allFrames = video < 0 ? structure_.totalFramesInHeader : unitsPerStream_[static_cast<std::size_t>(video)];
    // With several parts the main header counts the frames of the first one, and the OpenDML total
    // counts them all. Two parts of 900 and 600 frames give 900 and 1500.
    changes.totalFrames = static_cast<std::uint32_t>(openDml ? firstPartFrames : allFrames);
    for (const std::int64_t units : unitsPerStream_) changes.streamLengths.push_back(static_cast<std::uint32_t>(units));
    changes.openDml = openDml;
    changes.openDmlTotalFrames = static_cast<std::uint32_t>(allFrames);
    // These indexes have the right number of entries but offsets that mean nothing yet; the header
    // list needs them now for its length.
    if (openDml)
        for (std::size_t s = 0; s < streamCount; ++s) changes.superIndexes.push_back(superIndex(s));
    headerList_ = rebuildHeaderList(structure_.headerList, changes);

    std::int64_t keptBytes = 0;
    // The pad is added in the same way as in firstPartHeader; otherwise everything after it would
    // be misplaced.
    for (const auto& kept : structure_.chunksBeforeMovi) keptBytes += static_cast<std::int64_t>(kept.size() + kept.size() % 2);
    std::int64_t at = 0;
    for (std::size_t p = 0; p < parts_.size(); ++p) {
        Part& current = parts_[p];
        current.firstByte = at;
        // Before the movi list, the first part has "RIFF", its size and "AVI " (12 bytes), the
        // same again for the header list, its content and the kept chunks. A later part has just
        // the first 12.
        const std::int64_t beforeMovi = p == 0 ? 12 + 12 + static_cast<std::int64_t>(headerList_.size()) + keptBytes : 12;
        // Points at the word "movi", past "LIST" and the size. A later part starting at 1000 has
        // it at 1020.
        current.moviTypeByte = at + beforeMovi + 8;
        // The list size counts the word "movi", the chunks and the standard indexes, which lie
        // inside the list.
        const std::int64_t moviSize = 4 + current.chunkBytes + indexChunksBytes(current);
        std::int64_t end = current.moviTypeByte + moviSize;
        // Only the first part carries "idx1", outside the movi list: 8 bytes of header and 16 for
        // each chunk, 1608 for 100 chunks.
        if (p == 0) end += 8 + 16 * static_cast<std::int64_t>(current.chunkCount);
        current.moviSize = static_cast<std::uint32_t>(moviSize);
        // A RIFF size leaves out the 8 bytes of its own id and size field.
        current.riffSize = static_cast<std::uint32_t>(end - at - 8);
        at = end;
    }
    copyBytes_ = at;
    // Now that the parts are placed, the super indexes can say where their indexes are.
    if (openDml) {
        // The new indexes are as long as the ones they replace, so the header list keeps its
        // length and the positions worked out above stay true.
        changes.superIndexes.clear();
        for (std::size_t s = 0; s < streamCount; ++s) changes.superIndexes.push_back(superIndex(s));
        headerList_ = rebuildHeaderList(structure_.headerList, changes);
    }
}

// Lists what the copy sets right, as differences between the source's headers and the plan. It
// changes nothing in the plan, and write does not look at the fixes.
void PlayableCopy::judge() {
    const AviStructure& s = structure_;
    for (std::size_t p = 0; p < s.parts.size(); ++p) {
        const PartInFile& part = s.parts[p];
        // Parts are paired by position. The copy may divide the chunks into fewer parts than the
        // source, and then the new size is given as 0.
        const std::int64_t nowRiff = p < parts_.size() ? parts_[p].riffSize : 0;
        const std::int64_t nowMovi = p < parts_.size() ? parts_[p].moviSize : 0;
        if (!part.riffSizeHolds) fixes_.push_back({FixKind::riffSize, -1, static_cast<int>(p), part.riffSize, nowRiff});
        // A negative position means the part has no movi list, so there is no size to judge.
        if (part.moviTypeByte >= 0 && !part.moviSizeHolds)
            fixes_.push_back({FixKind::moviSize, -1, static_cast<int>(p), part.moviSize, nowMovi});
    }
    if (s.cutAtByte >= 0) {
        Fix fix{FixKind::cutInsideChunk};
        fix.atByte = s.cutAtByte;
        fix.was = s.fileBytes;
        fix.now = s.lastChunkEndByte;
        fixes_.push_back(fix);
    }
    if (s.damagedAtByte >= 0) {
        Fix fix{FixKind::damagedChunks};
        fix.atByte = s.damagedAtByte;
        fixes_.push_back(fix);
    }
    const int video = s.mainVideoStream;
    if (video >= 0) {
        const auto v = static_cast<std::size_t>(video);
        const std::int64_t allFrames = unitsPerStream_[v];
        // A file of several parts may count the first part's frames, or all of them.
        std::int64_t firstPartFrames = 0;
        const PartInFile& first = s.parts.front();
        // Counts over the source's first part, which can end at another chunk than the copy's
        // first part.
        for (std::size_t i = first.firstChunk; i < first.firstChunk + first.chunkCount; ++i)
            if (s.chunks[i].stream == v && !isPaletteChange(s.chunks[i])) ++firstPartFrames;
        const std::int64_t was = s.totalFramesInHeader;
        // With source parts of 900 and 600 frames, totals of 900 and 1500 are both accepted. In a
        // file of one part only the full count is.
        const bool holds = was == allFrames || (s.parts.size() > 1 && was == firstPartFrames);
        // Matches the value plan puts in the main header, so the report tells what the copy holds.
        const std::int64_t now = parts_.size() > 1 ? parts_.front().unitsPerStream[v] : allFrames;
        if (!holds) fixes_.push_back({FixKind::totalFrames, -1, 0, was, now});
        if (s.openDmlTotalFrames && *s.openDmlTotalFrames != allFrames)
            fixes_.push_back({FixKind::openDmlTotalFrames, -1, 0, *s.openDmlTotalFrames, allFrames});
    }
    for (std::size_t stream = 0; stream < s.streams.size(); ++stream)
        if (s.streams[stream].lengthInHeader != unitsPerStream_[stream])
            fixes_.push_back({FixKind::streamLength, static_cast<int>(stream), 0, s.streams[stream].lengthInHeader,
                              unitsPerStream_[stream]});
    // The copy's "idx1" lists the first part's chunks and no others, so this is its number of
    // entries.
    const auto firstPartEntries = static_cast<std::int64_t>(parts_.front().chunkCount);
    if (!s.hasIndex) fixes_.push_back({FixKind::indexMissing, -1, 0, 0, firstPartEntries});
    else if (!s.indexMatches) fixes_.push_back({FixKind::indexMismatch, -1, 0, 0, firstPartEntries});
    // OpenDML indexes are the file's own where it has more than one part, or super indexes.
    bool openDmlIndexesHold = true;
    bool anySuperIndex = false;
    for (std::size_t stream = 0; stream < s.streams.size(); ++stream) {
        // A super index with no entries counts as none.
        anySuperIndex = anySuperIndex || s.streams[stream].superIndexEntries.value_or(0) > 0;
        // A stream with chunks needs a super index that names as many index chunks as were found
        // for it. Streams without chunks are not held to that.
        if (s.chunksPerStream[stream] > 0 &&
            (!s.streams[stream].superIndexEntries || *s.streams[stream].superIndexEntries != s.indexChunksPerStream[stream]))
            openDmlIndexesHold = false;
    }
    if (!s.standardIndexesMatch) openDmlIndexesHold = false;
    // A file of one part without super indexes does not rely on OpenDML indexes, so their absence
    // is not reported.
    if ((s.parts.size() > 1 || anySuperIndex) && !openDmlIndexesHold) fixes_.push_back({FixKind::openDmlIndex});
}

// Everything in front of the first chunk. Its length must agree with the position plan gave to
// "movi": with 500 bytes of header list and 100 of kept chunks, "movi" is at 632 and the first
// chunk at 636.
std::vector<std::uint8_t> PlayableCopy::firstPartHeader() const {
    const Part& first = parts_.front();
    std::vector<std::uint8_t> out;
    appendLe32(out, fourCc("RIFF"));
    appendLe32(out, first.riffSize);
    appendLe32(out, fourCc("AVI "));
    appendLe32(out, fourCc("LIST"));
    appendLe32(out, static_cast<std::uint32_t>(headerList_.size() + 4));
    appendLe32(out, fourCc("hdrl"));
    out.insert(out.end(), headerList_.begin(), headerList_.end());
    for (const auto& kept : structure_.chunksBeforeMovi) {
        out.insert(out.end(), kept.begin(), kept.end());
        if (kept.size() % 2) out.push_back(0);
    }
    appendLe32(out, fourCc("LIST"));
    appendLe32(out, first.moviSize);
    appendLe32(out, fourCc("movi"));
    return out;
}

// Returns an empty text on success and otherwise the reason. On failure or a stop the sink may
// already have received part of the copy. The source must be the one the structure was read from,
// since chunks are looked up at the offsets found then.
std::string PlayableCopy::write(ByteSource& source, ByteSink& sink, const CopyProgress& progress) {
    if (refused()) return structure_.refusal;
    SourceWindow window(source, kCopyWindowBytes);
    BufferedSink out(sink);
    const auto failed = [&]() { return sink.error().empty() ? std::string("the copy could not be written") : sink.error(); };
    std::int64_t nextProgress = kProgressStepBytes;
    // Asks the callback once the position has moved on by at least 8 MiB since the last call; a
    // false answer stops the copy. Without a callback the copy goes on.
    const auto goOn = [&]() {
        if (!progress || out.bytesWritten() < nextProgress) return true;
        nextProgress = out.bytesWritten() + kProgressStepBytes;
        return progress(out.bytesWritten(), copyBytes_);
    };
    std::vector<KeyFrameRule> rules;
    for (const StreamInfo& stream : structure_.streams) rules.push_back(stream.keyFrameRule());
    static constexpr std::uint8_t kZero[1] = {0};

    for (std::size_t p = 0; p < parts_.size(); ++p) {
        const Part& part = parts_[p];
        if (p == 0) {
            if (!out.write(firstPartHeader())) return failed();
        } else {
            if (!out.write32(fourCc("RIFF")) || !out.write32(part.riffSize) || !out.write32(fourCc("AVIX")) ||
                !out.write32(fourCc("LIST")) || !out.write32(part.moviSize) || !out.write32(fourCc("movi")))
                return failed();
        }
        // Chunks that follow each other in the source go out as one run of its bytes, written
        // straight from the window: a copy costs what a plain copy costs, not a copy more.
        std::int64_t runFirstByte = 0;
        std::int64_t runBytes = 0;
        const auto flushRun = [&]() -> std::string {
            // from() may give less than was asked for when the window holds only the start of the
            // run, so the run is written in pieces until nothing is left.
            while (runBytes > 0) {
                const std::span<const std::uint8_t> piece =
                    window.from(runFirstByte, static_cast<std::size_t>(std::min<std::int64_t>(runBytes, kCopyWindowBytes)));
                if (piece.empty()) return source.error().empty() ? "the file ended while it was copied" : source.error();
                if (!out.writeDirect(piece)) return failed();
                runFirstByte += static_cast<std::int64_t>(piece.size());
                runBytes -= static_cast<std::int64_t>(piece.size());
            }
            return {};
        };
        for (std::size_t i = part.firstChunk; i < part.firstChunk + part.chunkCount; ++i) {
            StreamChunk& chunk = structure_.chunks[i];
            // Enough for the header and the key-frame test; the rest of a large chunk is not read
            // until its run is written.
            const std::size_t prefixBytes = 8 + std::min<std::size_t>(chunk.sizeBytes, kKeyFramePrefixBytes);
            // The run's first byte stays in the window until the run is written.
            if (!window.holds(chunk.headerByte, prefixBytes))
                if (std::string problem = flushRun(); !problem.empty()) return problem;
            const std::span<const std::uint8_t> head = window.at(chunk.headerByte, prefixBytes);
            // The plan, the sizes and the indexes rest on the id and size found earlier, so a
            // chunk that differs now ends the copy.
            if (head.size() < prefixBytes || le32(head, 0) != chunk.id() || le32(head, 4) != chunk.sizeBytes) {
                return source.error().empty()
                           ? "the file changed while it was copied: the chunk at byte " + std::to_string(chunk.headerByte) +
                                 " is no longer there"
                           : source.error();
            }
            // Stands for streams other than video, whose chunks are all marked as key.
            bool key = true;
            if (structure_.streams[chunk.stream].isVideo()) {
                const std::optional<bool> told = isKeyFrame(rules[chunk.stream], head.subspan(8));
                // The frame's own bytes decide first, then what the source's index said. If
                // neither tells, a frame with data is taken for a key frame and an empty one is
                // not.
                if (told) key = *told;
                else if (chunk.flags & (kOriginalKeyFrame | kOriginalNotKeyFrame)) key = (chunk.flags & kOriginalKeyFrame) != 0;
                else key = chunk.sizeBytes > 0;
            }
            if (key) chunk.flags |= kCopyKeyFrame;
            // A gap in the source ends the run: one of 500 bytes from 1000 goes on with a chunk at
            // 1500, while a chunk at 1600 has it written first.
            if (runBytes > 0 && runFirstByte + runBytes != chunk.headerByte)
                if (std::string problem = flushRun(); !problem.empty()) return problem;
            if (runBytes == 0) runFirstByte = chunk.headerByte;
            // The pad byte is not counted yet, because the source may not have it.
            runBytes += 8 + std::int64_t{chunk.sizeBytes};
            if (chunk.sizeBytes % 2) {
                // The pad byte goes with the run where the source has it; a file that ends
                // right after the chunk's data gets a zero.
                if (chunk.headerByte + 8 + std::int64_t{chunk.sizeBytes} < source.sizeBytes()) {
                    ++runBytes;
                } else {
                    // The zero has to follow the chunk's data, so the run is written before it.
                    // The plan has counted this byte already.
                    if (std::string problem = flushRun(); !problem.empty()) return problem;
                    if (!out.write(kZero)) return failed();
                }
            }
            if (!goOn()) return "stopped";
        }
        // The last run must be out before any index, which stands behind the part's chunks.
        if (std::string problem = flushRun(); !problem.empty()) return problem;
        if (parts_.size() > 1) {
            // A standard index per stream, entries pointing at the chunks' data from "movi".
            for (std::size_t stream = 0; stream < structure_.streams.size(); ++stream) {
                const std::int64_t entries = part.chunksPerStream[stream];
                // indexChunksBytes and superIndex pass over streams without chunks as well, so no
                // room was planned for an index here.
                if (entries == 0) continue;
                std::uint32_t chunkId = 0;
                for (std::size_t i = part.firstChunk; i < part.firstChunk + part.chunkCount && chunkId == 0; ++i)
                    if (structure_.chunks[i].stream == stream) chunkId = structure_.chunks[i].id();
                std::vector<std::uint8_t> header;
                appendLe32(header, indexChunkId(stream));
                appendLe32(header, static_cast<std::uint32_t>(kIndexHeaderBytes + 8 * entries));
                appendLe16(header, 2);  // wLongsPerEntry
                header.push_back(0);    // bIndexSubType
                header.push_back(1);    // bIndexType: AVI_INDEX_OF_CHUNKS
                appendLe32(header, static_cast<std::uint32_t>(entries));
                appendLe32(header, chunkId);
                // The entries count from this position, the word "movi", which keeps them within
                // 32 bits however long the copy is.
                appendLe64(header, static_cast<std::uint64_t>(part.moviTypeByte));
                appendLe32(header, 0);
                if (!out.write(header)) return failed();
                std::int64_t chunkAt = part.moviTypeByte + 4;
                // The walk covers every chunk of the part, since those of other streams move the
                // position on too.
                for (std::size_t i = part.firstChunk; i < part.firstChunk + part.chunkCount; ++i) {
                    const StreamChunk& chunk = structure_.chunks[i];
                    if (chunk.stream == stream) {
                        // The top bit marks a frame that is not a key frame; the bits below it
                        // hold the size.
                        const std::uint32_t size = chunk.sizeBytes | ((chunk.flags & kCopyKeyFrame) ? 0 : kNotKeyFrameBit);
                        // Entries point past the chunk's header to its data: the part's first
                        // chunk starts 4 bytes after "movi" and gets 4 + 8 = 12.
                        if (!out.write32(static_cast<std::uint32_t>(chunkAt + 8 - part.moviTypeByte)) || !out.write32(size))
                            return failed();
                    }
                    chunkAt += chunkBytes(chunk);
                }
            }
        }
        if (p == 0) {
            if (!out.write32(fourCc("idx1")) || !out.write32(static_cast<std::uint32_t>(16 * part.chunkCount))) return failed();
            std::int64_t chunkAt = part.moviTypeByte + 4;
            for (std::size_t i = part.firstChunk; i < part.firstChunk + part.chunkCount; ++i) {
                const StreamChunk& chunk = structure_.chunks[i];
                const bool key = (chunk.flags & kCopyKeyFrame) != 0;
                // Here the offset leads to the chunk's header and not its data, so the first chunk
                // has 4 where a standard index has 12.
                if (!out.write32(chunk.id()) || !out.write32(key ? kIndexKeyFrame : 0) ||
                    !out.write32(static_cast<std::uint32_t>(chunkAt - part.moviTypeByte)) || !out.write32(chunk.sizeBytes))
                    return failed();
                chunkAt += chunkBytes(chunk);
            }
        }
    }
    // The end of the copy is usually still gathered in the buffer, and nothing else would send it
    // to the sink.
    if (!out.flush()) return failed();
    // Every offset written came from the plan, so a different total would mean that they point at
    // the wrong bytes.
    if (out.bytesWritten() != copyBytes_) return "the copy came out at another size than planned";
    // The callback hears of the full size at the end, also for copies too small to reach a
    // progress step. Its false answer still gives "stopped", though all bytes are written.
    if (progress && !progress(copyBytes_, copyBytes_)) return "stopped";
    return {};
}

}  // namespace vantrel::playable
