#include "platform/async/BackgroundPriority.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quorvel::async {

void lowerCurrentThreadPriority() noexcept {
    // The main thread's id is the process id; -1 is a valid nice value, so errno tells failure apart.
    errno = 0;
    const int mainThread = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    const int base = errno == 0 ? mainThread : 0;
    // Raising one's own nice value needs no privilege; a failure leaves the thread as it was.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), std::min(base + backgroundNiceOffset, 19));
}

}  // namespace quorvel::async
