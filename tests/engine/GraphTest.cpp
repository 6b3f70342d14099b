/*
 * Drives an engine by hand and checks the samples it gives back: gain ramps, player node
 * scheduling and start times, file segments, completions, errors and the host clock. Each test
 * builds its own ManualEngine, queues audio on a node, starts it, then calls render(n), which
 * returns interleaved stereo and moves the host clock on by n frames while the engine runs. Audio
 * leaves limiterDelay frames after the node produced it, so expected output positions add that
 * delay. Completions and notices reach the main thread through the event loop, so tests must pump
 * it before they look at them.
 */
#include <gtest/gtest.h>

#include <QThread>

#include "engine/PeakLimiter.hpp"
#include "tests/engine/EngineTestSupport.hpp"

namespace quorvel::audio::test {
namespace {

// Gains move per sample: a full swing of 0.5 over the 1 ms ramp (44 frames) moves at most
// 0.5 / 44 per frame; anything near a step would be a click.
constexpr float dc = 0.5f;
// 0.5 / 40 is 0.0125 per frame, just above the 0.5 / 44 = 0.0114 of a straight full ramp, so
// rounding passes but a ramp much shorter than 40 frames fails.
constexpr float clickBound = dc / 40.0f;

// One gain stage under test. The setter takes the engine and the new gain, so the same close and
// reopen sequence runs over every stage.
struct GainCase {
    const char* name;
    std::function<void(AudioEngine&, float)> set;
};

// The whole run renders 8132 frames of a 40000 frame buffer, so the constant level never ends by
// itself and each change in the output comes from the gain.
TEST(EngineGains, ChangesRampWithoutClicks) {
    const std::vector<GainCase> cases = {
        {"gate", [](AudioEngine& e, float v) { e.setGateVolume(v); }},
        {"main volume", [](AudioEngine& e, float v) { e.setMainVolume(v); }},
        {"node volume", [](AudioEngine& e, float v) { e.playerNode(0).setVolume(v); }},
    };
    for (const auto& gain : cases) {
        SCOPED_TRACE(gain.name);
        ManualEngine graph;
        graph.engine->playerNode(0).scheduleBuffer(constantBuffer(40000, dc));
        graph.engine->playerNode(0).play();
        std::vector<float> out = graph.render(2000);
        // The way the player closes the gate: six steps 0.5 ms apart, then open in one step.
        for (int i = 1; i <= 6; ++i) {
            // The targets run 5/6, 4/6 and so on down to 1 - 6/6, which is exactly 0 in float; the
            // exact comparison with silence below relies on that.
            gain.set(*graph.engine, 1.0f - static_cast<float>(i) / 6.0f);
            // 22 frames are 0.5 ms at 44100 Hz, half a ramp, so a new target arrives before a 44
            // frame ramp to the previous one could have finished.
            auto block = graph.render(22);
            out.insert(out.end(), block.begin(), block.end());
        }
        // Long enough for the last ramp to end and for the limiter to give out what it still held
        // from before the close.
        auto closed = graph.render(3000);
        out.insert(out.end(), closed.begin(), closed.end());
        EXPECT_EQ(closed.back(), 0.0f);
        // The largest jump there is, 0 to 1 in one call: only the ramp inside the engine keeps it
        // under the bound.
        gain.set(*graph.engine, 1.0f);
        auto reopened = graph.render(3000);
        out.insert(out.end(), reopened.begin(), reopened.end());
        EXPECT_FLOAT_EQ(reopened.back(), dc);

        // Skip the node's own start (silence to DC) at the beginning.
        const std::vector<float> steady(out.begin() + 2 * (limiterDelay + 10), out.end());
        EXPECT_LE(maxStep(steady, 0), clickBound);
        EXPECT_LE(maxStep(steady, 1), clickBound);
    }
}

// Out of range values are clamped, and NaN, which fails every ordered comparison, must end as 0: a
// bad gain silences the output instead of spreading through the samples.
TEST(EngineGains, GateStartsOpenAndClampsItsRange) {
    ManualEngine graph;
    EXPECT_EQ(graph.engine->gateVolume(), 1.0f);
    graph.engine->setGateVolume(2.0f);
    EXPECT_EQ(graph.engine->gateVolume(), 1.0f);
    graph.engine->setGateVolume(std::nanf(""));
    EXPECT_EQ(graph.engine->gateVolume(), 0.0f);
}

TEST(PlayerNodes, StartedOnOneHostTimeStaySampleAligned) {
    // Node 0 plays the signature on the left only, node 1 on the right only: every output frame
    // must carry the same value on both sides, from the very first frame on.
    ManualEngine graph;
    auto& node = graph.engine->playerNode(0);
    auto& music = graph.engine->playerNode(1);
    const std::uint32_t frames = 30000;
    node.scheduleBuffer(makeBuffer(frames, signature, [](std::uint32_t) { return 0.0f; }));
    music.scheduleBuffer(makeBuffer(
        frames, [](std::uint32_t) { return 0.0f; }, signature));
    graph.render(1000);
    const HostTime start = graph.engine->hostTime() + hostTicks(0.003);
    // 0.003 s at 44100 Hz is 132.3 frames, cut to 132 ticks: with this clock one tick is one
    // frame.
    EXPECT_EQ(start, 1000 + 132);
    node.play(start);
    music.play(start);

    std::vector<float> out;
    // Mixed sizes put the start inside a block: frame 132 is frame 32 of the second block of 100.
    // An engine that rounded starts to block edges would fail here.
    for (std::size_t block : {100u, 7u, 513u, 4096u, 333u}) {
        for (int i = 0; i < 12; ++i) {
            auto piece = graph.render(block);
            out.insert(out.end(), piece.begin(), piece.end());
        }
    }
    // The collected output begins at host time 1000, so the start lies 132 frames in, and the
    // limiter delay comes on top.
    const std::size_t first = 132 + limiterDelay;  // output frame index of node frame 0
    for (std::size_t i = 0; i < first; ++i) ASSERT_EQ(out[2 * i], 0.0f) << i;
    for (std::size_t i = first; i < out.size() / 2 && i - first < frames; ++i) {
        ASSERT_EQ(out[2 * i], signature(static_cast<std::int64_t>(i - first))) << i;
        ASSERT_EQ(out[2 * i + 1], out[2 * i]) << i;
    }

    const auto renderTime = node.lastRenderTime();
    ASSERT_TRUE(renderTime.has_value());
    const auto playerTime = node.playerTime(*renderTime);
    ASSERT_TRUE(playerTime.has_value());
    // Player time counts from the start time, not from the buffer: the clock is by now about 60000
    // frames past the start, beyond the 30000 that were scheduled, and still counts on.
    EXPECT_EQ(playerTime->sampleTime, renderTime->hostTime - start);
    EXPECT_EQ(music.playerTime(*renderTime)->sampleTime, playerTime->sampleTime);
    EXPECT_EQ(graph.engine->underruns(), 0u);
}

TEST(PlayerNodes, JoiningLaterLandsOnTheSameFrame) {
    // The instrumental re-join: node 1 starts at a host time chosen so that its first frame
    // (frame j of the song) meets frame j of node 0, which has been playing for a while.
    ManualEngine graph;
    auto& node = graph.engine->playerNode(0);
    auto& music = graph.engine->playerNode(1);
    const std::uint32_t frames = 40000;
    const std::uint32_t j = 17000;
    node.scheduleBuffer(makeBuffer(frames, signature, [](std::uint32_t) { return 0.0f; }));
    const HostTime start = graph.engine->hostTime() + 50;
    node.play(start);
    auto out = graph.render(9000);

    const auto renderTime = node.lastRenderTime();
    const std::int64_t q = node.playerTime(*renderTime)->sampleTime;
    // At host time T node 0 is at frame q = T - 50, so frame 17000 falls at T + 17000 - (T - 50) =
    // 17050, whichever render cycle T came from.
    const HostTime joinAt = renderTime->hostTime + (j - q);
    music.scheduleBuffer(makeBuffer(
        frames - j, [](std::uint32_t) { return 0.0f; },
        [](std::uint32_t i) { return signature(i + 17000); }));
    music.play(joinAt);
    for (int i = 0; i < 20; ++i) {
        auto piece = graph.render(1500);
        out.insert(out.end(), piece.begin(), piece.end());
    }
    const std::size_t joinFrame = static_cast<std::size_t>(50 + j + limiterDelay);
    // The frame just before the join must still be silent on the right, which catches a start one
    // frame early.
    EXPECT_EQ(out[2 * (joinFrame - 1) + 1], 0.0f);
    for (std::size_t i = joinFrame; i < 50 + frames + limiterDelay; ++i) {
        ASSERT_EQ(out[2 * i + 1], out[2 * i]) << i;
    }
}

TEST(PlayerNodes, AStartTimeAlreadyPastSkipsWhatShouldHavePlayed) {
    ManualEngine graph;
    auto& node = graph.engine->playerNode(0);
    node.scheduleBuffer(makeBuffer(10000, signature, signature));
    // Brings the clock to 500, so that a start time of 200 lies in the past.
    graph.render(500);
    node.play(200);  // 300 frames in the past
    auto out = graph.render(2000);
    // Output frame 500 + limiterDelay carries node frame 300.
    EXPECT_EQ(out[2 * limiterDelay], signature(300));
    // 1000 frames further on the node is at 1300: the missed frames are dropped once and playback
    // then runs at normal speed.
    EXPECT_EQ(out[2 * (limiterDelay + 1000)], signature(1300));
}

// What one completion call saw. The thread is noted inside the callback, since it can't be found
// out afterwards.
struct Record {
    int id;
    CompletionResult result;
    bool onMainThread;
};

TEST(PlayerNodes, CompletionsRunOncePerScheduleInOrderOnTheMainThread) {
    TempDir dir;
    const auto caf = dir.path / "segment.caf";
    std::vector<float> frames(2 * 3000);
    for (std::size_t i = 0; i < 3000; ++i) frames[2 * i] = frames[2 * i + 1] = signature(i);
    writeAudioFile(caf, frames, 2);

    ManualEngine graph;
    auto& node = graph.engine->playerNode(0);
    std::vector<Record> records;
    // Makes a callback that holds its id by value and the record list by reference, so the list
    // has to outlive every schedule that may still complete.
    auto completion = [&records](int id) {
        return [&records, id](CompletionResult result) {
            records.push_back(
                {id, result, QThread::currentThread() == QCoreApplication::instance()->thread()});
        };
    };
    node.scheduleBuffer(constantBuffer(1000, 0.1f), completion(1));
    node.scheduleSegment(caf, 0, 3000, completion(2));
    node.scheduleBuffer(constantBuffer(100, 0.1f), completion(3));
    node.play();

    // One frame short of the first buffer's 1000. Pumping then gives a completion sent too early
    // the time to show up.
    graph.render(999);
    pumpFor(30);
    EXPECT_TRUE(records.empty()) << "nothing is played back before its last frame";
    // Frame 1000 completes the first schedule as soon as the node has rendered it, although the
    // limiter still holds its sound back.
    graph.render(1);
    ASSERT_TRUE(pumpUntil([&] { return records.size() == 1; }));
    // More than the 3000 + 100 frames left, so both remaining schedules end within this call.
    graph.render(4000);
    ASSERT_TRUE(pumpUntil([&] { return records.size() == 3; }));
    // Waits past the third completion, so that a duplicate would be counted by the check that
    // follows.
    pumpFor(30);
    ASSERT_EQ(records.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(records[i].id, i + 1);
        EXPECT_EQ(records[i].result, CompletionResult::playedBack);
        EXPECT_TRUE(records[i].onMainThread);
    }

    // A stopped schedule completes once, as stopped, and never again afterwards.
    records.clear();
    node.scheduleBuffer(constantBuffer(5000, 0.1f), completion(4));
    node.scheduleSegment(caf, 100, 2000, completion(5));
    graph.render(1000);
    // Schedule 4 has 5000 frames and only 1000 were rendered since, so the stop meets one
    // unfinished schedule and one queued behind it; both must report, in order.
    node.stop();
    ASSERT_TRUE(pumpUntil([&] { return records.size() == 2; }));
    // Longer than the 7000 frames of both schedules together: if one had survived the stop, it
    // would complete again here.
    graph.render(10000);
    pumpFor(50);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].id, 4);
    EXPECT_EQ(records[0].result, CompletionResult::stopped);
    EXPECT_EQ(records[1].id, 5);
    EXPECT_EQ(records[1].result, CompletionResult::stopped);
    EXPECT_FALSE(node.isPlaying());
}

