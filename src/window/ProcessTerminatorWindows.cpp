#include <windows.h>
#include <tlhelp32.h>

#include <memory>
#include <string>
#include <vector>

#include "window/ProcessTerminator.h"

namespace vantrel::window {
namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const {
        if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

std::wstring wideFromUtf8(const std::string& text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// The user SID of a process's token, as bytes; empty when it cannot be read.
std::vector<BYTE> userSidOf(HANDLE process) {
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &rawToken)) return {};
    const UniqueHandle token(rawToken);
    DWORD needed = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    if (needed == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), needed, &needed)) return {};
    PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    const DWORD sidLength = GetLengthSid(sid);
    const auto* sidBytes = static_cast<const BYTE*>(sid);
    return std::vector<BYTE>(sidBytes, sidBytes + sidLength);
}

}  // namespace

int SystemProcessTerminator::terminateByImageName(const std::string& imageName) {
    if (imageName.empty()) return 0;
    const std::wstring wantedName = wideFromUtf8(imageName);
    const std::vector<BYTE> ownUser = userSidOf(GetCurrentProcess());
    const DWORD ownProcess = GetCurrentProcessId();
    const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot.get() == INVALID_HANDLE_VALUE || ownUser.empty()) return 0;

    int asked = 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == ownProcess) continue;
        // Windows file names ignore case.
        if (CompareStringOrdinal(entry.szExeFile, -1, wantedName.c_str(), static_cast<int>(wantedName.size()), TRUE) !=
            CSTR_EQUAL)
            continue;
        const UniqueHandle process(
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, entry.th32ProcessID));
        if (!process) continue;
        if (userSidOf(process.get()) != ownUser) continue;
        if (TerminateProcess(process.get(), 1)) ++asked;
    }
    return asked;
}

}  // namespace vantrel::window
