#include <gtest/gtest.h>

#include <iostream>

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

// Times an output ran dry so far: the player's own streams and the sound server's underflows.
std::uint64_t directDrySpells(AudioPlayer& player) {
    audio::FilePlayer* file = player.directPlayer();
    if (!file) return 0;
    const audio::OutputBackend* output = file->output();
    return file->underruns() + (output ? output->underruns() + output->serverUnderflows() : 0);
}
std::uint64_t engineDrySpells(AudioPlayer& player) {
    return player.engine().underruns() + player.engine().serverUnderflows();
}

// Records the sink while `load` and play() sound the song once, and checks that the whole song
// was heard in order. A stream starved of CPU by other processes runs dry and the server fills
// the gap with silence, which says nothing of the player: such a pass is counted as dry by the
// output and played again; the first pass that never ran dry is the one checked.
template <class Load, class DrySpells>
void expectWholeSongHeard(const PrivatePulseServer& server, ServerPlayer& p, const Songs& songs, Load load,
                          DrySpells drySpells) {
    constexpr int attempts = 8;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        auto recording = server.record(server.sinkName());
        // The capture stream must be connected before anything plays, however slowly it starts.
        ASSERT_TRUE(async::runEventLoopUntil(
            [&] {
                const auto captures = server.pactl({"list", "short", "source-outputs"});
                return captures && !captures->empty();
            },
            std::chrono::seconds(10)));
        load();
        const std::uint64_t dryBefore = drySpells(*p.player);
        const int endsBefore = p.ends;
        p.player->play();
        ASSERT_TRUE(p.waitForEnd());
        // The end is reported once the last frames went out; give them time to pass the server
        // and the capture.
        e2e::idle(std::chrono::milliseconds(800));
        const auto samples = recording.stop();
        EXPECT_EQ(p.ends, endsBefore + 1) << "one natural end per pass";
        if (drySpells(*p.player) != dryBefore) {
            std::cerr << "attempt " << attempt << ": the output ran dry, playing again\n";
            continue;
        }
        songs.expectHeard(samples);
        return;
    }
    FAIL() << "the output ran dry in each of " << attempts << " passes";
}

TEST(PlaybackE2E, DirectAndEnginePathsSoundOnTheServersSink) {
    PrivatePulseServer server;
    if (!server.started()) GTEST_SKIP() << "pulseaudio could not start; see " << server.logFile();
    Songs songs;
    ServerPlayer p(server);

    ASSERT_NO_FATAL_FAILURE(expectWholeSongHeard(
        server, p, songs, [&] { p.player->loadSource(songs.wav); }, directDrySpells));
    ASSERT_NO_FATAL_FAILURE(expectWholeSongHeard(
        server, p, songs, [&] { p.player->load(songs.record); }, engineDrySpells));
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
    p.player->selectOutput(0, std::nullopt);
    ASSERT_NO_FATAL_FAILURE(expectWholeSongHeard(
        server, p, songs, [&] { p.player->loadSource(songs.wav); }, directDrySpells));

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
