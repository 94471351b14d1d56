#include "window/ProcessTerminator.h"

#include <charconv>
#include <fstream>
#include <iterator>

namespace vantrel::window {

std::optional<unsigned long> realUserIdFromStatus(std::string_view statusText) {
    constexpr std::string_view kUidLabel = "Uid:";
    std::size_t lineStart = 0;
    while (lineStart < statusText.size()) {
        std::size_t lineEnd = statusText.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = statusText.size();
        std::string_view line = statusText.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (!line.starts_with(kUidLabel)) continue;
        line.remove_prefix(kUidLabel.size());
        const std::size_t digits = line.find_first_not_of(" \t");
        if (digits == std::string_view::npos) return std::nullopt;
        line.remove_prefix(digits);
        unsigned long userId = 0;
        const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), userId);
        if (error != std::errc() || end == line.data()) return std::nullopt;
        if (end != line.data() + line.size() && *end != ' ' && *end != '\t') return std::nullopt;
        return userId;
    }
    return std::nullopt;
}

namespace {

std::optional<long> processIdOf(const std::filesystem::path& entry) {
    const std::string name = entry.filename().string();
    long processId = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), processId);
    if (name.empty() || error != std::errc() || end != name.data() + name.size()) return std::nullopt;
    return processId;
}

std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::vector<long> processesNamed(const std::filesystem::path& processFolder, const std::string& imageName,
                                 long ownProcessId, unsigned long ownUserId) {
    std::vector<long> found;
    if (imageName.empty()) return found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(processFolder, error)) {
        const std::optional<long> processId = processIdOf(entry.path());
        if (!processId || *processId == ownProcessId) continue;
        // The executable's own name, not the command line's first word, which a process can
        // set to anything.
        std::error_code linkError;
        const std::filesystem::path executable = std::filesystem::read_symlink(entry.path() / "exe", linkError);
        if (linkError || executable.filename().string() != imageName) continue;
        if (realUserIdFromStatus(readText(entry.path() / "status")) != ownUserId) continue;
        found.push_back(*processId);
    }
    return found;
}

}  // namespace vantrel::window
