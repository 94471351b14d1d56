#include "shell/ModuleSession.h"

namespace vantrel::shell {

RecoverySession& moduleSession() {
    // A function-local static: built at the first call, destroyed when the library is
    // unloaded (or the process ends), which releases the letter and every buffer.
    static RecoverySession session;
    return session;
}

}  // namespace vantrel::shell
