#include "shell/BoundedCall.h"

#include <future>
#include <memory>
#include <thread>

namespace vantrel::shell {

bool finishWithin(std::chrono::milliseconds limit, std::function<void()> work) {
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> done = finished->get_future();
    std::thread worker([finished, work = std::move(work)] {
        work();
        finished->set_value();
    });
    if (done.wait_for(limit) == std::future_status::ready) {
        worker.join();
        return true;
    }
    keepThisLibraryLoaded();
    worker.detach();
    return false;
}

}  // namespace vantrel::shell
