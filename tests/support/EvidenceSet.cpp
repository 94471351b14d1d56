#include "EvidenceSet.h"

#include <algorithm>
#include <cstdlib>

#include "LoopMount.h"

namespace vantrel::testing {

bool haveEwfacquire() { return std::system("command -v ewfacquire >/dev/null 2>&1") == 0; }

std::optional<std::string> acquireEvidence(const std::filesystem::path& image, const std::filesystem::path& folder,
                                           const std::string& base, EvidenceSet& made) {
    std::filesystem::create_directories(folder);
    std::string output;
    const int status = runTool({"ewfacquire", "-u", "-q", "-t", (folder / base).string(), "-c", "deflate:fast", "-S",
                                "1048576", "-C", kEvidenceCaseNumber, "-E", kEvidenceNumber, image.string()},
                               &output);
    if (status != 0) return "ewfacquire failed (" + std::to_string(status) + "): " + output;
    made = {};
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(base + ".E", 0) == 0) made.segments.push_back(entry.path());
    }
    std::sort(made.segments.begin(), made.segments.end());
    if (made.segments.empty()) return "ewfacquire wrote no segment: " + output;
    made.firstSegment = made.segments.front();
    return std::nullopt;
}

}  // namespace vantrel::testing
