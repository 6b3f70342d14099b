#include <gtest/gtest.h>

#include <fstream>

#include "platform/audio/AudioClock.hpp"
#include "tests/playback/PlayerFixtures.hpp"

namespace quorvel {
namespace {

using testing::ManualPlayer;
using testing::Song;

// Frames between a start request and the node's first frame: the start lies 3 ms ahead.
constexpr std::int64_t startDelay = audio::hostTicks(0.003);

// Asserts that `recording` holds the song from `songFrame` at index `at`, beginning with the
// 128-frame fade-in head (or a shorter head for the song's last frames).
void expectHeadThenSong(const testing::Recording& recording, std::int64_t at, const Song& song,
                        std::int64_t songFrame, std::int64_t frames) {
    const std::int64_t remaining = song.frames() - songFrame;
    const std::int64_t head = std::min<std::int64_t>(128, remaining);
    const float d = remaining == 1 ? 1.0f : static_cast<float>(head - 1);
    ASSERT_GE(at, 0) << "nothing started";
    ASSERT_GE(static_cast<std::int64_t>(recording.size()), at + frames);
    for (std::int64_t i = 0; i < frames && songFrame + i < song.frames(); ++i) {
        const float gain = i < head ? static_cast<float>(i) / d : 1.0f;
        ASSERT_NEAR(recording.left[at + i], song.left[songFrame + i] * gain, 1e-5f) << "frame " << i;
        ASSERT_NEAR(recording.right[at + i], song.right[songFrame + i] * gain, 1e-5f) << "frame " << i;
    }
}

// Where the fade-in head of a start lies in `recording`, from `from` on: its first frame is
// silent (the ramp starts at 0) and the next one is not. -1 when nothing started.
std::int64_t startAt(const testing::Recording& recording, std::size_t from) {
    for (std::size_t i = from + 1; i < recording.size(); ++i) {
        if (recording.left[i] != 0.0f) return static_cast<std::int64_t>(i) - 1;
    }
    return -1;
}

// Renders until a start shows after `from` and `after` frames of it are recorded (or two seconds
// pass); returns the start, -1 when none came. The feeder's first read-ahead can take a while on a
// loaded machine, so a fixed number of rendered frames is not enough.
std::int64_t renderUntilStarted(ManualPlayer& m, std::size_t from, std::size_t after) {
    std::int64_t start = -1;
    m.renderEngineUntil(
        [&] {
            if (start < 0) start = startAt(m.recording, from);
            return start >= 0 && m.recording.size() >= static_cast<std::size_t>(start) + after;
        },
        44100 * 2);
    return start;
}

// A start lies 3 ms after the request, and later only by the render cycles that the feeder's
// first read-ahead took (the manual "sound card" renders 64-frame blocks between event-loop
// turns, at twice the real-time pace). That read takes a few blocks on a quiet machine; the
// bound leaves a quarter of a second for a loaded one.
void expectStartSoonAfter(std::int64_t start, std::size_t requested) {
    EXPECT_GE(start, static_cast<std::int64_t>(requested) + startDelay);
    EXPECT_LE(start, static_cast<std::int64_t>(requested) + startDelay + 44100 / 4);
}

TEST(EnginePath, PlayStartsThreeMillisecondsAheadWithAFadeInHead) {
    ManualPlayer m;
    const Song song = Song::make(44100);
    m.player->load(testing::writeRecord(m.root(), "a", song));
    EXPECT_DOUBLE_EQ(m.player->duration(), 1.0);
    EXPECT_EQ(m.player->vocalStatus(), "Вокал готовится в фоне");

    m.player->play();
    EXPECT_TRUE(m.player->isPlaying());
    const std::int64_t start = renderUntilStarted(m, 0, 4096);
    ASSERT_GE(start, 0);
    expectStartSoonAfter(start, 0);
    for (std::int64_t i = 0; i < start; ++i) ASSERT_EQ(m.recording.left[i], 0.0f);
    const auto rendered = static_cast<std::int64_t>(m.recording.size());
    expectHeadThenSong(m.recording, start, song, 0, rendered - start);
    EXPECT_EQ(m.releases, 1);
    EXPECT_TRUE(m.errors.empty());
    // The position follows the node's clock.
    EXPECT_NEAR(m.player->currentPosition(), static_cast<double>(rendered - start) / 44100.0,
                200.0 / 44100.0);
}

TEST(EnginePath, PauseClosesTheGateWithoutAClickAndResumesWhereItStopped) {
    ManualPlayer m;
    const Song song = Song::make(44100 * 2);
    m.player->load(testing::writeRecord(m.root(), "a", song));
    m.player->play();
    m.renderEngine(8192);

    const std::size_t before = m.recording.size();
    m.player->restart(m.player->currentPosition(), false);
    EXPECT_FALSE(m.player->isPlaying());
    // The gate steps run on the main loop while the "sound card" keeps pulling: sixths of the
    // way down, never up again, ending closed.
    std::vector<float> gateSteps{m.player->engine().gateVolume()};
    for (int i = 0; i < 40; ++i) {
        m.renderEngine(64);
        if (const float g = m.player->engine().gateVolume(); g != gateSteps.back()) gateSteps.push_back(g);
    }
    EXPECT_GE(gateSteps.size(), 3u);
    for (std::size_t i = 0; i < gateSteps.size(); ++i) {
        EXPECT_NEAR(gateSteps[i] * 6, std::round(gateSteps[i] * 6), 1e-4) << gateSteps[i];
        if (i > 0) {
            EXPECT_LT(gateSteps[i], gateSteps[i - 1]);
        }
    }
    EXPECT_LT(m.recording.largestStep(before - 1), 0.05f);
    EXPECT_EQ(m.player->engine().gateVolume(), 0.0f);
    const std::size_t silentFrom = m.recording.size() - 256;
    for (std::size_t i = silentFrom; i < m.recording.size(); ++i) ASSERT_EQ(m.recording.right[i], 0.0f);
    // The sound decays over at least a millisecond instead of stopping at once.
    std::size_t audible = before;
    while (audible < m.recording.size() && std::abs(m.recording.right[audible]) > 0) ++audible;
    EXPECT_GE(audible - before, 44u);

    const double pausedAt = m.player->position();
    m.player->play();
    const std::size_t resumed = m.recording.size();
    const auto songFrame = static_cast<std::int64_t>(pausedAt * 44100);
    const std::int64_t start = renderUntilStarted(m, resumed, 1024);
    expectStartSoonAfter(start, resumed);
    expectHeadThenSong(m.recording, start, song, songFrame, 1024);
}

TEST(EnginePath, SeekWhilePlayingFadesOutThenStartsAtTheTargetWithAHead) {
    ManualPlayer m;
    const Song song = Song::make(44100 * 2);
    m.player->load(testing::writeRecord(m.root(), "a", song));
    m.player->play();
    m.renderEngine(8192);

    const std::size_t before = m.recording.size();
    m.player->seek(1.0);
    EXPECT_TRUE(m.player->isPlaying());
    EXPECT_DOUBLE_EQ(m.player->position(), 1.0);
    ASSERT_TRUE(m.renderEngineUntil([&] { return m.recording.find(song, 44100 + 256) >= 0; }, 44100));
    m.renderEngine(1024);

    EXPECT_LT(m.recording.largestStep(before - 1), 0.05f);
    const std::int64_t at = m.recording.find(song, 44100 + 256) - 256;
    expectHeadThenSong(m.recording, at, song, 44100, 1024);
    // Between the old sound and the new head there is a gap of silence: the gate closed first.
    EXPECT_EQ(m.recording.right[at - 1], 0.0f);
    EXPECT_EQ(m.releases, 2);
}

TEST(EnginePath, TwoQuickSeeksSoundOnlyTheSecond) {
    ManualPlayer m;
    const Song song = Song::make(44100 * 2);
    m.player->load(testing::writeRecord(m.root(), "a", song));
    m.player->play();
    m.renderEngine(4096);

    m.player->seek(0.5);
    m.player->seek(1.2);
    ASSERT_TRUE(m.renderEngineUntil([&] { return m.recording.find(song, 52920 + 256) >= 0; }, 44100));
    m.renderEngine(4096);
    EXPECT_LT(m.recording.find(song, 22050 + 128, 256), 0) << "the first seek must not sound";
    // Only the second task got to release the files.
    EXPECT_EQ(m.releases, 2);
}

TEST(EnginePath, AChangeStartedFromTheReleaseCallbackWins) {
    ManualPlayer m;
    const Song song = Song::make(44100 * 2);
    m.player->load(testing::writeRecord(m.root(), "a", song));
    m.player->play();
    m.renderEngine(4096);

    // The model may react to the release at once; the change it starts decides what sounds.
    bool reacted = false;
    m.player->onFilesReleased = [&] {
        ++m.releases;
        if (!std::exchange(reacted, true)) m.player->seek(1.5);
    };
    const std::size_t before = m.recording.size();
    m.player->seek(0.5);
    ASSERT_TRUE(m.renderEngineUntil([&] { return m.recording.find(song, 66150 + 256) >= 0; }, 44100));
    EXPECT_EQ(m.player->engine().gateVolume(), 1.0f);
    EXPECT_TRUE(m.player->isPlaying());
    // Played to the end: the superseded start left nothing behind on the node.
    ASSERT_TRUE(m.renderEngineUntil([&] { return m.ends > 0; }, 44100));
    m.renderEngine(8192);
    EXPECT_LT(m.recording.find(song, 22050 + 128, 256), 0);
    EXPECT_LT(m.recording.largestStep(before - 1), 0.05f);
    EXPECT_EQ(m.ends, 1);
}

TEST(EnginePath, SeekWhilePausedStaysPausedAndClampsTheTarget) {
    ManualPlayer m;
    const Song song = Song::make(44100);
    m.player->load(testing::writeRecord(m.root(), "a", song));
    m.player->seek(5.0);
    EXPECT_DOUBLE_EQ(m.player->position(), 1.0 - 1.0 / 44100);
    EXPECT_FALSE(m.player->isPlaying());
    m.player->seek(-3);
    EXPECT_DOUBLE_EQ(m.player->position(), 0.0);
    m.player->seek(std::nan(""));
    EXPECT_DOUBLE_EQ(m.player->position(), 0.0);
    m.renderEngine(2048);
    for (float s : m.recording.right) ASSERT_EQ(s, 0.0f);
}

TEST(EnginePath, NaturalEndFiresOnEndOnceAndPlayAfterTheEndStartsOver) {
    ManualPlayer m;
    const Song song = Song::make(4410);
    m.player->load(testing::writeRecord(m.root(), "a", song));
    m.player->play();
    // A seek restarts the schedule: the stopped schedule's completions must not count as the end.
    m.renderEngine(1024);
    m.player->seek(0.05);
    ASSERT_TRUE(m.renderEngineUntil([&] { return m.ends > 0; }, 44100));
    m.renderEngine(8192);
    ManualPlayer::pump(20);
    EXPECT_EQ(m.ends, 1);
    EXPECT_FALSE(m.player->isPlaying());
    EXPECT_DOUBLE_EQ(m.player->position(), m.player->duration());
    EXPECT_EQ(m.player->engine().gateVolume(), 0.0f);

    m.player->play();
    const std::size_t again = m.recording.size();
    const std::int64_t start = renderUntilStarted(m, again, 1024);
    expectStartSoonAfter(start, again);
    expectHeadThenSong(m.recording, start, song, 0, 1024);
}

TEST(EnginePath, SongsShorterThanTheHeadAndTheLastFramePlay) {
    ManualPlayer m;
    const Song tiny = Song::make(50);
    m.player->load(testing::writeRecord(m.root(), "tiny", tiny));
    m.player->play();
    ASSERT_TRUE(m.renderEngineUntil([&] { return m.ends > 0; }, 44100));
    const std::int64_t start = startAt(m.recording, 0);
    expectStartSoonAfter(start, 0);
    expectHeadThenSong(m.recording, start, tiny, 0, 50);
    for (std::size_t i = static_cast<std::size_t>(start) + 50; i < m.recording.size(); ++i)
        ASSERT_EQ(m.recording.left[i], 0.0f);
    EXPECT_EQ(m.ends, 1);

    // Starting on the last frame plays one silent frame, then ends.
    const Song song = Song::make(4410);
    m.player->load(testing::writeRecord(m.root(), "b", song));
    m.player->seek(10);
    m.player->play();
    const std::size_t from = m.recording.size();
    ASSERT_TRUE(m.renderEngineUntil([&] { return m.ends > 1; }, 44100));
    for (std::size_t i = from; i < m.recording.size(); ++i) ASSERT_EQ(m.recording.left[i], 0.0f);
    EXPECT_EQ(m.ends, 2);
}

TEST(EnginePath, VolumeChangesDoNotClick) {
    ManualPlayer m;
    const Song song = Song::make(44100 * 2, 0.9f);
    m.player->load(testing::writeRecord(m.root(), "a", song));
    Preferences preferences;
    preferences.volume = 1.0f;
    m.player->apply(preferences);
    m.player->play();
    m.renderEngine(4096);
    const std::size_t from = m.recording.size();
    for (float volume : {0.0f, 1.0f, 0.2f, 0.9f, std::nanf(""), 1.0f}) {
        preferences.volume = volume;
        m.player->apply(preferences);
        m.renderEngine(512, 7);
    }
    // The sine's own steepest step is about 0.057 at this level.
    EXPECT_LT(m.recording.largestStep(from - 1), 0.08f);
    EXPECT_EQ(m.player->engine().mainVolume(), 1.0f);
}

TEST(EnginePath, LoadFailuresChangeNothing) {
    ManualPlayer m;
    const Song song = Song::make(4410);
    const auto record = testing::writeRecord(m.root(), "a", song);
    m.player->load(record);

    PreparedTrack missing = record;
    missing.key = "missing";
    missing.audioPath = (m.root() / "nowhere").string();
    EXPECT_ANY_THROW(m.player->load(missing));

    // A file that is not audio at all.
    std::filesystem::create_directories(m.root() / "text");
    { std::ofstream(m.root() / "text" / "original.caf") << "not audio"; }
    PreparedTrack text = record;
    text.key = "text";
    text.audioPath = (m.root() / "text").string();
    EXPECT_ANY_THROW(m.player->load(text));

    EXPECT_DOUBLE_EQ(m.player->duration(), 0.1);
    m.player->play();
    const std::int64_t start = renderUntilStarted(m, 0, 512);
    expectStartSoonAfter(start, 0);
    expectHeadThenSong(m.recording, start, song, 0, 512);
}

TEST(EnginePath, StopForgetsTheSongAndPlayDoesNothingThen) {
    ManualPlayer m;
    m.player->load(testing::writeRecord(m.root(), "a", Song::make(44100)));
    m.player->play();
    m.renderEngine(2048);
    m.player->stop();
    EXPECT_FALSE(m.player->isPlaying());
    EXPECT_DOUBLE_EQ(m.player->duration(), 0.0);
    EXPECT_DOUBLE_EQ(m.player->position(), 0.0);
    m.player->play();
    EXPECT_FALSE(m.player->isPlaying());
    m.renderEngine(2048);
    for (std::size_t i = m.recording.size() - 512; i < m.recording.size(); ++i)
        ASSERT_EQ(m.recording.right[i], 0.0f);
}

// Files of this process open under `folder`, read from /proc/self/fd.
int openFilesUnder(const std::filesystem::path& folder) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target.string().rfind(folder.string(), 0) == 0) ++count;
    }
    return count;
}

