/*
 * Runs an engine on two outputs that need no sound server. The first test plays a short buffer
 * through the null output and compares the wall clock, host time and heard time, then checks that
 * host time stands still after a stop. The second points PULSE_SERVER, which the whole process
 * shares, at a missing socket and restores it at the end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "engine/PeakLimiter.hpp"
#include "platform/audio/NullOutput.hpp"
#include "platform/audio/PulseOutput.hpp"
#include "platform/audio/SystemOutput.hpp"
#include "tests/engine/EngineTestSupport.hpp"

namespace quorvel::audio::test {
namespace {

TEST(NullOutput, RendersInRealTimeSoClocksAndCompletionsRun) {
    AudioEngine engine(std::make_unique<NullOutput>());
    engine.start();
    bool played = false;
    // 8820 frames at 44100 per second last 0.2 s. Any result other than playedBack leaves `played`
    // false, and the wait below then fails.
    engine.playerNode(0).scheduleBuffer(constantBuffer(8820, 0.2f), [&](CompletionResult result) {
        played = result == CompletionResult::playedBack;
    });
    const auto started = std::chrono::steady_clock::now();
    engine.playerNode(0).play();
    ASSERT_TRUE(pumpUntil([&] { return played; }, 3000));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GE(elapsed, 0.18) << "0.2 s of audio cannot finish sooner";
    const double clock = static_cast<double>(engine.hostTime()) / frameRate;
    EXPECT_GE(clock, 0.2);
    EXPECT_LE(clock, elapsed + 0.1) << "the output is paced by the wall clock, not run flat out";
    // What is heard trails the render by the imagined device's buffer: never more than all of it.
    const auto heard = engine.heardTime();
    ASSERT_TRUE(heard.has_value());
    // Host time is read again after `heard` was taken, so a render in between widens the gap; the
    // lower bound has one period of room besides the buffer and the limiter's delay.
    EXPECT_LE(*heard, engine.hostTime() - static_cast<HostTime>(NullOutput::periodFrames) / 2);
    EXPECT_GE(*heard, engine.hostTime() -
                          static_cast<HostTime>(NullOutput::bufferFrames + NullOutput::periodFrames) -
                          static_cast<HostTime>(PeakLimiter::latencyFrames));
    engine.stop();
    const HostTime stopped = engine.hostTime();
    pumpFor(50);
    EXPECT_EQ(engine.hostTime(), stopped);
}

TEST(SystemOutput, IsAPulseStreamThatNeverWaitsForTheServer) {
    const char* previous = std::getenv("PULSE_SERVER");
    // Copied before setenv, which may invalidate the pointer from getenv; afterwards `previous`
    // only tells whether the variable was set at all.
    const std::string saved = previous ? previous : "";
    setenv("PULSE_SERVER", "unix:/nonexistent/quorvel/native", 1);
    {
        // The inner scope destroys the engine and its output while the variable still names the
        // missing server.
        auto output = makeSystemOutput();
        EXPECT_NE(dynamic_cast<PulseOutput*>(output.get()), nullptr);
        AudioEngine engine(std::move(output));
        const auto started = std::chrono::steady_clock::now();
        engine.start();
        EXPECT_TRUE(engine.isRunning()) << "a missing server shows later, as the output's failure";
        engine.stop();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(150));
    }
    if (previous) {
        setenv("PULSE_SERVER", saved.c_str(), 1);
    } else {
        unsetenv("PULSE_SERVER");
    }
}

}  // namespace
}  // namespace quorvel::audio::test
