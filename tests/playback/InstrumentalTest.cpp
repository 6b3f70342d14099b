#include <gtest/gtest.h>
#include <sndfile.h>

#include <QObject>

#include "tests/playback/InstrumentalFixtures.hpp"

namespace quorvel {
namespace {

using testing::crossfadeFrames;
using testing::frames;
using testing::leftFollowsSong;
using testing::ManualPlayer;
using testing::Recording;
using testing::Song;
using testing::StemSong;

const std::string fallbackText = "Готовится следующий участок · играет оригинал";
const std::string unavailableText = "Фрагмент недоступен · играет оригинал";

// What the player published while a test ran: each change with the position and the number of
// frames rendered by then.
struct Published {
    struct Change {
        std::string status;
        double position = 0;
        std::int64_t rendered = 0;
    };
    std::vector<Change> statuses;
    std::vector<std::pair<bool, double>> active;

    explicit Published(ManualPlayer& m) {
        AudioPlayer& player = *m.player;
        QObject::connect(&player, &AudioPlayer::vocalStatusChanged, [this, &m] {
            statuses.push_back({m.player->vocalStatus(), m.player->position(),
                                static_cast<std::int64_t>(m.recording.size())});
        });
        QObject::connect(&player, &AudioPlayer::vocalActiveChanged,
                         [this, &player] { active.emplace_back(player.vocalActive(), player.position()); });
    }
};

// Asserts the instrumental's share of the output over [from, to): `share(i - from)`.
template <class Share>
::testing::AssertionResult shareFollows(const Recording& recording, std::int64_t from, std::int64_t to,
                                        Share share) {
    for (std::int64_t i = from; i < to && i < static_cast<std::int64_t>(recording.size()); ++i) {
        const float expected = share(i - from);
        const float got = StemSong::musicShare(recording, static_cast<std::size_t>(i));
        if (std::abs(got - expected) > 3e-5f) {
            return ::testing::AssertionFailure()
                   << "output frame " << i << ": instrumental share " << got << " instead of " << expected;
        }
    }
    return ::testing::AssertionSuccess();
}

float straight(std::int64_t k, float from, float to) {
    if (k + 1 >= crossfadeFrames) return to;
    return from + (to - from) * static_cast<float>(k + 1) / static_cast<float>(crossfadeFrames);
}

// An engine-path player on a song of `seconds` with its instrumental.
struct EngineSong {
    ManualPlayer m;
    StemSong song;
    PreparedTrack record;