TEST(PlayerNodes, StopFadesTheTailInsteadOfCutting) {
    ManualEngine graph;
    auto& node = graph.engine->playerNode(0);
    node.scheduleBuffer(constantBuffer(20000, dc));
    node.play();
    auto out = graph.render(1000);
    node.stop();
    auto after = graph.render(1000);
    out.insert(out.end(), after.begin(), after.end());
    const std::vector<float> steady(out.begin() + 2 * (limiterDelay + 10), out.end());
    // The bound is 0.5 / 60, about 0.0083 per frame, so the fall from 0.5 to silence has to take
    // at least 60 frames.
    EXPECT_LE(maxStep(steady, 0), dc / 60.0f);
    EXPECT_EQ(after.back(), 0.0f);
}

TEST(PlayerNodes, RestartAfterStopPlaysOnlyTheNewSchedule) {
    // What every seek does: stop, schedule from elsewhere, start 3 ms ahead. Frames read ahead for
    // the old schedule must never sound after the short fade of the stop.
    for (bool renderBetween : {false, true}) {
        SCOPED_TRACE(renderBetween ? "rendered between stop and play" : "stop and play in one go");
        ManualEngine graph;
        auto& node = graph.engine->playerNode(0);
        node.scheduleBuffer(constantBuffer(30000, 0.4f));
        node.play();
        graph.render(5000);
        node.stop();
        // With this render the fade of the stop is over before the new start is set; without it,
        // fade and new schedule meet in the same render call.
        if (renderBetween) graph.render(1000);
        node.scheduleBuffer(makeBuffer(20000, signature, signature));
        const HostTime start = graph.engine->hostTime() + hostTicks(0.003);
        node.play(start);
        auto out = graph.render(8000);
        // The output begins at host time 6000 or 5000, depending on the extra render, so both
        // cases give 132 + limiterDelay.
        const std::size_t begin =
            static_cast<std::size_t>(start - (renderBetween ? 6000 : 5000)) + limiterDelay;
        // The first limiterDelay frames may still carry old audio held in the limiter, and 64 more
        // are allowed for the fade. From there to the start only exact silence passes.
        for (std::size_t i = limiterDelay + 64; i < begin; ++i) ASSERT_EQ(out[2 * i], 0.0f) << i;
        for (std::size_t i = begin; i < 8000; ++i) ASSERT_EQ(out[2 * i], signature(i - begin)) << i;
    }
}

