#include <windows.h>

#include "shell/BoundedCall.h"

namespace vantrel::shell {

void keepThisLibraryLoaded() {
    HMODULE module = nullptr;
    // Pinned: FreeLibrary no longer unloads it.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&keepThisLibraryLoaded), &module);
}

}  // namespace vantrel::shell
