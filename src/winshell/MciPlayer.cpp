#include "winshell/MciPlayer.h"

#include <mmsystem.h>

#include <algorithm>
#include <cwchar>
#include <sstream>

namespace vantrel::winshell {
namespace {

constexpr const wchar_t* kAlias = L"vantrel_preview";

std::wstring handleText(HWND window) {
    return std::to_wstring(static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)));
}

}  // namespace

bool MciPlayer::send(const std::wstring& command, std::wstring* answer) {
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

bool MciPlayer::play(const std::filesystem::path& file, HWND videoWindow) {
    close();
    lastError_.clear();
    const std::wstring alias = kAlias;
    // "type avivideo" names the device, so the extension-less file is taken as AVI; "parent
    // ... style child" puts the device's window inside the preview area.
    if (!send(L"open \"" + file.wstring() + L"\" type avivideo alias " + alias + L" parent " +
              handleText(videoWindow) + L" style child"))
        return false;
    open_ = true;

    RECT area{};
    GetClientRect(videoWindow, &area);
    const int areaWidth = area.right - area.left;
    const int areaHeight = area.bottom - area.top;
    send(L"put " + alias + L" window at 0 0 " + std::to_wstring(areaWidth) + L" " + std::to_wstring(areaHeight));
    // The picture fitted into the area with its proportions, centred.
    std::wstring source;
    long left = 0, top = 0, width = 0, height = 0;
    if (send(L"where " + alias + L" source", &source)) {
        std::wistringstream numbers(source);
        numbers >> left >> top >> width >> height;
    }
    if (width > 0 && height > 0 && areaWidth > 0 && areaHeight > 0) {
        const double scale = std::min(static_cast<double>(areaWidth) / width, static_cast<double>(areaHeight) / height);
        const long shownWidth = std::max(1L, static_cast<long>(width * scale));
        const long shownHeight = std::max(1L, static_cast<long>(height * scale));
        send(L"put " + alias + L" destination at " + std::to_wstring((areaWidth - shownWidth) / 2) + L" " +
             std::to_wstring((areaHeight - shownHeight) / 2) + L" " + std::to_wstring(shownWidth) + L" " +
             std::to_wstring(shownHeight));
    }
    send(L"window " + alias + L" state show");
    if (!send(L"play " + alias + L" from 0")) {
        const std::wstring reason = lastError_;
        close();
        lastError_ = reason;
        return false;
    }
    return true;
}

void MciPlayer::stop() {
    if (open_) send(std::wstring(L"stop ") + kAlias);
}

void MciPlayer::close() {
    if (!open_) return;
    send(std::wstring(L"close ") + kAlias);
    open_ = false;
}

HWND MciPlayer::deviceWindow() const {
    if (!open_) return nullptr;
    wchar_t reply[64] = L"";
    if (mciSendStringW((std::wstring(L"status ") + kAlias + L" window handle").c_str(), reply,
                       static_cast<UINT>(std::size(reply)), nullptr) != 0)
        return nullptr;
    return reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::wcstoull(reply, nullptr, 10)));
}

}  // namespace vantrel::winshell
