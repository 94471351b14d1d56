// Evidence files through libewf: the segment set found from one of its files (libewf_glob),
// opened read-only once, its media read at any offset. libewf does not fail a read whose chunk
// fails its checksum, or lies in a segment that is missing: it hands out what it has (zeros,
// or the damaged chunk) and records the chunk's sectors as a checksum error. So every read
// looks at that record afterwards, and fails when it touched such a chunk: those sectors then
// count as unreadable, and are named among the file's problems.

#include <libewf.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "platform/EvidenceFile.h"

namespace vantrel::platform {
namespace {

std::string errorText(libewf_error_t*& error) {
    if (error == nullptr) return "libewf gave no reason";
    char text[1024] = "";
    libewf_error_sprint(error, text, sizeof text);
    libewf_error_free(&error);
    std::string reason(text);
    // libewf's text is a trace, one call per line; its last line is the cause.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    if (const auto lastLine = reason.rfind('\n'); lastLine != std::string::npos) reason = reason.substr(lastLine + 1);
    return reason;
}

void forget(libewf_error_t*& error) {
    if (error != nullptr) libewf_error_free(&error);
}

std::string headerValue(libewf_handle_t* handle, const char* identifier) {
    libewf_error_t* error = nullptr;
    std::uint8_t value[1024] = {};
    const std::size_t length = std::char_traits<char>::length(identifier);
    const int found = libewf_handle_get_utf8_header_value(handle, reinterpret_cast<const std::uint8_t*>(identifier),
                                                          length, value, sizeof value, &error);
    forget(error);
    return found == 1 ? std::string(reinterpret_cast<const char*>(value)) : std::string();
}

// "case.E03" after "case.E02": the next name of the numbered part of the scheme, or nothing
// past E99, where the names go on in letters.
std::string nextSegmentName(const std::string& segment) {
    const std::size_t dot = segment.rfind('.');
    if (dot == std::string::npos || segment.size() != dot + 4) return {};
    const char letter = segment[dot + 1];
    const char tens = segment[dot + 2];
    const char ones = segment[dot + 3];
    if ((letter != 'E' && letter != 'e') || tens < '0' || tens > '9' || ones < '0' || ones > '9') return {};
    const int number = (tens - '0') * 10 + (ones - '0') + 1;
    if (number > 99) return {};
    char extension[4] = {letter, static_cast<char>('0' + number / 10), static_cast<char>('0' + number % 10), '\0'};
    return segment.substr(0, dot + 1) + extension;
}

std::string fileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

class LibewfMedia final : public ImageSource {
public:
    LibewfMedia(libewf_handle_t* handle, std::uint64_t lengthBytes, std::uint32_t bytesPerSector, std::string shownName,
                std::string setProblem)
        : handle_(handle), lengthBytes_(lengthBytes), bytesPerSector_(bytesPerSector), shownName_(std::move(shownName)),
          setProblem_(std::move(setProblem)) {}
    ~LibewfMedia() override {
        libewf_error_t* error = nullptr;
        libewf_handle_close(handle_, &error);
        forget(error);
        libewf_handle_free(&handle_, &error);
        forget(error);
    }
    LibewfMedia(const LibewfMedia&) = delete;
    LibewfMedia& operator=(const LibewfMedia&) = delete;

    std::uint64_t lengthBytes() const override { return lengthBytes_; }

    bool readAt(std::uint64_t firstByte, std::span<std::uint8_t> out) override {
        std::lock_guard lock(mutex_);
        if (firstByte > lengthBytes_ || out.size() > lengthBytes_ - firstByte) return false;
        std::size_t done = 0;
        while (done < out.size()) {
            libewf_error_t* error = nullptr;
            const ssize_t got = libewf_handle_read_random(handle_, out.data() + done, out.size() - done,
                                                          static_cast<off64_t>(firstByte + done), &error);
            forget(error);
            if (got <= 0) return false;
            done += static_cast<std::size_t>(got);
        }
        noteChecksumErrors();
        const std::uint64_t firstSector = firstByte / bytesPerSector_;
        const std::uint64_t endSector = (firstByte + out.size() + bytesPerSector_ - 1) / bytesPerSector_;
        return std::none_of(failedRuns_.begin(), failedRuns_.end(), [&](const EvidenceFile::SectorRun& run) {
            return run.firstSector < endSector && firstSector < run.firstSector + run.sectorCount;
        });
    }

