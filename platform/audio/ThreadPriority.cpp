#include "platform/audio/ThreadPriority.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace quorvel::audio {
namespace {

// Low real-time levels: above every ordinary process, below the kernel's own threads and
// whatever the sound server runs at.
int realtimeLevel(ThreadRole role) { return role == ThreadRole::render ? 12 : 10; }
int niceLevel(ThreadRole role) { return role == ThreadRole::render ? -15 : -10; }

bool setRealtime(int level) {
    sched_param param{};
    param.sched_priority = level;
    // A child forked from this thread starts as an ordinary process again.
    return pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0;
}

// The kernel's sched_attr as sched_setattr(2) takes it in its first version (48 bytes); the C
// library declares neither.
struct SchedAttr {
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime;
    std::uint64_t deadline;
    std::uint64_t period;
};
constexpr std::uint64_t resetOnFork = 0x01;

// An ordinary thread that asks for short turns on the processor: the kernel's fair scheduler
// (EEVDF, Linux 6.12 and later) lets a thread with a shorter turn than the running one take the
// processor as soon as it wakes, where one with the usual turn may wait behind busy processes for
// several of theirs. Any user may ask; older kernels take the request and ignore it.
void askForShortTurns(std::uint64_t nanoseconds) {
    SchedAttr attr{};
    attr.size = sizeof attr;
    attr.policy = SCHED_OTHER;
    attr.flags = resetOnFork;
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    attr.nice = errno == 0 ? nice : 0;  // kept as it is
    attr.runtime = nanoseconds;
    syscall(SYS_sched_setattr, 0, &attr, 0u);
}

// The soft limit (0 when it cannot be read).
rlim_t softLimit(int resource) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0) return 0;
    return limit.rlim_cur;
}

}  // namespace

void raiseThreadPriority(ThreadRole role) noexcept {
    const int level = realtimeLevel(role);
    if (setRealtime(level)) return;
    // RLIMIT_RTPRIO may allow real-time scheduling below our level only.
    const rlim_t rtLimit = softLimit(RLIMIT_RTPRIO);
    if (rtLimit > 0 && rtLimit < static_cast<rlim_t>(level) && setRealtime(static_cast<int>(rtLimit))) return;
    // RLIMIT_NICE n allows nice values down to 20 - n. Linux applies a thread id's nice value to
    // that thread alone.
    const rlim_t niceLimit = softLimit(RLIMIT_NICE);
    const int lowest =
        niceLimit == RLIM_INFINITY ? -20 : 20 - static_cast<int>(std::min<rlim_t>(niceLimit, 40));
    const int target = std::max(niceLevel(role), lowest);
    if (target < 0) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), target);
    // Its work per wake-up is well under this.
    if (role == ThreadRole::render) askForShortTurns(300'000);
}

void nameThread(const char* name) noexcept { pthread_setname_np(pthread_self(), name); }

}  // namespace quorvel::audio
