#include <gtest/gtest.h>

#include <fstream>

#include "platform/errors/Error.hpp"
#include "tests/playback/PlayerFixtures.hpp"

namespace quorvel {
namespace {

using testing::ManualPlayer;
using testing::Song;

// Renders the direct path's own output stream, as its sound card would.
struct DirectPlayer : ManualPlayer {
    DirectPlayer() {
        Preferences full;
        full.volume = 1.0f;
        player->apply(full);
    }
    audio::ManualOutput* output() {
        auto* file = player->directPlayer();
        if (!file) return nullptr;
        auto* manual = dynamic_cast<audio::ManualOutput*>(file->output());
        if (manual) manual->prefetch(256);
        return manual;
    }
    void renderDirect(std::size_t frames) {
        soundCard([this] { return output(); }, frames, 64);
    }
    bool renderDirectUntil(const std::function<bool()>& done, std::size_t limit) {
        soundCard([this] { return output(); }, limit, 64, done, 1.0);
        return done();
    }
    std::filesystem::path song(const std::string& name, const Song& song) {
        const auto path = root() / name;
        testing::writeSong(path, song, testing::wavFloat);
        return path;
    }
};

TEST(DirectPath, PlaysTheSongsOwnFileAndEndsOnce) {
    DirectPlayer m;
    const Song song = Song::make(22050);
    m.player->loadSource(m.song("a.wav", song));
    // No length was known: it comes once the file is open, off this thread.
    ASSERT_TRUE(async::runEventLoopUntil([&] { return m.player->duration() > 0; }, std::chrono::seconds(2)));
    EXPECT_NEAR(m.player->duration(), 0.5, 1e-3);
    EXPECT_FALSE(m.player->isPlaying());
    EXPECT_EQ(m.player->bpm(), 120);
    EXPECT_FALSE(m.player->tempoKnown());

    m.player->play();
    EXPECT_TRUE(m.player->isPlaying());
    ASSERT_TRUE(m.renderDirectUntil([&] { return m.ends > 0; }, 44100));
    ManualPlayer::pump(20);
    EXPECT_EQ(m.ends, 1);
    EXPECT_TRUE(m.errors.empty());
    EXPECT_FALSE(m.player->isPlaying());
    EXPECT_DOUBLE_EQ(m.player->position(), m.player->duration());
    EXPECT_GE(m.recording.find(song, 2000), 0);
    EXPECT_GE(m.recording.find(song, 20000), 0);
}

TEST(DirectPath, SeekAndPauseMoveTheFilePlayerWithoutClicks) {
    DirectPlayer m;
    const Song song = Song::make(44100 * 2);
    m.player->loadSource(m.song("a.wav", song));
    m.player->play();
    m.renderDirect(8192);

    // The player fades the file player out first and moves or pauses it only after 3 ms. The
    // fade runs in rendered audio, so the "device" renders right after each change, before the
    // event loop can run the wait (a real device keeps pulling meanwhile).
    const auto changeAndRender = [&](const std::function<void()>& change) {
        auto* file = m.player->directPlayer();
        if (auto* manual = dynamic_cast<audio::ManualOutput*>(file->output())) manual->prefetch(16384);
        change();
        ManualPlayer::pump();  // the change begins on the next turn of the event loop
        EXPECT_TRUE(file->isPlaying()) << "paused before the fade";
        EXPECT_EQ(file->volume(), 0.0f);
        m.recording.append(m.output()->render(256));
        m.renderDirect(8192);
    };

    const std::size_t before = m.recording.size();
    changeAndRender([&] { m.player->seek(1.0); });
    EXPECT_TRUE(m.player->isPlaying());
    EXPECT_GE(m.recording.find(song, 44100 + 512), 0);
    EXPECT_LT(m.recording.largestStep(before - 1), 0.05f);

    const std::size_t paused = m.recording.size();
    changeAndRender([&] { m.player->restart(m.player->currentPosition(), false); });
    EXPECT_FALSE(m.player->isPlaying());
    const double pausedAt = m.player->position();
    EXPECT_NEAR(pausedAt, 1.0 + (8192 + 256) / 44100.0, 0.05);
    EXPECT_LT(m.recording.largestStep(before - 1), 0.05f);
    for (std::size_t i = paused + 512; i < m.recording.size(); ++i) ASSERT_EQ(m.recording.right[i], 0.0f);
    // The clock stands still while paused.
    ManualPlayer::pump(50);
    EXPECT_DOUBLE_EQ(m.player->position(), pausedAt);
}

TEST(DirectPath, VolumeChangesFadeWithoutClicks) {
    DirectPlayer m;
    m.player->loadSource(m.song("a.wav", Song::make(44100 * 2, 0.9f)));
    m.player->play();
    m.renderDirect(4096);
    const std::size_t from = m.recording.size();
    Preferences preferences;
    for (float volume : {0.0f, 1.0f, 0.2f, 0.9f, std::nanf(""), 1.0f}) {
        preferences.volume = volume;
        m.player->apply(preferences);
        m.renderDirect(512);
    }
    // The sine's own steepest step is about 0.057 at this level.
    EXPECT_LT(m.recording.largestStep(from - 1), 0.08f);
    EXPECT_EQ(m.player->directPlayer()->volume(), 1.0f);
}

TEST(DirectPath, AnOutputThatFailsMidSongIsReported) {
    DirectPlayer m;
    m.player->loadSource(m.song("a.wav", Song::make(44100)));
    m.player->play();
    m.renderDirect(2048);
    m.output()->raise(audio::OutputEvent::failed);
    ASSERT_TRUE(async::runEventLoopUntil([&] { return !m.errors.empty(); }, std::chrono::seconds(2)));
    EXPECT_EQ(m.errors, std::vector<std::string>{"Не удалось прочитать песню до конца."});
    EXPECT_FALSE(m.player->isPlaying());
    EXPECT_DOUBLE_EQ(m.player->position(), m.player->duration());
    EXPECT_EQ(m.ends, 0);
}

// A file that is no song, or a song without frames. The file opens off the main thread, so a
// load that was asked to play fails once it is open: the player reports it (the model clears
// playback then), stops asking for sound and plays nothing. A song opened ahead whose failure
// is known already is refused at once and changes nothing.
TEST(DirectPath, BadFilesFailTheirLoadAndPlayNothing) {
    const auto failureOf = [](const std::exception_ptr& error) -> std::string {
        try {
            std::rethrow_exception(error);
        } catch (const QuorvelError& quorvel) {
            return quorvel.message();
        } catch (const PlatformError& platform) {
            return platform.info().domain;
        }
    };
    DirectPlayer m;
    std::vector<std::exception_ptr> failures;
    m.player->onSourceFailed = [&](std::exception_ptr error) { failures.push_back(error); };
    const auto text = m.root() / "notes.txt";
    { std::ofstream(text) << "this is not a song\n"; }
    const auto empty = m.root() / "empty.mp3";
    { std::ofstream{empty}; }
    const auto missing = m.root() / "missing.wav";
    const auto silent = m.song("zero.wav", Song::make(0));
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {text, "FFmpeg"}, {empty, "FFmpeg"}, {missing, "FFmpeg"}, {silent, "Исходный аудиофайл пуст."}};
    for (const auto& [bad, failure] : cases) {
        failures.clear();
        m.player->loadSource(bad, 30.0);
        m.player->play();
        EXPECT_TRUE(m.player->isPlaying()) << bad;
        ASSERT_TRUE(async::runEventLoopUntil([&] { return !failures.empty(); }, std::chrono::seconds(2)))
            << bad;
        EXPECT_EQ(failureOf(failures.front()), failure) << bad;
        EXPECT_FALSE(m.player->isPlaying()) << bad;
        ManualPlayer::pump(20);
        EXPECT_EQ(failures.size(), 1u) << bad;
        if (auto* output = m.output()) {
            for (float sample : output->render(2048)) ASSERT_EQ(sample, 0.0f) << bad;
        }
    }

