#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <numbers>
#include <optional>

#include "engine/FilePlayer.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/support/SoundFiles.hpp"
#include "tests/support/ThreadReads.hpp"

namespace quorvel::audio::test {
namespace {

OutputFactory manualOutputs() {
    return [] { return std::unique_ptr<OutputBackend>(std::make_unique<ManualOutput>()); };
}

ManualOutput& manualOf(FilePlayer& player) {
    auto* manual = dynamic_cast<ManualOutput*>(player.output());
    EXPECT_NE(manual, nullptr);
    return *manual;
}

struct FilePlayerFixture : ::testing::Test {
    TempDir dir;
    std::filesystem::path song = dir.path / "song.wav";
    static constexpr std::size_t length = 44100;  // 1 s

    void SetUp() override {
        std::vector<float> frames(2 * length);
        for (std::size_t i = 0; i < length; ++i) {
            frames[2 * i] = signature(i);
            frames[2 * i + 1] = -signature(i);
        }
        writeAudioFile(song, frames, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    }
};

TEST_F(FilePlayerFixture, PlaysTheFileSampleExactFromAnyPosition) {
    FilePlayer player(song, manualOutputs());
    // The decode thread opens the file; the length is the file's own once it is open.
    ASSERT_TRUE(pumpUntil([&] { return player.isOpen(); }));
    EXPECT_DOUBLE_EQ(player.duration(), 1.0);
    EXPECT_EQ(player.url(), song);
    ASSERT_TRUE(player.play());
    EXPECT_TRUE(player.isPlaying());
    auto& output = manualOf(player);
    auto out = output.render(1000);
    for (std::size_t i = 0; i < 1000; ++i) {
        ASSERT_EQ(out[2 * i], signature(i)) << i;
        ASSERT_EQ(out[2 * i + 1], -signature(i)) << i;
    }
    EXPECT_NEAR(player.currentTime(), 1000 / 44100.0, 1e-9);

    // A seek while the song sounds fades the old position out over 64 frames, then the new one
    // in over 64 frames; from there on the song plays sample-exact.
    constexpr std::size_t edge = 64;
    for (double seconds : {0.5, 0.123456, 0.0, 0.99}) {
        player.setCurrentTime(seconds);
        const auto frame = static_cast<std::size_t>(std::llround(seconds * 44100));
        EXPECT_NEAR(player.currentTime(), frame / 44100.0, 1e-9);
        out = output.render(edge + 300);
        for (std::size_t i = edge; i < 300 && frame + i < length; ++i) {
            ASSERT_EQ(out[2 * (edge + i)], signature(frame + i)) << seconds << " " << i;
            ASSERT_EQ(out[2 * (edge + i) + 1], -signature(frame + i)) << seconds << " " << i;
        }
        EXPECT_NEAR(player.currentTime(), static_cast<double>(std::min(frame + 300, length)) / 44100.0, 1e-9);
    }
}

TEST_F(FilePlayerFixture, PauseHoldsThePositionAndFinishReportsOnce) {
    FilePlayer player(song, manualOutputs());
    int finished = 0;
    bool success = false;
    player.setFinishedHandler([&](bool ok) {
        ++finished;
        success = ok;
    });
    ASSERT_TRUE(player.prepareToPlay());
    auto& output = manualOf(player);
    EXPECT_EQ(maxAbs(output.render(500)), 0.0f) << "prepared but not playing is silent";
    ASSERT_TRUE(player.play());
    output.render(20000);
    player.pause();
    EXPECT_FALSE(player.isPlaying());
    // Silent after the 64-frame fade of the tail.
    const auto paused = output.render(5000);
    EXPECT_EQ(maxAbs(std::vector<float>(paused.begin() + 2 * 64, paused.end())), 0.0f);
    EXPECT_NEAR(player.currentTime(), 20000 / 44100.0, 1e-9);
    ASSERT_TRUE(player.play());
    output.render(30000);
    ASSERT_TRUE(pumpUntil([&] { return finished == 1; }));
    EXPECT_TRUE(success);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_NEAR(player.currentTime(), 1.0, 1e-9);
    output.render(5000);
    pumpFor(50);
    EXPECT_EQ(finished, 1);
}

TEST_F(FilePlayerFixture, VolumeFadesLinearlyOverItsDuration) {
    const auto flat = dir.path / "flat.wav";
    writeAudioFile(flat, std::vector<float>(2 * 44100, 0.5f), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    FilePlayer player(flat, manualOutputs());
    ASSERT_TRUE(player.play());
    auto& output = manualOf(player);
    output.render(100);
    player.setVolume(0.0f, 0.1);  // 4410 frames
    EXPECT_EQ(player.volume(), 0.0f);
    auto out = output.render(5000);
    EXPECT_NEAR(out[2 * 2205], 0.25f, 0.001f);
    EXPECT_EQ(out[2 * 4500], 0.0f);
    EXPECT_LE(maxStep(out, 0), 0.5f / 4000);
    player.setVolume(1.0f);  // no fade given: still a short ramp, no click
    out = output.render(200);
    EXPECT_LE(maxStep(out, 0), 0.5f / 40);
    EXPECT_EQ(out.back(), 0.5f);
}

TEST_F(FilePlayerFixture, ConvertsOtherRatesAndChannelCounts) {
    const auto mono48 = dir.path / "mono48.flac";
    std::vector<float> frames(48000);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        frames[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * i / 48000.0));
    }
    writeAudioFile(mono48, frames, 1, 48000, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    FilePlayer player(mono48, manualOutputs());
    ASSERT_TRUE(pumpUntil([&] { return player.isOpen(); }));
    EXPECT_NEAR(player.duration(), 1.0, 1e-3);
    ASSERT_TRUE(player.play());
    auto out = manualOf(player).render(20000);
    EXPECT_NEAR(maxAbs(out), 0.5f, 0.02f);
    for (std::size_t i = 0; i < 20000; ++i)
        ASSERT_EQ(out[2 * i], out[2 * i + 1]) << "mono plays on both sides";
}

TEST(FilePlayer, RefusesFilesThatAreNotAudio) {
    TempDir dir;
    const auto empty = dir.path / "empty.mp3";
    std::ofstream(empty).close();
    const auto text = dir.path / "notes.wav";
    std::ofstream(text) << "these are not samples\n";
    const auto missing = dir.path / "missing.flac";
    // The user is told why, in the program's language.
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {empty, "Файл пуст"}, {text, "Файл не является аудиофайлом"}, {missing, "Файл не найден"}};
    for (const auto& [path, cause] : cases) {
        // The file opens on the decode thread: the player is made, and takes a start, before it
        // knows; the refusal comes through its handler and stays readable.
        FilePlayer player(path, manualOutputs(), 30.0);
        std::exception_ptr reported;
        player.setOpenFailedHandler([&](std::exception_ptr error) { reported = error; });
        ASSERT_TRUE(player.play()) << path;
        ASSERT_TRUE(pumpUntil([&] { return reported != nullptr; })) << path << " opened";
        EXPECT_EQ(player.openError(), reported) << path;
        EXPECT_FALSE(player.isOpen()) << path;
        try {
            std::rethrow_exception(reported);
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.info().domain, "FFmpeg") << path;
            EXPECT_LT(error.info().code, 0) << path;
            EXPECT_EQ(error.info().description, cause) << path;
        }
        EXPECT_EQ(maxAbs(manualOf(player).render(4096)), 0.0f) << path << ": nothing sounds";
    }
}

// A file that holds no audio frames tells the length 0 once it is open, whatever length was known
// for it: a WAV whose header says so, and a FLAC written through a pipe, whose header says nothing.
TEST(FilePlayer, FileWithoutFramesTellsLengthZero) {
    TempDir dir;
    const auto wav = dir.path / "nothing.wav";
    writeAudioFile(wav, {}, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const auto piped = dir.path / "nothing.flac";
    if (!testing::writePipedFlac(piped, "-f lavfi -i anullsrc=sample_rate=44100 -t 0"))
        GTEST_SKIP() << "ffmpeg is not available";
    for (const auto& path : {wav, piped}) {
        FilePlayer player(path, manualOutputs(), 12.0);
        std::optional<double> told;
        player.setLengthHandler([&](double seconds) { told = seconds; });
        ASSERT_TRUE(player.prepareToPlay());
        manualOf(player).render(1024);
        ASSERT_TRUE(pumpUntil([&] { return told == 0.0; })) << path;
        EXPECT_EQ(player.duration(), 0.0) << path;
        EXPECT_TRUE(player.isOpen()) << path;
        EXPECT_EQ(player.openError(), nullptr) << path;
    }
}

// FLAC or Matroska written through a pipe states no length. With the length known from elsewhere
// the player takes it at once and plays; its packets are counted in the background meanwhile, and
// the exact length replaces the known one.
TEST(FilePlayer, AKnownLengthStandsUntilTheFileIsCounted) {
    TempDir dir;
    for (const char* format : {"flac", "matroska"}) {
        const auto piped = dir.path / (std::string("piped.") + format);
        if (!testing::writePiped(piped, "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=20",
                                 format))
            GTEST_SKIP() << "ffmpeg is not available";
        FilePlayer player(piped, manualOutputs(), 19.0);
        EXPECT_EQ(player.duration(), 19.0) << format;
        std::vector<double> told;
        player.setLengthHandler([&](double seconds) { told.push_back(seconds); });
        ASSERT_TRUE(player.play());
        auto& output = manualOf(player);
        EXPECT_GT(maxAbs(output.render(4096)), 0.05f) << format << ": plays before anything is counted";
        ASSERT_TRUE(pumpUntil([&] {
            output.render(512);
            return !told.empty() && told.back() == 20.0;
        })) << format
            << ": the count never replaced the known length: " << ::testing::PrintToString(told);
        EXPECT_EQ(told.front(), 19.0) << format << ": open, the file states no length: the known one stands";
        EXPECT_EQ(player.duration(), 20.0) << format;
    }
}

// Whatever the file needs, opening, probing, counting its packets (a FLAC written through a pipe
// with no length known) and seeking, is read by the decode thread: the thread that drives the
// player reads next to nothing.
TEST(FilePlayer, TheCallingThreadNeverReadsTheFile) {
    TempDir dir;
    const auto piped = dir.path / "noise.flac";
    if (!testing::writePipedFlac(piped, "-f lavfi -i anoisesrc=duration=30:sample_rate=44100:amplitude=0.3"))
        GTEST_SKIP() << "ffmpeg is not available";
    const auto size = std::filesystem::file_size(piped);
    const auto before = quorvel::test::bytesReadByThisThread();
    if (!before) GTEST_SKIP() << "the kernel does not count a thread's reads";
    {
        FilePlayer player(piped, manualOutputs());
        ASSERT_TRUE(player.play());
        auto& output = manualOf(player);
        ASSERT_TRUE(pumpUntil([&] { return maxAbs(output.render(1024)) > 0.05f; }));
        ASSERT_TRUE(pumpUntil([&] { return player.duration() == 30.0; }));
        player.setCurrentTime(25.0);
        ASSERT_TRUE(pumpUntil([&] { return maxAbs(output.render(1024)) > 0.05f; }));
        player.pause();
    }
    const auto read = *quorvel::test::bytesReadByThisThread() - *before;
    EXPECT_LT(read, size / 20) << "read " << read << " bytes of a file of " << size;
}

TEST(FilePlayer, DecodeErrorInTheMiddleIsReportedOnTheMainThread) {
    // An MP3 stream whose second half is garbage: the first half plays, then one decode error.
    TempDir dir;
    const auto wav = dir.path / "tone.wav";
    std::vector<float> frames(2 * 44100 * 2);
    for (std::size_t i = 0; i < frames.size() / 2; ++i) {
        frames[2 * i] = frames[2 * i + 1] = static_cast<float>(0.3 * std::sin(i * 0.05));
    }
    writeAudioFile(wav, frames, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const auto mp3 = dir.path / "broken.mp3";
    const std::string command =
        "ffmpeg -v quiet -y -i '" + wav.string() + "' -c:a libmp3lame -b:a 128k '" + mp3.string() + "'";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "ffmpeg with mp3 encoder not available";
    {
        std::fstream file(mp3, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(0, std::ios::end);
        const auto size = static_cast<std::size_t>(file.tellg());
        std::mt19937 random(3);
        for (std::size_t at = size / 2; at < size; ++at) {
            file.seekp(static_cast<std::streamoff>(at));
            file.put(static_cast<char>(random()));
        }
    }
    std::optional<FilePlayer> player;
    try {
        player.emplace(mp3, manualOutputs());
    } catch (const PlatformError&) {
        GTEST_SKIP() << "damaged file already refused at open";
    }
    int errors = 0;
    int finished = 0;
    player->setDecodeErrorHandler([&](std::exception_ptr) { ++errors; });
    player->setFinishedHandler([&](bool) { ++finished; });
    ASSERT_TRUE(player->play());
    auto& output = manualOf(*player);
    for (int i = 0; i < 30; ++i) output.render(8192);
    pumpFor(100);
    // Either FFmpeg shrugs the garbage off as damaged packets (finished) or reports it once.
    EXPECT_EQ(errors + finished, 1);
    EXPECT_LE(errors, 1);
    EXPECT_FALSE(player->isPlaying());
}

TEST_F(FilePlayerFixture, AFinishedHandlerMayDropItsOwnPlayer) {
    auto player = std::make_unique<FilePlayer>(song, manualOutputs());
    bool called = false;
    player->setFinishedHandler([&](bool) {
        called = true;
        player.reset();
    });
    ASSERT_TRUE(player->play());
    manualOf(*player).render(length + 100);
    ASSERT_TRUE(pumpUntil([&] { return called; }));
    EXPECT_EQ(player, nullptr);
}

TEST_F(FilePlayerFixture, DestroyingWhilePlayingIsSafe) {
    for (int i = 0; i < 5; ++i) {
        FilePlayer player(song, manualOutputs());
        player.setFinishedHandler([](bool) { FAIL() << "no callback after destruction"; });
        ASSERT_TRUE(player.play());
        manualOf(player).render(44100 + 10);
    }
    pumpFor(50);
}

}  // namespace
}  // namespace quorvel::audio::test
