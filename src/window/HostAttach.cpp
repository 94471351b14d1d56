#include "window/HostAttach.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "platform/DeviceTable.h"

namespace vantrel::window {
namespace {

void copyText(const std::string& text, char* destination, std::size_t destinationSize) {
    if (!destination || destinationSize == 0) return;
    const std::size_t length = std::min(text.size(), destinationSize - 1);
    std::memcpy(destination, text.data(), length);
    destination[length] = '\0';
}

int answer(const std::optional<std::string>& problem, char* error, std::size_t errorSize) {
    copyText(problem.value_or(""), error, errorSize);
    return problem ? -1 : 0;
}

}  // namespace

int attachImageForHost(const char* path, char* error, std::size_t errorSize) {
    if (!path) return answer("no image path given", error, errorSize);
    return answer(platform::DeviceTable::instance().attachImage(path), error, errorSize);
}

int attachMappedImageForHost(const char* path, const char* mapfilePath, char* error, std::size_t errorSize) {
    if (!path || !mapfilePath) return answer("no image path or mapfile given", error, errorSize);
    return answer(platform::DeviceTable::instance().attachImage(path, mapfilePath), error, errorSize);
}

}  // namespace vantrel::window