TEST(EnginePath, FilesAreReportedReleasedOnlyAfterTheCallersChangesAndOnceClosed) {
    ManualPlayer m;
    const auto record = testing::writeRecord(m.root(), "a", Song::make(44100));
    m.player->load(record);
    m.player->play();
    m.renderEngine(2048);
    m.player->restart(m.player->currentPosition(), false);
    ASSERT_TRUE(m.renderEngineUntil([&] { return m.releases == 2; }, 44100));
    ASSERT_GT(openFilesUnder(record.audioFolder()), 0);

    // As the model clears playback: the song is stopped while paused, nothing sounds, and the
    // caller goes on with its own changes before the release can be heard of.
    bool callerDone = false;
    std::vector<std::pair<bool, int>> atRelease;
    m.player->onFilesReleased = [&] {
        atRelease.emplace_back(callerDone, openFilesUnder(record.audioFolder()));
    };
    m.player->stop();
    callerDone = true;
    ASSERT_TRUE(async::runEventLoopUntil([&] { return !atRelease.empty(); }, std::chrono::seconds(2)));
    EXPECT_TRUE(atRelease[0].first) << "released inside stop()";
    EXPECT_EQ(atRelease[0].second, 0) << "the stopped song's cache files were still open";

    // The same for a pause asked for right before loading another song.
    const auto other = testing::writeRecord(m.root(), "b", Song::make(44100));
    m.player->load(record);
    m.player->play();
    m.renderEngine(2048);
    atRelease.clear();
    callerDone = false;
    m.player->restart(m.player->currentPosition(), false);
    m.player->load(other);
    m.player->restart(0, false);
    callerDone = true;
    ASSERT_TRUE(m.renderEngineUntil([&] { return !atRelease.empty(); }, 44100));
    EXPECT_EQ(atRelease.size(), 1u) << "the superseded pause must not report";
    EXPECT_TRUE(atRelease[0].first);
    EXPECT_EQ(atRelease[0].second, 0);
}

