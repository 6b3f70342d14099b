#include <gtest/gtest.h>

#include "tests/e2e/SoundServerFixtures.hpp"

namespace quorvel {
namespace {

using e2e::ServerPlayer;
using test::PrivatePulseServer;

struct Songs {
    QTemporaryDir folder;
    std::vector<float> song = e2e::noiseSong(44100);
    std::filesystem::path wav;
    PreparedTrack record;

    Songs() {
        const std::filesystem::path root = folder.path().toStdString();
        wav = root / "song.wav";
        e2e::writeStereo(wav, song, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        std::filesystem::create_directories(root / "cache");
        e2e::writeStereo(root / "cache" / "original.caf", song, SF_FORMAT_CAF | SF_FORMAT_FLOAT);
        record.key = "e2e";
        record.frames = 44100;
        record.audioPath = (root / "cache").string();
    }

    // The whole song sounds in order: its second and ninth tenths are found one 0.7 s apart.
    void expectHeard(const std::vector<float>& recording) const {
        ASSERT_GT(recording.size(), 2u * 44100);
        const auto early = e2e::locate(recording, e2e::slice(song, 4410, 2048));
        const auto late = e2e::locate(recording, e2e::slice(song, 39690, 2048));
        EXPECT_GT(early.score, 0.95);
        EXPECT_GT(late.score, 0.95);
        EXPECT_EQ(late.frame - early.frame, 39690 - 4410);
    }
};

TEST(PlaybackE2E, DirectAndEnginePathsSoundOnTheServersSink) {
    PrivatePulseServer server;
    if (!server.started()) GTEST_SKIP() << "pulseaudio could not start; see " << server.logFile();
    Songs songs;
    ServerPlayer p(server);

    {
        auto recording = server.record(server.sinkName());
        p.player->loadSource(songs.wav);
        p.player->play();
        ASSERT_TRUE(p.waitForEnd());
        e2e::idle(std::chrono::milliseconds(300));
        songs.expectHeard(recording.stop());
    }
    {
        auto recording = server.record(server.sinkName());
        p.player->load(songs.record);
        p.player->play();
        ASSERT_TRUE(p.waitForEnd());
        e2e::idle(std::chrono::milliseconds(300));
        songs.expectHeard(recording.stop());
    }
    EXPECT_EQ(p.ends, 2);
    EXPECT_TRUE(p.errors.empty()) << p.errors.front();
}

TEST(PlaybackE2E, UnknownDevicesAreReportedAndTheDefaultStillPlays) {
    PrivatePulseServer server;
    if (!server.started()) GTEST_SKIP() << "pulseaudio could not start; see " << server.logFile();
    Songs songs;
    ServerPlayer p(server);

    // The file player cannot start on a device that does not exist.
    p.player->selectOutput(0, std::string("no_such_sink"));
    p.player->loadSource(songs.wav);
    p.player->play();
    ASSERT_TRUE(async::runEventLoopUntil([&] { return !p.errors.empty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(p.errors.back(), "Не удалось запустить исходную песню. Проверьте выбранный аудиовыход.");
    EXPECT_FALSE(p.player->isPlaying());

    // Back on the system default it plays.
    {
        auto recording = server.record(server.sinkName());
        p.player->selectOutput(0, std::nullopt);
        p.player->loadSource(songs.wav);
        p.player->play();
        ASSERT_TRUE(p.waitForEnd());
        e2e::idle(std::chrono::milliseconds(300));
        songs.expectHeard(recording.stop());
    }

    // The engine cannot be routed to a device id that does not exist: the output stage is
    // reported and the player stays paused.
    const std::size_t before = p.errors.size();
    p.player->load(songs.record);
    p.player->selectOutput(4242, std::string("no_such_sink"));
    p.player->play();
    ASSERT_TRUE(async::runEventLoopUntil([&] { return p.errors.size() > before; }, std::chrono::seconds(5)));
    EXPECT_EQ(p.errors.back().rfind("Аудиовыход · ", 0), 0u) << p.errors.back();
    EXPECT_FALSE(p.player->isPlaying());
}

TEST(PlaybackE2E, NoSoundServerGivesTheOutputErrorsWithoutHanging) {
    PrivatePulseServer server;
    if (!server.started()) GTEST_SKIP() << "pulseaudio could not start; see " << server.logFile();
    Songs songs;
    ServerPlayer p(server);
    server.stop();

    const auto started = std::chrono::steady_clock::now();
    p.player->loadSource(songs.wav);
    p.player->play();
    ASSERT_TRUE(async::runEventLoopUntil([&] { return !p.errors.empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(p.errors.back(), "Не удалось запустить исходную песню. Проверьте выбранный аудиовыход.");
    EXPECT_FALSE(p.player->isPlaying());

    p.player->load(songs.record);
    p.player->play();
    ASSERT_TRUE(async::runEventLoopUntil([&] { return p.errors.size() > 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(p.errors.back().rfind("Аудиовыход · ", 0), 0u) << p.errors.back();
    EXPECT_FALSE(p.player->isPlaying());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

}  // namespace
}  // namespace quorvel
