// A sound server that hangs or dies: the window never waits for it, and a server that stays gone
// ends in the player's output error instead of silence.

#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>

#include "platform/audio/PulseAudioHardware.hpp"
#include "playback/outputs/AudioOutputs.hpp"
#include "tests/e2e/SoundServerFixtures.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::PrivatePulseServer;

// What a window would feel: the longest single call into the player or the device list, and the
// longest gap between beats of a 1 ms main-thread timer while the event loop runs.
class MainThreadWatch {
public:
    template <class Call>
    void call(const std::string& what, Call&& call) {
        const auto started = Clock::now();
        call();
        const auto took = Clock::now() - started;
        std::cerr << what << ": " << std::chrono::duration<double, std::milli>(took).count() << " ms\n";
        longestCall_ = std::max(longestCall_, took);
    }

    void runEventLoop(std::chrono::milliseconds span) {
        QTimer beat;
        beat.setTimerType(Qt::PreciseTimer);
        beat.setInterval(1);
        auto last = Clock::now();
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            longestGap_ = std::max(longestGap_, now - last);
            last = now;
        });
        beat.start();
        e2e::idle(span);
        longestGap_ = std::max(longestGap_, Clock::now() - last);
    }

    Clock::duration longestCall() const { return longestCall_; }
    Clock::duration longestGap() const { return longestGap_; }

private:
    Clock::duration longestCall_{};
    Clock::duration longestGap_{};
};

// A few milliseconds of the main thread, with room for a machine whose every core is busy (the
// main thread then waits for its turn too); waiting for the server (seconds until a timeout) is
// far beyond it. The measured times are printed.
constexpr auto mainThreadBudget = 150ms;

struct LongSongs {
    QTemporaryDir folder;
    std::filesystem::path first;
    std::filesystem::path second;
    PreparedTrack record;