TEST(EnginePath, PrimedCacheFilesAreTakenByLoadAndDroppedWhenPrimingFails) {
    ManualPlayer m;
    Track track;
    const auto a = testing::writeRecord(m.root(), "a", Song::make(4410));
    m.player->prime(track, a);
    EXPECT_EQ(openFilesUnder(a.audioFolder()), 1);
    m.player->load(a);
    EXPECT_EQ(openFilesUnder(a.audioFolder()), 1) << "the primed files were not the ones taken";

    const auto b = testing::writeRecord(m.root(), "b", Song::make(4410));
    m.player->prime(track, b);
    m.player->prime(track, b);  // already primed: opened once
    EXPECT_EQ(openFilesUnder(b.audioFolder()), 1);
    PreparedTrack broken = b;
    broken.key = "broken";
    broken.audioPath = (m.root() / "nowhere").string();
    m.player->prime(track, broken);
    EXPECT_EQ(openFilesUnder(b.audioFolder()), 0) << "a failed priming leaves nothing primed";
    EXPECT_EQ(openFilesUnder(a.audioFolder()), 1) << "the loaded song keeps its files";
    EXPECT_TRUE(m.errors.empty());
}

TEST(EnginePath, NothingStartsWhileAnUpdateInstalls) {
    ManualPlayer m;
    bool installing = true;
    m.player->installationStarted = [&] { return installing; };
    m.player->load(testing::writeRecord(m.root(), "a", Song::make(44100)));
    m.player->play();
    m.player->restart(0.2, true);
    EXPECT_FALSE(m.player->isPlaying());
    EXPECT_DOUBLE_EQ(m.player->position(), 0.0);
    installing = false;
    m.player->play();
    EXPECT_TRUE(m.player->isPlaying());
    // Pausing is still allowed while an update installs.
    installing = true;
    m.player->restart(0.1, false);
    EXPECT_FALSE(m.player->isPlaying());
}