TEST(PlayerNodes, ShortSegmentsAndBuffersPlayExactly) {
    // Fewer frames than a fade-in head (128) and than one render block.
    TempDir dir;
    const auto caf = dir.path / "short.caf";
    std::vector<float> frames(2 * 500);
    for (std::size_t i = 0; i < 500; ++i) {
        frames[2 * i] = signature(i);
        // The right side is the left negated, so swapped or mixed channels can't pass.
        frames[2 * i + 1] = -signature(i);
    }
    writeAudioFile(caf, frames, 2);

    ManualEngine graph;
    auto& node = graph.engine->playerNode(0);
    int completions = 0;
    // Three schedules of 60, 1 and 1 frames have to join without a gap, all inside one render
    // call. The last one reads the file's final frame, 499.
    node.scheduleSegment(caf, 400, 60, [&](CompletionResult) { ++completions; });
    node.scheduleBuffer(makeBuffer(
                            1, [](std::uint32_t) { return 0.3f; }, [](std::uint32_t) { return 0.3f; }),
                        [&](CompletionResult) { ++completions; });
    node.scheduleSegment(caf, 499, 1, [&](CompletionResult) { ++completions; });
    node.play();
    auto out = graph.render(400);
    for (std::size_t i = 0; i < 60; ++i) {
        ASSERT_EQ(out[2 * (limiterDelay + i)], signature(400 + i)) << i;
        ASSERT_EQ(out[2 * (limiterDelay + i) + 1], -signature(400 + i)) << i;
    }
    EXPECT_EQ(out[2 * (limiterDelay + 60)], 0.3f);
    EXPECT_EQ(out[2 * (limiterDelay + 61)], signature(499));
    // The 62 scheduled frames are over, so silence must follow at once.
    EXPECT_EQ(out[2 * (limiterDelay + 62)], 0.0f);
    ASSERT_TRUE(pumpUntil([&] { return completions == 3; }));
}