    const auto good = m.song("good.wav", Song::make(44100));
    m.player->loadSource(good, 1.0);
    for (const auto& [bad, failure] : cases) {
        if (bad == missing) continue;  // a song that cannot be found primes nothing
        Track track;
        track.fallbackPath = bad.string();
        track.duration = 30;
        m.player->prime(track, std::nullopt);
        // Opened ahead, the file is known to fail by the time another player of it has failed.
        audio::FilePlayer witness(bad, [] { return std::unique_ptr<audio::OutputBackend>(); });
        ASSERT_TRUE(async::runEventLoopUntil(
            [&] { return witness.openError() || (witness.isOpen() && witness.duration() == 0); },
            std::chrono::seconds(5)));
        ManualPlayer::pump(10);
        try {
            m.player->loadSource(bad, 30.0);
            ADD_FAILURE() << bad << " was loaded";
        } catch (...) {
            EXPECT_EQ(failureOf(std::current_exception()), failure) << bad;
        }
    }
    EXPECT_NEAR(m.player->duration(), 1.0, 1e-3);
    ASSERT_NE(m.player->directPlayer(), nullptr);
    EXPECT_EQ(m.player->directPlayer()->url(), good);
    m.player->play();
    EXPECT_TRUE(m.player->isPlaying());
    EXPECT_TRUE(m.errors.empty());
}

TEST(DirectPath, ReloadingTheSameFileKeepsItsPlayerAndPrimedPlayersAreTaken) {
    DirectPlayer m;
    const auto a = m.song("a.wav", Song::make(44100));
    const auto b = m.song("b.wav", Song::make(22050));
    m.player->loadSource(a);
    auto* first = m.player->directPlayer();
    m.player->loadSource(a);
    EXPECT_EQ(m.player->directPlayer(), first);

    Track track;
    track.fallbackPath = b.string();
    track.duration = 0.5;
    m.player->prime(track, std::nullopt);
    m.player->loadSource(b);
    EXPECT_NE(m.player->directPlayer(), first);
    EXPECT_NEAR(m.player->duration(), 0.5, 1e-3);

    // A song that cannot be found primes nothing and reports nothing.
    Track gone;
    gone.fallbackPath = (m.root() / "gone.wav").string();
    m.player->prime(gone, std::nullopt);
    EXPECT_TRUE(m.errors.empty());
}

TEST(DirectPath, SelectingThePlayingSongOpensNoSecondPlayer) {
    int opened = 0;
    DirectPlayer m;
    m.player = std::make_unique<AudioPlayer>(PlaybackOutputs{testing::manualOutput, [&opened] {
                                                                 ++opened;
                                                                 return testing::manualOutput();
                                                             }});
    const auto a = m.song("a.wav", Song::make(44100));
    const auto b = m.song("b.wav", Song::make(44100));
    Track playing;
    playing.fallbackPath = a.string();
    playing.duration = 1;
    Track other;
    other.fallbackPath = b.string();
    other.duration = 1;

    m.player->loadSource(a, 1.0);
    m.player->play();
    ManualPlayer::pump(100);
    auto* direct = m.player->directPlayer();
    const int afterPlay = opened;
    m.player->prime(playing, std::nullopt);
    ManualPlayer::pump(100);
    EXPECT_EQ(opened, afterPlay);
    // Another song is opened ahead, and let go again once the playing one is selected.
    m.player->prime(other, std::nullopt);
    ManualPlayer::pump(100);
    EXPECT_EQ(opened, afterPlay + 1);
    m.player->prime(playing, std::nullopt);
    m.player->loadSource(b, 1.0);
    m.player->play();
    ManualPlayer::pump(100);
    EXPECT_EQ(opened, afterPlay + 2);
    EXPECT_NE(m.player->directPlayer(), direct);
}

TEST(DirectPath, OutputUidOfTheFilePlayerFollowsSelectOutput) {
    DirectPlayer m;
    m.player->loadSource(m.song("a.wav", Song::make(44100)));
    m.player->selectOutput(0, std::string("speakers"));
    EXPECT_EQ(m.player->directPlayer()->currentDevice(), std::optional<std::string>("speakers"));
    m.player->selectOutput(0, std::nullopt);
    EXPECT_EQ(m.player->directPlayer()->currentDevice(), std::nullopt);
    // A device id on the direct path waits for the engine's next use: no transport change now.
    const int released = m.releases;
    m.player->selectOutput(7, std::string("usb"));
    ManualPlayer::pump(10);
    EXPECT_EQ(m.releases, released);
}

TEST(Tempo, RecordsManualTempoAndTaps) {
    ManualPlayer m;
    auto record = testing::writeRecord(m.root(), "a", Song::make(44100 * 4));
    record.bpm = 98;
    record.beatAnchor = 0.25;
    record.tempoFromTag = false;
    m.player->load(record);
    EXPECT_EQ(m.player->bpm(), 98);
    EXPECT_TRUE(m.player->tempoKnown());
    EXPECT_TRUE(m.player->tempoEstimated());
    EXPECT_EQ(m.player->beatAnchor(), 0.25);

    auto tagged = testing::writeRecord(m.root(), "b", Song::make(4410));
    tagged.bpm = 128;
    m.player->load(tagged);
    EXPECT_TRUE(m.player->tempoEstimated()) << "no tag flag at all counts as not from a tag";
    tagged.tempoFromTag = true;
    tagged.key = "c";
    m.player->load(tagged);
    EXPECT_FALSE(m.player->tempoEstimated());

    const struct { double typed, expected; } cases[] = {{300, 240}, {10, 40}, {133.5, 133.5}};
    for (const auto& c : cases) {
        m.player->setBPM(c.typed);
        EXPECT_EQ(m.player->bpm(), c.expected);
    }
    m.player->setBPM(std::nan(""));
    EXPECT_EQ(m.player->bpm(), 133.5);
    EXPECT_TRUE(m.player->tempoKnown());
    EXPECT_FALSE(m.player->tempoEstimated());

    // While paused the position stands still: taps never give a tempo.
    for (int i = 0; i < 4; ++i) m.player->tapTempo();
    EXPECT_EQ(m.player->bpm(), 133.5);

    // Loading a song again forgets the manual tempo.
    m.player->load(record);
    EXPECT_EQ(m.player->bpm(), 98);
}

TEST(Tempo, TapsWhilePlayingFollowSongTime) {
    ManualPlayer m;
    m.player->load(testing::writeRecord(m.root(), "a", Song::make(44100 * 4)));
    m.player->play();
    const std::int64_t lead = audio::hostTicks(0.003);
    m.renderEngine(static_cast<std::size_t>(lead) + 22050, 441);
    double lastTap = 0;
    for (int i = 0; i < 3; ++i) {
        lastTap = m.player->currentPosition();
        m.player->tapTempo();
        m.renderEngine(22050, 441);
    }
    EXPECT_NEAR(m.player->bpm(), 120, 3);  // taps land on 10 ms render cycles
    EXPECT_TRUE(m.player->tempoKnown());
    // The anchor is the song time of the last tap; the start waited for the first read-ahead,
    // so that lies a few render cycles short of the 1.5 s rendered since the request.
    EXPECT_NEAR(m.player->beatAnchor(), lastTap, 1e-9);
    EXPECT_NEAR(m.player->beatAnchor(), 1.5, 0.1);
}

}  // namespace
}  // namespace quorvel