    std::vector<std::string> problems() const override {
        std::lock_guard lock(mutex_);
        std::vector<std::string> found;
        if (!setProblem_.empty()) found.push_back(shownName_ + ": " + setProblem_);
        for (const EvidenceFile::SectorRun& run : failedRuns_) {
            const std::uint64_t first = run.firstSector * bytesPerSector_ / 512;
            const std::uint64_t count = run.sectorCount * bytesPerSector_ / 512;
            found.push_back(shownName_ + ": sectors " + std::to_string(first) + " to " + std::to_string(first + count - 1) +
                            " (" + std::to_string(count) + (count == 1 ? " sector" : " sectors") +
                            ") cannot be read: " +
                            (setProblem_.empty() ? "their chunks fail the checksums stored with them"
                                                 : "their chunks lie in a missing segment, or fail the checksums "
                                                   "stored with them") +
                            "; they count as unreadable");
        }
        return found;
    }

private:
    // libewf keeps the chunks that failed as a list of sector runs, merged as they grow: a run
    // may grow without the count changing, so the list is read again after every read.
    void noteChecksumErrors() {
        libewf_error_t* error = nullptr;
        std::uint32_t count = 0;
        if (libewf_handle_get_number_of_checksum_errors(handle_, &count, &error) != 1) {
            forget(error);
            return;
        }
        failedRuns_.clear();
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint64_t first = 0;
            std::uint64_t sectors = 0;
            if (libewf_handle_get_checksum_error(handle_, i, &first, &sectors, &error) == 1 && sectors > 0)
                failedRuns_.push_back({first, sectors});
            forget(error);
        }
        std::sort(failedRuns_.begin(), failedRuns_.end(),
                  [](const auto& a, const auto& b) { return a.firstSector < b.firstSector; });
    }

    mutable std::mutex mutex_;
    libewf_handle_t* handle_;
    std::uint64_t lengthBytes_;
    std::uint32_t bytesPerSector_;
    std::string shownName_;
    std::string setProblem_;
    std::vector<EvidenceFile::SectorRun> failedRuns_;
};

// What is wrong with the set as a whole: a segment missing in its middle, or at its end.
std::string segmentSetProblem(libewf_handle_t* handle, char* const* segments, int segmentCount) {
    libewf_error_t* error = nullptr;
    const int corrupted = libewf_handle_segment_files_corrupted(handle, &error);
    forget(error);
    if (corrupted != 1) return {};
    const std::string last = segments[segmentCount - 1];
    const std::string next = nextSegmentName(last);
    std::string found = std::to_string(segmentCount) + (segmentCount == 1 ? " segment" : " segments") + " found, the last " +
                        fileName(last);
    std::error_code ignored;
    if (!next.empty() && !std::filesystem::exists(next, ignored)) {
        const std::string after = nextSegmentName(next);
        if (!after.empty() && std::filesystem::exists(after, ignored))
            return "the segment set is incomplete: " + fileName(next) + " is missing (" + found + ")";
    }
    return "the segment set is incomplete: it ends without its last segment, or that segment was cut short (" + found +
           ")";
}

}  // namespace

std::variant<EvidenceFile, std::string> openEvidenceFile(const std::string& path) {
    const auto failure = [&](const std::string& reason) { return "cannot attach \"" + path + "\": " + reason; };
    libewf_error_t* error = nullptr;
    char** segments = nullptr;
    int segmentCount = 0;
    if (libewf_glob(path.c_str(), path.size(), LIBEWF_FORMAT_UNKNOWN, &segments, &segmentCount, &error) != 1 ||
        segmentCount <= 0)
        return failure("its segment files cannot be found: " + errorText(error));
    struct Globbed {
        char** names;
        int count;
        ~Globbed() {
            libewf_error_t* error = nullptr;
            libewf_glob_free(names, count, &error);
            forget(error);
        }
    } globbed{segments, segmentCount};

    libewf_handle_t* handle = nullptr;
    if (libewf_handle_initialize(&handle, &error) != 1) return failure("libewf cannot start: " + errorText(error));
    if (libewf_handle_open(handle, segments, segmentCount, LIBEWF_OPEN_READ, &error) != 1) {
        const std::string reason = errorText(error);
        libewf_handle_free(&handle, &error);
        forget(error);
        return failure("it cannot be opened as an evidence file: " + reason);
    }
    size64_t mediaBytes = 0;
    std::uint32_t bytesPerSector = 0;
    if (libewf_handle_get_media_size(handle, &mediaBytes, &error) != 1 ||
        libewf_handle_get_bytes_per_sector(handle, &bytesPerSector, &error) != 1 || bytesPerSector == 0 ||
        mediaBytes == 0) {
        const std::string reason = error != nullptr ? errorText(error) : std::string("it holds no media");
        libewf_handle_close(handle, &error);
        forget(error);
        libewf_handle_free(&handle, &error);
        forget(error);
        return failure("its media cannot be read: " + reason);
    }

    EvidenceFile file;
    file.caseNumber = headerValue(handle, "case_number");
    file.evidenceNumber = headerValue(handle, "evidence_number");
    std::uint32_t acquiryErrors = 0;
    if (libewf_handle_get_number_of_acquiry_errors(handle, &acquiryErrors, &error) == 1) {
        for (std::uint32_t i = 0; i < acquiryErrors; ++i) {
            std::uint64_t first = 0;
            std::uint64_t count = 0;
            if (libewf_handle_get_acquiry_error(handle, i, &first, &count, &error) == 1 && count > 0)
                file.acquiryErrors.push_back({first * bytesPerSector / 512, count * bytesPerSector / 512});
            forget(error);
        }
    }
    forget(error);
    const std::string setProblem = segmentSetProblem(handle, segments, segmentCount);
    file.media = std::make_shared<LibewfMedia>(handle, mediaBytes, bytesPerSector, fileName(path), setProblem);
    return file;
}

}  // namespace vantrel::platform