// Six seconds of file, played from one second in: 220500 frames that have to be read while
// rendering goes on, each compared exactly.
TEST(PlayerNodes, LongFileSegmentIsReadAheadWithoutUnderruns) {
    TempDir dir;
    const auto caf = dir.path / "long.caf";
    const std::size_t length = 44100 * 6;
    std::vector<float> frames(2 * length);
    for (std::size_t i = 0; i < length; ++i) {
        frames[2 * i] = signature(i);
        // Shifted by 7 frames against the left, so that a channel swap shows.
        frames[2 * i + 1] = signature(i + 7);
    }
    writeAudioFile(caf, frames, 2);

    ManualEngine graph;
    auto& node = graph.engine->playerNode(0);
    bool done = false;
    // The flag is set only by a playedBack result; a completion for any other reason leaves it
    // false and the final wait fails.
    node.scheduleSegment(caf, 44100, length - 44100,
                         [&](CompletionResult r) { done = r == CompletionResult::playedBack; });
    node.play();
    std::vector<float> out;
    while (out.size() / 2 < length - 44100 + limiterDelay) {
        auto piece = graph.render(1024);
        out.insert(out.end(), piece.begin(), piece.end());
    }
    for (std::size_t i = 0; i < length - 44100; ++i) {
        ASSERT_EQ(out[2 * (limiterDelay + i)], signature(44100 + i)) << i;
        ASSERT_EQ(out[2 * (limiterDelay + i) + 1], signature(44100 + i + 7)) << i;
    }
    EXPECT_EQ(graph.engine->underruns(), 0u);
    ASSERT_TRUE(pumpUntil([&] { return done; }));
}

