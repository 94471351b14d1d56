#include "shell/ModuleState.h"

namespace vantrel::shell {

ModuleState& moduleState() {
    // A function-local static: built at the first call, destroyed when the library is
    // unloaded (or the process ends), which releases the letter text and every buffer.
    static ModuleState state;
    return state;
}

}  // namespace vantrel::shell
