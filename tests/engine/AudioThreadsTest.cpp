// The audio threads under load: they ask for a real-time slot, and the null output counts the
// periods that a device buffer could not have covered.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/audio/NullOutput.hpp"
#include "tests/engine/EngineTestSupport.hpp"

namespace quorvel::audio::test {
namespace {

using namespace std::chrono_literals;

enum class Allowed { realtime, nice, nothing };

// What this process may do to a thread of its own, found out on a throwaway thread.
Allowed allowedHere() {
    Allowed allowed = Allowed::nothing;
    std::thread probe([&] {
        sched_param param{};
        param.sched_priority = 1;
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) {
            allowed = Allowed::realtime;
        } else if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -1) == 0) {
            allowed = Allowed::nice;
        }
    });
    probe.join();
    return allowed;
}

struct ThreadScheduling {
    int policy = -1;
    int nice = 0;
};

ThreadScheduling schedulingOf(pid_t tid) {
    ThreadScheduling result;
    result.policy = sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK;
    errno = 0;
    result.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    return result;
}

void expectRaised(const ThreadScheduling& scheduling, Allowed allowed) {
    if (allowed == Allowed::realtime) {
        EXPECT_EQ(scheduling.policy, SCHED_FIFO);
    } else {
        EXPECT_EQ(scheduling.policy, SCHED_OTHER);
        EXPECT_LT(scheduling.nice, 0);
    }
}

// Thread id of this process's thread called `name`, once it exists.
std::optional<pid_t> threadNamed(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name)
            return static_cast<pid_t>(std::stol(task.path().filename()));
    }
    return std::nullopt;
}

// Silence, with one render call held up for `stall`; notes how its own thread is scheduled.
class StallingSource final : public RenderSource {
public:
    explicit StallingSource(std::chrono::milliseconds stall) : stall_(stall) {}
    void render(float* interleaved, std::size_t frames) noexcept override {
        const int call = calls_.fetch_add(1);
        if (call == 0) scheduling_ = schedulingOf(gettid());
        if (call == 5) std::this_thread::sleep_for(stall_);
        std::fill_n(interleaved, frames * 2, 0.0f);
    }
    int calls() const { return calls_.load(); }
    ThreadScheduling scheduling() const { return scheduling_; }

private:
    std::chrono::milliseconds stall_;
    std::atomic<int> calls_{0};
    ThreadScheduling scheduling_;
};

TEST(NullOutput, CountsEveryPeriodLateBeyondItsBufferAsAnUnderrun) {
    struct Case {
        std::chrono::milliseconds stall;
        std::uint64_t least;
        std::uint64_t most;
    };
    // A period is asked for when the 120 ms buffer has room for it, so it has 80 ms to arrive: a
    // shorter stall is covered, a longer one makes every 40 ms period it spans late.
    for (const Case& c : {Case{40ms, 0, 0}, Case{400ms, 8, 10}}) {
        SCOPED_TRACE(c.stall.count());
        StallingSource source(c.stall);
        NullOutput output;
        output.start(source);
        ASSERT_TRUE(pumpUntil([&] { return source.calls() > 12; }, 3000));
        output.stop();
        EXPECT_GE(output.underruns(), c.least);
        EXPECT_LE(output.underruns(), c.most);
    }
}

TEST(AudioThreads, RenderAndReadAheadThreadsRunAheadOfOrdinaryWork) {
    const Allowed allowed = allowedHere();
    if (allowed == Allowed::nothing) GTEST_SKIP() << "this process may not raise a thread";

    StallingSource source(0ms);
    NullOutput output;
    output.start(source);
    ASSERT_TRUE(pumpUntil([&] { return source.calls() > 1; }, 3000));
    output.stop();
    {
        SCOPED_TRACE("null output render thread");
        expectRaised(source.scheduling(), allowed);
    }

    ManualEngine graph;
    std::optional<pid_t> feeder;
    ASSERT_TRUE(pumpUntil([&] { return (feeder = threadNamed("quorvel-feeder")).has_value(); }, 3000));
    // The feeder raises itself as it starts; give it the moment to get there.
    ThreadScheduling scheduling;
    pumpUntil(
        [&] {
            scheduling = schedulingOf(*feeder);
            return scheduling.policy == SCHED_FIFO || scheduling.nice < 0;
        },
        1000);
    SCOPED_TRACE("feeder thread");
    expectRaised(scheduling, allowed);
}

}  // namespace
}  // namespace quorvel::audio::test