TEST(PlayerNodes, RejectsWhatItCannotPlay) {
    TempDir dir;
    const auto wrongRate = dir.path / "48k.caf";
    writeAudioFile(wrongRate, std::vector<float>(200, 0.0f), 2, 48000);
    const auto caf = dir.path / "ok.caf";
    // 200 samples in two channels make a file of 100 frames, the length the range checks below
    // count on.
    writeAudioFile(caf, std::vector<float>(200, 0.0f), 2);

    ManualEngine graph;
    auto& node = graph.engine->playerNode(0);
    // Turns a thrown PlatformError into its domain, so each case is one comparison. Other
    // exception types pass through and fail the test.
    const auto domainOf = [](const std::function<void()>& call) -> std::string {
        try {
            call();
        } catch (const PlatformError& error) {
            return error.info().domain;
        }
        return "no error";
    };
    EXPECT_EQ(domainOf([&] { node.scheduleSegment(wrongRate, 0, 10); }), "Quorvel.Audio");
    // 50 + 51 = 101, one frame past the end.
    EXPECT_EQ(domainOf([&] { node.scheduleSegment(caf, 50, 51); }), "Quorvel.Audio");
    EXPECT_EQ(domainOf([&] { node.scheduleSegment(caf, -1, 5); }), "Quorvel.Audio");
    EXPECT_EQ(domainOf([&] { node.scheduleSegment(dir.path / "missing.caf", 0, 1); }), "libsndfile");
    // Zero frames starting at the very end is an empty range, not an error.
    EXPECT_EQ(domainOf([&] { node.scheduleSegment(caf, 100, 0); }), "no error");
}

TEST(Engine, DeviceLossIsAnnouncedOnTheMainThread) {
    ManualEngine graph;
    int notices = 0;
    bool onMain = false;
    // Connected without a context object, so Qt runs the lambda in the thread that emits the
    // signal. The flag therefore tells where the engine emitted, not where a queued call landed.
    QObject::connect(graph.engine.get(), &AudioEngine::configurationChanged, [&] {
        ++notices;
        onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    // Raised from another thread and joined at once: the notice has to cross to the main thread,
    // where the pump below lets it arrive.
    std::thread([&] { graph.output->raise(OutputEvent::deviceChanged); }).join();
    ASSERT_TRUE(pumpUntil([&] { return notices == 1; }));
    EXPECT_TRUE(onMain);
}

TEST(Engine, HostClockAdvancesOnlyWithRenderedFrames) {
    ManualEngine graph;
    EXPECT_EQ(graph.engine->hostTime(), 0);
    EXPECT_FALSE(graph.engine->playerNode(0).lastRenderTime().has_value());
    graph.render(300);
    EXPECT_EQ(graph.engine->hostTime(), 300);
    graph.engine->stop();
    graph.render(300);
    EXPECT_EQ(graph.engine->hostTime(), 300);
    // The last render time is the beginning of the latest cycle, here 0 and not 300, and rendering
    // after the stop doesn't change it.
    EXPECT_EQ(graph.engine->playerNode(0).lastRenderTime()->hostTime, 0);
}

}  // namespace
}  // namespace quorvel::audio::test