    explicit EngineSong(double seconds, const std::string& key = "a")
        : song(StemSong::make(frames(seconds))), record(testing::writeRecord(m.root(), key, song.full)) {
        m.player->load(record);
    }
    std::vector<StemChunk> pieces(const std::vector<std::pair<double, double>>& seconds,
                                  std::int64_t missing = 0) const {
        return testing::writePieces(record, song.music, seconds, missing);
    }
    bool renderUntilPosition(double seconds) {
        return m.renderEngineUntil([&] { return m.player->position() >= seconds; }, frames(seconds + 2.0));
    }
    // Output index at which song frame `songFrame` sounds.
    std::int64_t indexOf(std::int64_t songFrame) const {
        return testing::songFrameAt(m.recording, song.full, songFrame);
    }
    std::int64_t rendered() const { return static_cast<std::int64_t>(m.recording.size()); }
};

TEST(Instrumental, SwitchingOnTheEnginePathCrossfadesWithoutRestartingTheSong) {
    EngineSong s(3.0);
    s.m.player->acceptProgress(s.record, s.pieces({{0, 1.5}, {1.5, 3.0}}));
    s.m.player->play();
    s.m.renderEngine(frames(0.3));
    EXPECT_TRUE(s.m.player->vocalAvailable());
    EXPECT_EQ(s.m.player->vocalStatus(), "");
    const std::int64_t origin = s.indexOf(4410) - 4410;
    ASSERT_GE(origin, 0);

    const std::int64_t on = s.rendered();
    s.m.player->toggleVocal();
    EXPECT_TRUE(s.m.player->vocalRequested());
    EXPECT_FALSE(s.m.player->vocalActive());
    ASSERT_TRUE(s.m.renderEngineUntil([&] { return s.m.player->vocalActive(); }, frames(1.0)));
    EXPECT_EQ(s.m.player->vocalStatus(), "Без вокала");
    s.m.renderEngine(frames(0.2));

    const std::int64_t off = s.rendered();
    s.m.player->toggleVocal();
    EXPECT_FALSE(s.m.player->vocalRequested());
    EXPECT_EQ(s.m.player->vocalStatus(), "Без вокала") << "until the crossfade back ends";
    ASSERT_TRUE(s.m.renderEngineUntil([&] { return !s.m.player->vocalActive(); }, frames(1.0)));
    EXPECT_EQ(s.m.player->vocalStatus(), "");
    s.m.renderEngine(crossfadeFrames + 1024);

    // The full song never restarted: both nodes played the same frames throughout, with gains
    // summing to 1 at every frame.
    EXPECT_TRUE(leftFollowsSong(s.m.recording, s.song.full, origin + 128, 128, s.rendered()));
    // Each crossfade is one straight line of 24 · 220 frames from the first frame rendered after
    // the switch; the instrumental plays in full between them.
    EXPECT_TRUE(shareFollows(s.m.recording, origin + 128, on, [](std::int64_t) { return 0.0f; }));
    EXPECT_TRUE(shareFollows(s.m.recording, on, off, [](std::int64_t k) { return straight(k, 0, 1); }));
    EXPECT_TRUE(
        shareFollows(s.m.recording, off, s.rendered(), [](std::int64_t k) { return straight(k, 1, 0); }));
    EXPECT_EQ(s.m.releases, 1) << "a switch is no transport change";
    EXPECT_TRUE(s.m.errors.empty());
}

TEST(Instrumental, TogglingTwiceQuicklyLeavesOneCrossfadeFromTheGainReached) {
    EngineSong s(3.0);
    s.m.player->acceptProgress(s.record, s.pieces({{0, 3.0}}));
    s.m.player->play();
    s.m.renderEngine(frames(0.2));
    Published published(s.m);

    const std::int64_t on = s.rendered();
    s.m.player->toggleVocal();
    s.m.renderEngine(2000);
    const float reached = StemSong::musicShare(s.m.recording, static_cast<std::size_t>(s.rendered() - 1));
    EXPECT_NEAR(reached, 2000.0f / crossfadeFrames, 1e-4f);
    const std::int64_t back = s.rendered();
    s.m.player->toggleVocal();
    // Long enough for both crossfades' 24 steps on the main loop.
    s.m.renderEngine(frames(0.6));

    EXPECT_TRUE(shareFollows(s.m.recording, on, back, [](std::int64_t k) { return straight(k, 0, 1); }));
    EXPECT_TRUE(shareFollows(s.m.recording, back, s.rendered(),
                             [reached](std::int64_t k) { return straight(k, reached, 0); }));
    EXPECT_TRUE(published.active.empty()) << "the first crossfade must not finish";
    EXPECT_FALSE(s.m.player->vocalActive());
    EXPECT_FALSE(s.m.player->vocalRequested());
    EXPECT_EQ(s.m.player->vocalStatus(), "");
}

TEST(Instrumental, PiecesArrivingWhileItPlaysJoinWithoutASeam) {
    EngineSong s(5.0);
    Published published(s.m);
    s.m.player->acceptProgress(s.record, s.pieces({{0, 1.25}, {1.25, 2.5}}));
    s.m.player->play();
    s.m.renderEngine(frames(0.2));
    // The instrumental plays alone from the end of the crossfade, 24 · 220 frames after the switch.
    const std::int64_t full = s.rendered() + crossfadeFrames;
    s.m.player->toggleVocal();
    ASSERT_TRUE(s.m.renderEngineUntil([&] { return s.m.player->vocalActive(); }, frames(1.0)));

    ASSERT_TRUE(s.renderUntilPosition(1.0));
    s.m.player->acceptProgress(s.record, s.pieces({{0, 1.25}, {1.25, 2.5}, {2.5, 3.75}, {3.75, 5.0}}));
    ASSERT_TRUE(s.m.renderEngineUntil([&] { return s.m.ends > 0; }, frames(5.0)));

    // The instrumental alone, aligned with the song, across every seam and the arrival of pieces
    // (a fade-in head at a seam would dip both channels).
    const std::int64_t origin = s.indexOf(4410) - 4410;
    const std::int64_t end = origin + s.song.full.frames() - 220;
    EXPECT_TRUE(leftFollowsSong(s.m.recording, s.song.full, full, full - origin, end));
    EXPECT_TRUE(shareFollows(s.m.recording, full, end, [](std::int64_t) { return 1.0f; }));
    // The schedule reached the end: no return to the full song however little was left.
    EXPECT_EQ(s.m.ends, 1);
    for (const auto& change : published.statuses) EXPECT_NE(change.status, fallbackText) << change.position;
    EXPECT_TRUE(s.m.errors.empty());
}

TEST(Instrumental, RunningShortFallsBackThenTheNodeRejoinsSilently) {
    EngineSong s(6.0);
    Published published(s.m);
    s.m.player->acceptProgress(s.record, s.pieces({{0, 1.25}, {1.25, 2.5}}));
    s.m.player->play();
    s.m.renderEngine(frames(0.2));
    s.m.player->toggleVocal();
    ASSERT_TRUE(s.m.renderEngineUntil([&] { return s.m.player->vocalActive(); }, frames(1.0)));

    // Less than 0.5 s scheduled ahead of 2.5 s: back to the full song, with the text shown while
    // the crossfade runs.
    ASSERT_TRUE(
        s.m.renderEngineUntil([&] { return s.m.player->vocalStatus() == fallbackText; }, frames(3.0)));
    const double fellBackAt = s.m.player->position();
    EXPECT_GE(fellBackAt, 2.0);
    EXPECT_LT(fellBackAt, 2.25) << "one tick late at most";
    EXPECT_FALSE(s.m.player->vocalRequested());
    EXPECT_FALSE(s.m.player->vocalAvailable());
    // The crossfade back begins with the first frame rendered after the tick that fell back.
    const std::int64_t back = published.statuses.back().rendered;
    ASSERT_TRUE(s.m.renderEngineUntil([&] { return s.m.player->vocalStatus().empty(); }, frames(1.0)));
    EXPECT_FALSE(s.m.player->vocalActive());
    // The whole crossfade back is heard before the instrumental runs out at 2.5 s.
    EXPECT_TRUE(
        shareFollows(s.m.recording, back, s.rendered(), [](std::int64_t k) { return straight(k, 1, 0); }));

    // The instrumental runs out; more of it arrives later.
    ASSERT_TRUE(s.renderUntilPosition(2.9));
    EXPECT_FALSE(s.m.player->vocalAvailable());
    const double arrivedAt = s.m.player->currentPosition();
    s.m.player->acceptProgress(s.record,
                               s.pieces({{0, 1.25}, {1.25, 2.5}, {2.5, 3.75}, {3.75, 5.0}, {5.0, 6.0}}));
    EXPECT_FALSE(s.m.player->vocalAvailable()) << "offered only once the join time has passed";
    ASSERT_TRUE(s.m.renderEngineUntil([&] { return s.m.player->vocalAvailable(); }, frames(1.0)));
    EXPECT_GE(s.m.player->position(), arrivedAt + 0.15);
    EXPECT_LT(s.m.player->position(), arrivedAt + 0.15 + 0.2);
    // Past the joined node's fade-in head, so that the crossfade below is exact from its start.
    s.m.renderEngine(256);
    // Silent so far: nothing of the instrumental was heard since the fallback.
    const std::int64_t origin = s.indexOf(frames(2.0)) - frames(2.0);
    EXPECT_TRUE(
        shareFollows(s.m.recording, back + crossfadeFrames, s.rendered(), [](std::int64_t) { return 0.0f; }));

    // The switch needs only the crossfade: the joined node plays in step with the song.
    const std::int64_t on = s.rendered();
    s.m.player->toggleVocal();
    ASSERT_TRUE(s.m.renderEngineUntil([&] { return s.m.player->vocalActive(); }, frames(1.0)));
    s.m.renderEngine(frames(0.3));
    EXPECT_TRUE(
        shareFollows(s.m.recording, on, s.rendered(), [](std::int64_t k) { return straight(k, 0, 1); }));
    EXPECT_TRUE(leftFollowsSong(s.m.recording, s.song.full, origin + frames(0.5), frames(0.5), s.rendered()));
    EXPECT_EQ(s.m.releases, 1);
    EXPECT_TRUE(s.m.errors.empty());
    EXPECT_EQ(s.m.player->engine().underruns(), 0u);
}

TEST(Instrumental, AShortPieceFileIsReportedAndTheFullSongPlaysOn) {
    struct Case {
        const char* name;
        bool whilePlaying;  // the short piece arrives while the instrumental plays, not at the start
        std::string error;
    };
    const std::vector<Case> cases = {
        {"at a start", false, "Вокальная дорожка · Неполный фрагмент вокала. [Quorvel.QuorvelError, 0]"},
        {"while extending", true,
         "Воспроизведение фрагмента вокала · Неполный фрагмент вокала. [Quorvel.QuorvelError, 0]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineSong s(4.0);
        Published published(s.m);
        s.m.player->acceptProgress(s.record, s.pieces({{0, 2.5}}, c.whilePlaying ? 0 : 100));
        s.m.player->play();
        s.m.renderEngine(frames(0.2));
        if (c.whilePlaying) {
            s.m.player->toggleVocal();
            ASSERT_TRUE(s.m.renderEngineUntil([&] { return s.m.player->vocalActive(); }, frames(1.0)));
            auto pieces = s.pieces({{0, 2.5}});
            const auto shortOne = s.pieces({{2.5, 4.0}}, 100);
            pieces.insert(pieces.end(), shortOne.begin(), shortOne.end());
            s.m.player->acceptProgress(s.record, pieces);
            EXPECT_EQ(s.m.player->vocalStatus(), unavailableText);
            ASSERT_TRUE(s.m.renderEngineUntil([&] { return !s.m.player->vocalActive(); }, frames(1.0)));
            EXPECT_EQ(s.m.player->vocalStatus(), "") << "the crossfade back ends with the empty text";
        }
        ASSERT_EQ(s.m.errors.size(), 1u);
        EXPECT_EQ(s.m.errors[0], c.error);
        EXPECT_EQ(published.statuses.back().status, c.whilePlaying ? "" : unavailableText);
        EXPECT_FALSE(s.m.player->vocalAvailable());
        EXPECT_FALSE(s.m.player->vocalRequested());
        EXPECT_TRUE(s.m.player->isPlaying());

        ASSERT_TRUE(s.m.renderEngineUntil([&] { return s.m.ends > 0; }, frames(5.0)));
        const std::int64_t origin = s.indexOf(4410) - 4410;
        const std::int64_t from = s.rendered() - frames(1.0);
        EXPECT_TRUE(leftFollowsSong(s.m.recording, s.song.full, from, from - origin, s.rendered()));
        EXPECT_TRUE(shareFollows(s.m.recording, from, origin + s.song.full.frames() - 220,
                                 [](std::int64_t) { return 0.0f; }));
        EXPECT_FALSE(s.m.player->vocalAvailable()) << "the pieces are forgotten until new reports come";
    }
}

TEST(Instrumental, PausedSwitchOnTheEnginePathWaitsForTheNextStart) {
    EngineSong s(3.0);
    s.m.player->acceptProgress(s.record, s.pieces({{0, 3.0}}));
    s.m.renderEngine(1024);
    EXPECT_TRUE(s.m.player->vocalAvailable());
    s.m.player->toggleVocal();
    EXPECT_TRUE(s.m.player->vocalRequested());
    EXPECT_EQ(s.m.player->vocalStatus(), "Без вокала · пауза");
    s.m.player->toggleVocal();
    EXPECT_FALSE(s.m.player->vocalRequested());
    EXPECT_EQ(s.m.player->vocalStatus(), "");
    s.m.player->toggleVocal();

    // The start makes the instrumental audible at once, without a crossfade.
    s.m.player->play();
    ASSERT_TRUE(s.m.renderEngineUntil([&] { return s.m.player->vocalActive(); }, frames(0.5)));
    s.m.renderEngine(frames(0.2));
    const std::int64_t origin = s.indexOf(4410) - 4410;
    EXPECT_TRUE(shareFollows(s.m.recording, origin + 128, s.rendered(), [](std::int64_t) { return 1.0f; }));
    EXPECT_TRUE(leftFollowsSong(s.m.recording, s.song.full, origin + 128, 128, s.rendered()));
}

// A player on the direct path with the song's own file, its record and pieces on the side.
struct DirectSong : EngineSong {
    std::filesystem::path wav;

    DirectSong(double seconds) : EngineSong(seconds) {
        wav = m.root() / "song.wav";
        testing::writeSong(wav, song.full, testing::wavFloat);
        Preferences full;
        full.volume = 1.0f;
        m.player->apply(full);
        // As the model loads a song: with the length its import measured.
        m.player->loadSource(wav, seconds);
    }
    void renderDirect(std::size_t count) {
        m.soundCard(
            [this]() -> audio::ManualOutput* {
                auto* file = m.player->directPlayer();
                if (!file) return nullptr;
                auto* manual = dynamic_cast<audio::ManualOutput*>(file->output());
                if (manual) manual->prefetch(256);
                return manual;
            },
            count, 64);
    }
};

TEST(Instrumental, SwitchingOnTheDirectPathMovesToTheEngineAtTheSameTimeAndCrossfades) {
    DirectSong s(3.0);
    s.m.player->acceptPrepared(s.record);
    s.m.player->acceptProgress(s.record, s.pieces({{0, 1.5}, {1.5, 3.0}}));
    EXPECT_TRUE(s.m.player->vocalAvailable());
    EXPECT_EQ(s.m.player->vocalStatus(), "Вокал доступен в готовом участке");
    s.m.player->play();
    s.renderDirect(frames(0.4));
    ASSERT_TRUE(s.m.player->vocalAvailable());

    s.m.player->toggleVocal();
    EXPECT_EQ(s.m.player->directPlayer(), nullptr);
    EXPECT_TRUE(s.m.player->vocalRequested());
    EXPECT_TRUE(s.m.player->isPlaying());
    const auto start = static_cast<std::int64_t>(s.m.player->position() * 44100);
    EXPECT_GT(start, frames(0.3));
    s.m.recording = {};
    ASSERT_TRUE(s.m.renderEngineUntil([&] { return s.m.player->vocalActive(); }, frames(1.0)));
    s.m.renderEngine(crossfadeFrames + 1024);
    EXPECT_EQ(s.m.player->vocalStatus(), "Без вокала");

    // The engine starts at the file player's time with the full song and crossfades after.
    const std::int64_t at = s.indexOf(start + 1000) - 1000;
    ASSERT_GE(at, 0) << "the engine did not start at the file player's time";
    EXPECT_TRUE(leftFollowsSong(s.m.recording, s.song.full, at + 128, start + 128, s.rendered()));
    EXPECT_LT(StemSong::musicShare(s.m.recording, static_cast<std::size_t>(at + 128)), 0.1f);
    EXPECT_TRUE(shareFollows(s.m.recording, at + 128 + crossfadeFrames, s.rendered(),
                             [](std::int64_t) { return 1.0f; }));
    EXPECT_TRUE(s.m.errors.empty());
}

TEST(Instrumental, PausedSwitchOnTheDirectPathCrossfadesAfterTheNextPlay) {
    DirectSong s(3.0);
    s.m.player->acceptPrepared(s.record);
    s.m.player->acceptProgress(s.record, s.pieces({{0, 3.0}}));
    s.m.player->toggleVocal();
    EXPECT_EQ(s.m.player->directPlayer(), nullptr);
    EXPECT_FALSE(s.m.player->isPlaying());
    s.m.renderEngine(4096);
    EXPECT_FALSE(s.m.player->vocalActive());
    EXPECT_TRUE(s.m.player->vocalRequested());
    for (float sample : s.m.recording.right) ASSERT_EQ(sample, 0.0f);

    s.m.player->play();
    ASSERT_TRUE(s.m.renderEngineUntil([&] { return s.m.player->vocalActive(); }, frames(1.0)));
    EXPECT_EQ(s.m.player->vocalStatus(), "Без вокала");
    s.m.renderEngine(crossfadeFrames + 1024);
    const std::int64_t origin = s.indexOf(4410) - 4410;
    ASSERT_GE(origin, 0);
    EXPECT_LT(StemSong::musicShare(s.m.recording, static_cast<std::size_t>(origin + 128)), 0.1f);
    EXPECT_NEAR(StemSong::musicShare(s.m.recording, s.m.recording.size() - 1), 1.0f, 1e-5f);
}

// A long song of the user's, compressed (its first seconds carry sound, the rest is silence).
std::filesystem::path writeLongSong(const std::filesystem::path& path, std::int64_t total,
                                    const Song& start) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) throw std::runtime_error(sf_strerror(nullptr));
    std::vector<float> interleaved(static_cast<std::size_t>(total) * 2, 0.0f);
    for (std::int64_t i = 0; i < start.frames(); ++i) {
        interleaved[2 * i] = start.left[i];
        interleaved[2 * i + 1] = start.right[i];
    }
    sf_writef_float(file, interleaved.data(), total);
    sf_close(file);
    return path;
}

TEST(Instrumental, TheSwitchIsOfferedWithTwoSecondsReadyAheadOrReadyToTheEnd) {
    ManualPlayer m;
    const std::int64_t total = frames(200.0);
    const Song start = Song::make(frames(16.0));
    m.player->loadSource(writeLongSong(m.root() / "long.flac", total, start), 200.0);
    ASSERT_NEAR(m.player->duration(), 200.0, 1e-3);

    PreparedTrack record = testing::writeRecord(m.root(), "long", start);
    record.frames = total;
    record.bpm = 97;
    m.player->acceptPrepared(record);
    EXPECT_EQ(m.player->bpm(), 97);
    EXPECT_FALSE(m.player->vocalAvailable());

    // Pieces of 7.5 s as the separation makes them; a gap ends the ready range.
    const auto first = testing::writePieces(record, start, {{0, 7.5}});
    auto gapped = first;
    const auto later = testing::writePieces(record, start, {{8.0, 15.5}});
    gapped.insert(gapped.end(), later.begin(), later.end());
    struct Case {
        double position;
        std::vector<StemChunk> pieces;
        bool offered;
    };
    for (const Case& c : {Case{5.0, first, true}, Case{6.0, first, false}, Case{6.0, gapped, false},
                          Case{5.0, gapped, true}}) {
        SCOPED_TRACE(c.position);
        m.player->seek(c.position);
        ManualPlayer::pump(60);
        ASSERT_DOUBLE_EQ(m.player->currentPosition(), c.position);
        m.player->acceptProgress(record, c.pieces);
        EXPECT_EQ(m.player->vocalAvailable(), c.offered);
        EXPECT_EQ(m.player->vocalStatus(),
                  c.offered ? "Вокал доступен в готовом участке" : "Готовится участок вокала…");
        ManualPlayer::pump(60);
        EXPECT_EQ(m.player->vocalAvailable(), c.offered) << "as the tick sees it";
    }

    // Ready to the end: offered at any position before it, however little is left.
    record.stemsReady = true;
    m.player->acceptPrepared(record);
    for (double position : {6.0, 199.5, 250.0}) {
        m.player->seek(position);
        ManualPlayer::pump(60);
        EXPECT_TRUE(m.player->vocalAvailable()) << position;
    }
    // A later incomplete report does not replace the complete record.
    PreparedTrack partial = record;
    partial.stemsReady = false;
    m.player->acceptProgress(partial, first);
    EXPECT_TRUE(m.player->vocalAvailable());
}

TEST(Instrumental, TheFinishedInstrumentalTakesOverFromThePieces) {
    EngineSong s(5.0);
    // Reports of another song are ignored on the engine path.
    PreparedTrack other = s.record;
    other.key = "other";
    other.audioPath = (s.m.root() / "other").string();
    std::filesystem::create_directories(other.audioFolder());
    s.m.player->acceptProgress(other, s.pieces({{0, 5.0}}));
    s.m.player->acceptPrepared(testing::writeFinished(other, s.song.music));
    EXPECT_FALSE(s.m.player->vocalAvailable());
    EXPECT_TRUE(s.m.errors.empty());

    s.m.player->acceptProgress(s.record, s.pieces({{0, 2.5}}));
    s.m.player->play();
    s.m.renderEngine(frames(0.2));
    // The instrumental plays alone from the end of the crossfade, 24 · 220 frames after the switch.
    const std::int64_t full = s.rendered() + crossfadeFrames;
    s.m.player->toggleVocal();
    ASSERT_TRUE(s.m.renderEngineUntil([&] { return s.m.player->vocalActive(); }, frames(1.0)));

    // Said to be ready, but the file cannot be opened: reported, the pieces go on.
    PreparedTrack ready = s.record;
    ready.stemsReady = true;
    s.m.player->acceptPrepared(ready);
    ASSERT_EQ(s.m.errors.size(), 1u);
    EXPECT_EQ(s.m.errors[0].rfind("Готовая дорожка вокала · ", 0), 0u) << s.m.errors[0];
    EXPECT_TRUE(s.m.player->vocalRequested());

    ASSERT_TRUE(s.renderUntilPosition(1.0));
    s.m.player->acceptPrepared(testing::writeFinished(s.record, s.song.music));
    ASSERT_TRUE(s.m.renderEngineUntil([&] { return s.m.ends > 0; }, frames(5.0)));
    const std::int64_t origin = s.indexOf(4410) - 4410;
    const std::int64_t end = origin + s.song.full.frames() - 220;
    EXPECT_TRUE(leftFollowsSong(s.m.recording, s.song.full, full, full - origin, end));
    EXPECT_TRUE(shareFollows(s.m.recording, full, end, [](std::int64_t) { return 1.0f; }));
    EXPECT_EQ(s.m.errors.size(), 1u);
    EXPECT_TRUE(s.m.player->vocalActive());
}

TEST(Instrumental, InvalidatingForgetsTheInstrumental) {
    EngineSong s(3.0);
    s.m.player->acceptProgress(s.record, s.pieces({{0, 3.0}}));
    s.m.player->toggleVocal();
    ASSERT_TRUE(s.m.player->vocalRequested());
    s.m.player->invalidateVocalPreparation();
    EXPECT_FALSE(s.m.player->vocalAvailable());
    EXPECT_FALSE(s.m.player->vocalRequested());
    EXPECT_FALSE(s.m.player->vocalActive());
    EXPECT_EQ(s.m.player->vocalStatus(), "");
    s.m.player->toggleVocal();
    EXPECT_FALSE(s.m.player->vocalRequested()) << "nothing to switch to";
    // The next start finds nothing ready.
    s.m.player->play();
    s.m.renderEngine(4096);
    EXPECT_FALSE(s.m.player->vocalAvailable());
    EXPECT_EQ(s.m.player->vocalStatus(), "Готовится участок вокала…");
}

}  // namespace
}  // namespace quorvel
