// Hand-offs between the main, feeder, decode and render threads: what a live player needs to
// hold even when a helper thread is slow or the main thread is busy.

#include <gtest/gtest.h>

#include <QObject>
#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "engine/FilePlayer.hpp"
#include "engine/NodeState.hpp"
#include "engine/PeakLimiter.hpp"
#include "platform/async/Task.hpp"
#include "tests/engine/EngineTestSupport.hpp"

namespace quorvel::audio::test {
namespace {

TEST(TransportCell, TheRenderThreadNeverSeesAHalfWrittenTransport) {
    // Every value written keeps start == 3 * epoch and scheduled == 7 * epoch; a torn read would
    // mix fields of two writes.
    TransportCell cell;
    cell.write(Transport{1, true, 3, 7});
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> readsDuringWrites{0};
    std::uint32_t lastEpoch = 1;
    std::thread writer([&] {
        // Keep writing until the reader has really raced the writes: on a loaded machine the
        // reader may not run at all during the first 200,000 writes.
        for (std::uint32_t epoch = 2; epoch < 200000 || (readsDuringWrites.load() < 1000 && epoch < 20000000);
             ++epoch) {
            cell.write(Transport{epoch, (epoch & 1u) != 0, 3 * static_cast<HostTime>(epoch),
                                 7 * static_cast<std::int64_t>(epoch)});
            lastEpoch = epoch;
            // The main thread writes now and then, not back to back: leave the reader gaps too.
            if ((epoch & 63u) == 0) std::this_thread::yield();
        }
        done = true;
    });
    std::uint64_t consistent = 0;
    std::uint64_t torn = 0;
    Transport seen;
    while (!done) {
        if (!cell.tryRead(seen)) continue;
        const bool whole = seen.start == 3 * static_cast<HostTime>(seen.epoch) &&
                           seen.scheduled == 7 * static_cast<std::int64_t>(seen.epoch) &&
                           seen.playing == ((seen.epoch & 1u) != 0);
        ++(whole ? consistent : torn);
        readsDuringWrites.fetch_add(1);
    }
    writer.join();
    EXPECT_EQ(torn, 0u);
    ASSERT_TRUE(cell.tryRead(seen)) << "with no writer a read always succeeds";
    EXPECT_EQ(seen.epoch, lastEpoch);
    EXPECT_GT(consistent, 0u);
}

TEST(PlayerNodes, AStartAfterTheReadAheadNeverWaitsForTheFeeder) {
    // How every start goes: a fade-in head buffer, the rest of the song as a file segment, read
    // ahead by the feeder while the main thread goes on, then both nodes started 3 ms ahead. The
    // render finds the first frames there (here: rendered at once, without any wait).
    TempDir dir;
    const auto caf = dir.path / "song.caf";
    const std::size_t length = 44100;
    std::vector<float> frames(2 * length);
    for (std::size_t i = 0; i < length; ++i) frames[2 * i] = frames[2 * i + 1] = signature(i);
    writeAudioFile(caf, frames, 2);

    for (int attempt = 0; attempt < 20; ++attempt) {
        SCOPED_TRACE(attempt);
        ManualEngine graph;
        graph.output->setPrefetching(false);
        graph.render(1000);
        auto& node = graph.engine->playerNode(0);
        node.scheduleBuffer(makeBuffer(128, signature, signature));
        const auto scheduling = std::chrono::steady_clock::now();
        node.scheduleSegment(caf, 128, length - 128);
        EXPECT_LT(std::chrono::steady_clock::now() - scheduling, std::chrono::milliseconds(100));
        bool ready = false;
        QObject owner;
        async::spawn(&owner, [&]() -> async::Task<void> {
            auto readAhead = node.readAhead(8192);
            co_await readAhead;
            ready = true;
        });
        ASSERT_TRUE(pumpUntil([&] { return ready; }));
        const HostTime start = graph.engine->hostTime() + hostTicks(0.003);
        node.play(start);
        const auto out = graph.render(6000);
        const std::size_t first = static_cast<std::size_t>(start - 1000) + limiterDelay;
        for (std::size_t i = first; i < 6000; ++i) ASSERT_EQ(out[2 * i], signature(i - first)) << i;
        EXPECT_EQ(graph.engine->underruns(), 0u);
    }
}

// Renders `frames` in 256-frame cycles straight away, as a device that outruns the feeder would,
// and returns how often the sound broke off (left channel went from sound to silence).
std::uint64_t renderFlatOut(ManualOutput& output, std::size_t frames) {
    output.setPrefetching(false);
    std::vector<float> block(2 * 256);
    std::uint64_t breaks = 0;
    float previous = 0.0f;
    for (std::size_t done = 0; done < frames; done += 256) {
        output.renderInto(block.data(), 256);
        for (std::size_t i = 0; i < 256; ++i) {
            if (previous != 0.0f && block[2 * i] == 0.0f) ++breaks;
            previous = block[2 * i];
        }
    }
    return breaks;
}

TEST(Underruns, ADrySpellCountsOnce) {
    // Only about 0.75 s is read ahead, so rendering as fast as possible usually runs dry, often
    // over many render cycles in a row. Each dry spell is one underrun, not one per cycle: the
    // count matches the breaks in the sound (the last break may be the natural end).
    const std::size_t length = 150000;
    {
        SCOPED_TRACE("engine node");
        ManualEngine graph;
        auto& node = graph.engine->playerNode(0);
        node.scheduleBuffer(constantBuffer(length, 0.1f));
        node.play();
        const std::uint64_t breaks = renderFlatOut(*graph.output, length + 1000);
        EXPECT_LE(node.underruns(), breaks);
        EXPECT_GE(node.underruns() + 1, breaks);
    }
    {
        SCOPED_TRACE("file player");
        TempDir dir;
        const auto song = dir.path / "song.wav";
        writeAudioFile(song, std::vector<float>(2 * length, 0.1f), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        FilePlayer player(song,
                          [] { return std::unique_ptr<OutputBackend>(std::make_unique<ManualOutput>()); });
        ASSERT_TRUE(player.play());
        auto& output = dynamic_cast<ManualOutput&>(*player.output());
        output.prefetch(1u << 15);
        const std::uint64_t breaks = renderFlatOut(output, length);
        EXPECT_LE(player.underruns(), breaks);
        EXPECT_GE(player.underruns() + 1, breaks);
    }
}

struct Completed {
    int id;
    CompletionResult result;
};

TEST(PlayerNodes, CompletionsKeepScheduleOrderWhenAStopMeetsThePlayedBackOne) {
    // The feeder reports the played-back item while the main thread stops the node: whatever the
    // timing, the first item's completion comes before the second's.
    ManualEngine graph;
    graph.output->setPrefetching(false);
    auto& node = graph.engine->playerNode(0);
    std::mt19937 random(7);
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        std::vector<Completed> seen;
        node.scheduleBuffer(constantBuffer(64, 0.1f), [&](CompletionResult r) { seen.push_back({1, r}); });
        node.scheduleBuffer(constantBuffer(4000, 0.1f), [&](CompletionResult r) { seen.push_back({2, r}); });
        node.play();
        graph.render(256);
        // Land the stop anywhere around the feeder's next poll.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 2500));
        node.stop();
        ASSERT_TRUE(pumpUntil([&] { return seen.size() == 2; }));
        EXPECT_EQ(seen[0].id, 1);
        EXPECT_EQ(seen[0].result, CompletionResult::playedBack);
        EXPECT_EQ(seen[1].id, 2);
        EXPECT_EQ(seen[1].result, CompletionResult::stopped);
    }
}

TEST(FilePlayer, ManySeeksWhileNothingRendersLoseNoAudio) {
    // Scrubbing a stopped player: every seek starts a new stretch of decoded audio, and none of
    // them is rendered. The one finally played must still start at its exact frame.
    TempDir dir;
    const auto song = dir.path / "song.wav";
    const std::size_t length = 44100;
    std::vector<float> frames(2 * length);
    for (std::size_t i = 0; i < length; ++i) frames[2 * i] = frames[2 * i + 1] = signature(i);
    writeAudioFile(song, frames, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);

    FilePlayer player(song, [] { return std::unique_ptr<OutputBackend>(std::make_unique<ManualOutput>()); });
    ASSERT_TRUE(player.prepareToPlay());
    auto& output = dynamic_cast<ManualOutput&>(*player.output());
    for (int i = 0; i < 100; ++i) {
        player.setCurrentTime(1.0);
        output.prefetch(1);
    }
    player.setCurrentTime(0.25);
    ASSERT_TRUE(player.play());
    std::vector<float> out;
    for (int block = 0; block < 4; ++block) {
        const auto piece = output.render(1000);
        out.insert(out.end(), piece.begin(), piece.end());
    }
    // The first blocks may be silent while the decoder catches up; then the song sounds from
    // exactly 0.25 s on.
    std::size_t first = 0;
    while (first < out.size() / 2 && out[2 * first] == 0.0f) ++first;
    ASSERT_LT(first, out.size() / 2) << "nothing played";
    for (std::size_t i = first; i < out.size() / 2; ++i) {
        ASSERT_EQ(out[2 * i], signature(11025 + i - first)) << i;
    }
    EXPECT_NEAR(player.currentTime(), (11025.0 + static_cast<double>(out.size() / 2 - first)) / 44100.0,
                1e-9);
}

}  // namespace
}  // namespace quorvel::audio::test

namespace quorvel::audio::test {
namespace {

TEST(MainThreadChecks, EngineCallsFromAnotherThreadStopTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto offMain = [](const std::function<void()>& call) {
        std::thread other(call);
        other.join();
    };
    EXPECT_DEATH(
        {
            ManualEngine graph;
            offMain([&] { graph.engine->playerNode(0).play(); });
        },
        "called off the main thread");
    EXPECT_DEATH(
        {
            ManualEngine graph;
            offMain([&] { graph.engine->stop(); });
        },
        "called off the main thread");
}

}  // namespace
}  // namespace quorvel::audio::test
