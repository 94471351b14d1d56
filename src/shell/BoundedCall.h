#pragma once
// Runs a call that should end quickly but might not, without letting it hold the window up.

#include <chrono>
#include <functional>

namespace vantrel::shell {

// Runs work on a thread of its own and waits for it at most limit. True when it finished in
// time. Otherwise the thread is left to finish on its own, and the library that holds this
// code stays loaded for the rest of the process, since that thread may still return into it.
bool finishWithin(std::chrono::milliseconds limit, std::function<void()> work);

// Keeps the library that holds this code loaded until the process ends, whatever the host
// unloads. A file per platform.
void keepThisLibraryLoaded();

}  // namespace vantrel::shell
