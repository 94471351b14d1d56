#pragma once
// The module's recovery session: the scan state, the sector reader with its retained
// buffers and the scan engine with its last chunk. Made by the first call of zerava, kept
// when a window closes, released when the library unloads.

#include "session/RecoverySession.h"

namespace vantrel::shell {

// The module's one session, made on first use.
RecoverySession& moduleSession();

}  // namespace vantrel::shell
