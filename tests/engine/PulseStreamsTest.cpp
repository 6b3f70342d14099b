// Output streams on a private PulseAudio server: a stream dropped in any state is gone from the
// server, a stream exists only while its output runs, one stream at a time is being made, and the
// thread that renders them runs ahead of busy programs.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/audio/PulseAudioHardware.hpp"
#include "platform/audio/PulseOutput.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/support/PrivatePulseServer.hpp"

namespace quorvel::audio::test {
namespace {

using quorvel::test::PrivatePulseServer;

constexpr const char* streamsTestName = "quorvel-streams-test";

class SilentSource final : public RenderSource {
public:
    void render(float* interleaved, std::size_t frames) noexcept override {
        std::fill_n(interleaved, frames * 2, 0.0f);
        rendered.fetch_add(static_cast<std::int64_t>(frames));
    }
    std::atomic<std::int64_t> rendered{0};
};

class PulseStreams : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.started()) GTEST_SKIP() << "pulseaudio could not start here";
        // The process's connection stays up as long as someone holds it, as the application's
        // device list does: streams are asked for at once, not after a new connection.
        hardware = std::make_unique<PulseAudioHardware>(server.serverString());
        ASSERT_TRUE(pumpUntil([&] { return hardware->deviceIDs().has_value(); }, 10000));
    }

    std::unique_ptr<PulseOutput> output() const {
        PulseOutput::Options options;
        options.server = server.serverString();
        options.streamName = streamsTestName;
        return std::make_unique<PulseOutput>(options);
    }

    // Sink input indices of this test's streams on the server.
    std::vector<int> streams() const {
        const auto listing = server.pactl({"list", "sink-inputs"});
        if (!listing) return {-1};
        std::vector<int> found;
        std::istringstream lines(*listing);
        std::string line;
        int index = -1;
        while (std::getline(lines, line)) {
            if (line.rfind("Sink Input #", 0) == 0) index = std::stoi(line.substr(12));
            if (line.find(std::string("media.name = \"") + streamsTestName + "\"") != std::string::npos)
                found.push_back(index);
        }
        return found;
    }

    // Until the server has answered everything this process asked of it so far: the connection
    // is one queue, so once a stream asked for now runs, every earlier request has been served and
    // any stream left behind by them is listed.
    void settle() const {
        SilentSource silence;
        auto probe = output();
        probe->start(silence);
        ASSERT_TRUE(pumpUntil([&] { return probe->currentSinkName().has_value(); }, 10000));
        probe->stop();
    }

    bool noStreamsLeft() const {
        return pumpUntil([&] { return streams().empty(); }, 10000);
    }

    PrivatePulseServer server;
    std::unique_ptr<PulseAudioHardware> hardware;
};

