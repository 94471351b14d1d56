#include <dlfcn.h>

#include "shell/BoundedCall.h"

namespace vantrel::shell {

void keepThisLibraryLoaded() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&keepThisLibraryLoaded), &info) == 0 || info.dli_fname == nullptr) return;
    // A reference that is never given back, on a library that may never be unmapped.
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace vantrel::shell