TEST(EnginePath, DeviceLossReroutesAndGoesOn) {
    ManualPlayer m;
    const Song song = Song::make(44100 * 2);
    m.player->load(testing::writeRecord(m.root(), "a", song));
    m.player->play();
    m.renderEngine(4096);
    const double before = m.player->currentPosition();
    m.engineOutput().raise(audio::OutputEvent::deviceChanged);
    ManualPlayer::pump(5);
    EXPECT_TRUE(m.player->isPlaying());
    // The reroute restarts the song where it was (the files released once more) and it plays on.
    EXPECT_TRUE(m.renderEngineUntil(
        [&] { return m.releases == 2 && m.player->currentPosition() > before + 0.05; }, 44100));
    EXPECT_TRUE(m.errors.empty());
    EXPECT_EQ(m.releases, 2);
}

TEST(EnginePath, SelectOutputReroutesOnlyForANewDeviceId) {
    ManualPlayer m;
    m.player->load(testing::writeRecord(m.root(), "a", Song::make(44100)));
    m.player->play();
    m.renderEngine(1024);
    ASSERT_EQ(m.releases, 1);

    m.player->selectOutput(0, std::string("sink.a"));  // id 0 leaves the engine's route alone
    m.renderEngine(1024);
    EXPECT_EQ(m.releases, 1);

    m.player->selectOutput(3, std::string("sink.c"));
    EXPECT_TRUE(m.player->isPlaying());
    EXPECT_TRUE(m.renderEngineUntil([&] { return m.releases == 2; }, 44100));
    EXPECT_EQ(m.player->engine().outputDevice(), 3u);
    EXPECT_TRUE(m.errors.empty());

    m.player->selectOutput(3, std::string("sink.c"));  // the same id again: no restart
    m.renderEngine(1024);
    EXPECT_EQ(m.releases, 2);
}

}  // namespace
}  // namespace quorvel