TEST_F(PulseStreams, AStreamDroppedInAnyStateIsGoneFromTheServer) {
    struct Case {
        const char* state;
        int outputs;
        std::function<void(std::unique_ptr<PulseOutput>&, SilentSource&)> drop;
    };
    const auto running = [](std::unique_ptr<PulseOutput>& out) {
        return pumpUntil([&] { return out->currentSinkName().has_value(); }, 10000);
    };
    const std::vector<Case> cases = {
        {"being created, stopped", 50,
         [](std::unique_ptr<PulseOutput>& out, SilentSource& silence) {
             out->start(silence);
             out->stop();
         }},
        {"being created, destroyed", 50,
         [](std::unique_ptr<PulseOutput>& out, SilentSource& silence) {
             out->start(silence);
             out.reset();
         }},
        {"being created, sent back to the default", 20,
         [](std::unique_ptr<PulseOutput>& out, SilentSource& silence) {
             out->start(silence);
             out->setDevice(std::nullopt);
             out->stop();
         }},
        {"running", 5,
         [&](std::unique_ptr<PulseOutput>& out, SilentSource& silence) {
             out->start(silence);
             ASSERT_TRUE(running(out));
             out->stop();
         }},
        {"lost with the server, about to open again", 2,
         [&](std::unique_ptr<PulseOutput>& out, SilentSource& silence) {
             out->start(silence);
             ASSERT_TRUE(running(out));
             ASSERT_TRUE(server.restart());
             out->stop();
         }},
        {"opened again once the server was back", 2,
         [&](std::unique_ptr<PulseOutput>& out, SilentSource& silence) {
             out->start(silence);
             ASSERT_TRUE(running(out));
             ASSERT_TRUE(server.restart());
             // The output opens a new stream by itself; it is dropped while being created or once
             // it runs, whichever comes first.
             ASSERT_TRUE(pumpUntil(
                 [&] {
                     const auto listed = streams();
                     return !listed.empty() && listed.front() >= 0;
                 },
                 10000));
             out.reset();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        std::vector<SilentSource> sources(static_cast<std::size_t>(c.outputs));  // outlive the outputs
        for (int i = 0; i < c.outputs; ++i) {
            auto out = output();
            c.drop(out, sources[static_cast<std::size_t>(i)]);
            if (HasFatalFailure()) return;
        }
        settle();
        EXPECT_TRUE(noStreamsLeft()) << streams().size() << " of " << c.outputs << " streams left behind";
    }
}

TEST_F(PulseStreams, AStreamExistsOnlyWhileItsOutputRuns) {
    SilentSource silence;
    auto out = output();
    EXPECT_TRUE(streams().empty()) << "made, not started";
    for (int round = 0; round < 3; ++round) {
        out->start(silence);
        ASSERT_TRUE(pumpUntil([&] { return streams().size() == 1; }, 10000));
        out->start(silence);  // starting a running output does nothing
        settle();
        EXPECT_EQ(streams().size(), 1u);
        out->stop();
        EXPECT_TRUE(noStreamsLeft());
    }
}

TEST_F(PulseStreams, ARunningStreamTellsWhenItsFramesAreHeard) {
    SilentSource silence;
    auto out = output();
    EXPECT_FALSE(out->timing().has_value()) << "nothing written yet";
    out->start(silence);
    ASSERT_TRUE(pumpUntil([&] { return out->timing() && out->timing()->sourceFrames > 44100 / 2; }, 10000));
    const StreamTiming first = *out->timing();
    EXPECT_LE(first.sourceFrames, silence.rendered.load());
    // What the server reports: the stream's 120 ms buffer and the sink's own delay.
    EXPECT_GT(first.delayFrames, 0);
    EXPECT_LT(first.delayFrames, 44100 / 2);
    const auto before = StreamTiming::Clock::now();
    const double heardBefore = first.heardFrame(before);
    EXPECT_LE(heardBefore, static_cast<double>(first.sourceFrames));
    // The listener moves on with the sink's clock, never faster than time passes.
    ASSERT_TRUE(pumpUntil(
        [&] { return out->timing()->heardFrame(StreamTiming::Clock::now()) > heardBefore + 0.1 * 44100; },
        10000));
    const double heardAfter = out->timing()->heardFrame(StreamTiming::Clock::now());
    const auto after = StreamTiming::Clock::now();
    EXPECT_LT(heardAfter, heardBefore + std::chrono::duration<double>(after - before).count() * 44100 + 441);
    out->stop();
    out->start(silence);
    EXPECT_FALSE(out->timing().has_value()) << "a new start counts from nothing";
    out->stop();
}

TEST_F(PulseStreams, WhileTheServerStallsOneStreamAtATimeIsAskedFor) {
    // Songs started and dropped while the server does not answer, as a storm of media keys does:
    // each asked for a stream, and all of them came at once when the server went on.
    ASSERT_TRUE(server.suspend());
    std::vector<SilentSource> sources(100);
    std::vector<std::unique_ptr<PulseOutput>> kept;
    for (auto& source : sources) {
        if (!kept.empty()) kept.back()->stop();
        kept.push_back(output());
        kept.back()->start(source);
    }
    ASSERT_TRUE(server.resume());
    std::size_t most = 0;
    for (int poll = 0; poll < 20; ++poll) {
        most = std::max(most, streams().size());
        pumpFor(50);
    }
    // The one being made when the server stopped, and the latest, which takes its turn after it.
    EXPECT_LE(most, 2u) << "streams on the server at once";
    EXPECT_TRUE(pumpUntil([&] { return kept.back()->currentSinkName().has_value(); }, 10000))
        << "the latest output plays";
    kept.clear();
    EXPECT_TRUE(noStreamsLeft());
}

TEST(RenderThread, AsksForShortTurnsAsAnOrdinaryUser) {
    // An ordinary user may not raise a thread's priority; the thread that renders every stream of
    // the connection asks the fair scheduler for short turns instead, which lets it take the
    // processor from busy programs as soon as it wakes. The kernel shows the turn as se.slice.
    if (getuid() != 0) GTEST_SKIP() << "needs to become an ordinary user";
    std::ifstream own("/proc/self/sched");
    if (std::string(std::istreambuf_iterator<char>(own), {}).find("se.slice") == std::string::npos)
        GTEST_SKIP() << "this kernel does not show the turn a thread asked for";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        PulseOutput out(std::string("unix:/nonexistent/native"));
        for (int attempt = 0; attempt < 200; ++attempt) {
            for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
                std::ifstream comm(task.path() / "comm");
                std::string name;
                std::getline(comm, name);
                if (name != "quorvel-pulse") continue;
                std::ifstream sched(task.path() / "sched");
                for (std::string line; std::getline(sched, line);) {
                    if (line.rfind("se.slice", 0) != 0) continue;
                    const long slice = std::atol(line.substr(line.find(':') + 1).c_str());
                    if (slice > 0 && slice <= 1'000'000) _exit(0);
                }
            }
            usleep(10'000);
        }
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the render thread kept the usual turn";
}

}  // namespace
}  // namespace quorvel::audio::test
