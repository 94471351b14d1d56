#include "winshell/MciPlayer.h"

#include <mmsystem.h>

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <sstream>

namespace vantrel::winshell {
namespace {

constexpr const wchar_t* kAlias = L"vantrel_preview";

std::wstring aliased(const wchar_t* verb, const wchar_t* rest = L"") {
    return std::wstring(verb) + L" " + kAlias + rest;
}

}  // namespace

bool MciPlayer::send(const std::wstring& command, std::wstring* answer) const {
    wchar_t reply[256] = L"";
    const MCIERROR error = mciSendStringW(command.c_str(), reply, static_cast<UINT>(std::size(reply)), nullptr);
    if (error != 0) {
        wchar_t text[256] = L"";
        if (!mciGetErrorStringW(error, text, static_cast<UINT>(std::size(text))))
            std::swprintf(text, std::size(text), L"MCI error %lu", static_cast<unsigned long>(error));
        lastError_ = text;
        return false;
    }
    if (answer) *answer = reply;
    return true;
}

void MciPlayer::setVideoWindow(window::NativeWindowHandle window) {
    videoWindow_ = reinterpret_cast<HWND>(window);
}

bool MciPlayer::open(const std::filesystem::path& file) {
    if (shutDown_) return false;
    close();
    lastError_.clear();
    // "type avivideo" names the device, so the extension-less file is taken as AVI; "parent
    // ... style child" puts the device's window inside the preview area.
    std::wstring command = L"open \"" + file.wstring() + L"\" type avivideo alias " + kAlias;
    if (videoWindow_)
        command += L" parent " + std::to_wstring(reinterpret_cast<UINT_PTR>(videoWindow_)) + L" style child";
    if (!send(command)) return false;
    open_ = true;
    send(aliased(L"set", L" time format milliseconds"));
    fitIntoVideoWindow();
    send(aliased(L"window", L" state show"));
    return true;
}

// The device's window fills the video window; the picture in it keeps its proportions and
// is centred.
void MciPlayer::fitIntoVideoWindow() {
    if (!videoWindow_) return;
    RECT area{};
    GetClientRect(videoWindow_, &area);
    const long areaWidth = area.right - area.left;
    const long areaHeight = area.bottom - area.top;
    send(aliased(L"put", (L" window at 0 0 " + std::to_wstring(areaWidth) + L" " + std::to_wstring(areaHeight)).c_str()));
    std::wstring source;
    long left = 0, top = 0, width = 0, height = 0;
    if (send(aliased(L"where", L" source"), &source)) {
        std::wistringstream numbers(source);
        numbers >> left >> top >> width >> height;
    }
    if (width <= 0 || height <= 0 || areaWidth <= 0 || areaHeight <= 0) return;
    const double scale = std::min(static_cast<double>(areaWidth) / width, static_cast<double>(areaHeight) / height);
    const long shownWidth = std::max(1L, static_cast<long>(width * scale));
    const long shownHeight = std::max(1L, static_cast<long>(height * scale));
    send(aliased(L"put", (L" destination at " + std::to_wstring((areaWidth - shownWidth) / 2) + L" " +
                          std::to_wstring((areaHeight - shownHeight) / 2) + L" " + std::to_wstring(shownWidth) + L" " +
                          std::to_wstring(shownHeight))
                             .c_str()));
}

void MciPlayer::play() {
    if (open_) send(aliased(L"play"));
}

void MciPlayer::stop() {
    if (!open_) return;
    send(aliased(L"stop"));
    send(aliased(L"seek", L" to start"));
}

void MciPlayer::close() {
    if (!open_) return;
    send(aliased(L"close"));
    open_ = false;
}

void MciPlayer::shutdown() {
    close();
    shutDown_ = true;
}

std::string MciPlayer::fileFormat() const { return open_ ? "avi" : ""; }

std::optional<double> MciPlayer::durationSeconds() const {
    std::wstring length;
    if (!open_ || !send(aliased(L"status", L" length"), &length)) return std::nullopt;
    return std::wcstod(length.c_str(), nullptr) / 1000.0;
}

bool MciPlayer::isPlaying() const {
    std::wstring mode;
    return open_ && send(aliased(L"status", L" mode"), &mode) && mode == L"playing";
}

}  // namespace vantrel::winshell