    LongSongs() {
        const std::filesystem::path root = folder.path().toStdString();
        const auto song = e2e::noiseSong(44100 * 20);
        first = root / "first.wav";
        second = root / "second.wav";
        e2e::writeStereo(first, song, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        e2e::writeStereo(second, song, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        std::filesystem::create_directories(root / "cache");
        e2e::writeStereo(root / "cache" / "original.caf", song, SF_FORMAT_CAF | SF_FORMAT_FLOAT);
        record.key = "long";
        record.frames = static_cast<std::int64_t>(song.size());
        record.audioPath = (root / "cache").string();
    }
};

using e2e::outputsOf;

TEST(ServerTroubleE2E, AHungServerNeverHoldsUpTheMainThread) {
    PrivatePulseServer server;
    if (!server.started()) GTEST_SKIP() << "pulseaudio could not start; see " << server.logFile();
    ASSERT_TRUE(server.addNullSink("quorvel_second", "Second Output"));
    LongSongs songs;
    auto outputs = outputsOf(server);
    ASSERT_TRUE(async::runEventLoopUntil([&] { return outputs->devices().size() == 2; }, 5s));
    e2e::ServerPlayer p(server);
    p.player->loadSource(songs.first);
    p.player->play();
    e2e::idle(300ms);

    ASSERT_TRUE(server.suspend());
    MainThreadWatch watch;
    watch.call("list devices", [&] { outputs->refresh(); });
    watch.call("switch the file player's output",
               [&] { p.player->selectOutput(outputs->resolved("quorvel_second"), "quorvel_second"); });
    watch.call("open and start another song", [&] {
        p.player->loadSource(songs.second);
        p.player->play();
    });
    watch.runEventLoop(300ms);
    watch.call("move to the engine path", [&] {
        p.player->load(songs.record);
        p.player->play();
    });
    watch.runEventLoop(300ms);
    watch.call("switch the engine's output",
               [&] { p.player->selectOutput(outputs->resolved(server.sinkName()), server.sinkName()); });
    watch.runEventLoop(1000ms);
    ASSERT_TRUE(server.resume());
    std::cerr << "longest call " << std::chrono::duration<double, std::milli>(watch.longestCall()).count()
              << " ms, longest gap " << std::chrono::duration<double, std::milli>(watch.longestGap()).count()
              << " ms\n";
    EXPECT_LT(watch.longestCall(), mainThreadBudget);
    EXPECT_LT(watch.longestGap(), mainThreadBudget);

    // The server is back well within the output's bound: the song goes on, nothing was reported.
    const double before = p.player->currentPosition();
    e2e::idle(1500ms);
    EXPECT_TRUE(p.player->isPlaying());
    EXPECT_GT(p.player->currentPosition(), before + 0.5);
    EXPECT_TRUE(p.errors.empty()) << p.errors.front();
}

TEST(ServerTroubleE2E, ConnectingToAHungServerHappensOffTheMainThread) {
    PrivatePulseServer server;
    if (!server.started()) GTEST_SKIP() << "pulseaudio could not start; see " << server.logFile();
    LongSongs songs;
    // Nothing of this process has talked to the server yet when it hangs.
    ASSERT_TRUE(server.suspend());
    MainThreadWatch watch;
    std::unique_ptr<AudioOutputs> outputs;
    std::unique_ptr<e2e::ServerPlayer> p;
    watch.call("make the device list", [&] { outputs = outputsOf(server); });
    watch.call("make the player", [&] { p = std::make_unique<e2e::ServerPlayer>(server); });
    watch.call("open and start a song", [&] {
        p->player->loadSource(songs.first);
        p->player->play();
    });
    watch.runEventLoop(1500ms);
    EXPECT_LT(watch.longestCall(), mainThreadBudget);
    EXPECT_LT(watch.longestGap(), mainThreadBudget);
    EXPECT_TRUE(outputs->devices().empty());

    // Once the server answers, the list arrives and the song sounds.
    ASSERT_TRUE(server.resume());
    ASSERT_TRUE(async::runEventLoopUntil([&] { return !outputs->devices().empty(); }, 5s));
    auto recording = server.record(server.sinkName());
    e2e::idle(700ms);
    const auto heard = recording.stop();
    EXPECT_GT(*std::max_element(heard.begin(), heard.end()), 0.1f) << "the song sounds";
    EXPECT_TRUE(p->errors.empty()) << p->errors.front();
    EXPECT_TRUE(p->player->isPlaying());
}

// Seconds from now until the player reports an error.
double secondsUntilError(e2e::ServerPlayer& p) {
    const std::size_t before = p.errors.size();
    const auto started = Clock::now();
    if (!async::runEventLoopUntil([&] { return p.errors.size() > before; }, 15s)) return -1;
    return std::chrono::duration<double>(Clock::now() - started).count();
}

TEST(ServerTroubleE2E, AServerThatStaysGoneEndsInTheOutputError) {
    PrivatePulseServer server;
    if (!server.started()) GTEST_SKIP() << "pulseaudio could not start; see " << server.logFile();
    LongSongs songs;
    e2e::ServerPlayer p(server);

    // Engine path: the output stage, as when the engine cannot start.
    p.player->load(songs.record);
    p.player->play();
    e2e::idle(500ms);
    ASSERT_TRUE(p.player->isPlaying());
    server.kill();
    const double engineAfter = secondsUntilError(p);
    std::cerr << "engine path reported after " << engineAfter << " s\n";
    ASSERT_GT(engineAfter, 0) << "the loss was never reported";
    EXPECT_LT(engineAfter, 8.0);
    EXPECT_EQ(p.errors.back().rfind("Аудиовыход · ", 0), 0u) << p.errors.back();
    EXPECT_FALSE(p.player->isPlaying());
    const double pausedAt = p.player->position();
    EXPECT_GT(pausedAt, 0.3);
    EXPECT_LT(pausedAt, 2.0);

    // The server comes back (the connection notices within a second): the direct path plays
    // again, then loses it for good too.
    ASSERT_TRUE(server.restart());
    audio::PulseAudioHardware hardware(server.serverString());
    ASSERT_TRUE(async::runEventLoopUntil([&] { return hardware.deviceIDs().has_value(); }, 5s));
    p.player->loadSource(songs.first);
    p.player->play();
    ASSERT_TRUE(async::runEventLoopUntil([&] { return p.player->currentPosition() > 0.5; }, 8s));
    EXPECT_EQ(p.errors.size(), 1u);
    server.kill();
    const double directAfter = secondsUntilError(p);
    std::cerr << "direct path reported after " << directAfter << " s\n";
    ASSERT_GT(directAfter, 0) << "the loss was never reported";
    EXPECT_LT(directAfter, 8.0);
    EXPECT_EQ(p.errors.back(), "Не удалось прочитать песню до конца.");
    EXPECT_FALSE(p.player->isPlaying());

    // Playing again while the server is still gone is refused at once.
    const auto asked = Clock::now();
    p.player->play();
    ASSERT_TRUE(async::runEventLoopUntil([&] { return p.errors.size() == 3; }, 2s));
    EXPECT_LT(Clock::now() - asked, 1s);
    EXPECT_EQ(p.errors.back(), "Не удалось запустить исходную песню. Проверьте выбранный аудиовыход.");
    EXPECT_FALSE(p.player->isPlaying());
}

}  // namespace
}  // namespace quorvel
