#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <future>

#include "core/AudioEnvelope.hpp"
#include "platform/errors/AudioDiagnostics.hpp"
#include "platform/errors/Error.hpp"
#include "platform/media/AudioFile.hpp"
#include "preparation/separation/ProgressiveStemSession.hpp"
#include "songcache/pcm/CacheAudio.hpp"
#include "songcache/pcm/PCMCacheWriter.hpp"
#include "songcache/pcm/StemPCMReader.hpp"
#include "songcache/records/AnalysisCache.hpp"
#include "tests/preparation/separation/TestHelpers.hpp"
#include "tests/support/TestModels.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t keep = 330750;
constexpr std::int64_t overlap = 22050;
using testing::ignoreStatus;

// Song samples on a coarse grid, so that adding the position model's ramp (multiples of 2^-20
// below 0.5) is exact.
float songLeft(std::int64_t f) { return static_cast<float>(f % 64 - 32) / 64.0f; }
float songRight(std::int64_t f) { return static_cast<float>((f * 7) % 64 - 32) / 64.0f; }

// The position model's instrumental for song frame f in the step that starts at `start`.
float stepValue(float song, std::int64_t f, std::int64_t start) {
    return (song + static_cast<float>(f - start + 44100) * (1.0f / 1048576.0f)) + 0.0f;
}

// What the finished instrumental holds at song frame f of a song of `total` frames, made in
// `steps` steps.
std::pair<float, float> expectedAt(std::int64_t f, std::int64_t total, std::int64_t steps) {
    const std::int64_t step = std::min(f / keep, steps - 1);
    const std::int64_t start = step * keep;
    float left = stepValue(songLeft(f), f, start);
    float right = stepValue(songRight(f), f, start);
    if (step > 0 && f < start + overlap) {
        const float w = static_cast<float>(f - start + 1) / static_cast<float>(overlap + 1);
        left = w * left + (1.0f - w) * stepValue(songLeft(f), f, start - keep);
        right = w * right + (1.0f - w) * stepValue(songRight(f), f, start - keep);
    }
    const float gain = AudioEnvelope::edgeGain(f, total, 220);
    if (gain < 1.0f) {
        left *= gain;
        right *= gain;
    }
    return {left, right};
}

using testing::entries;
using testing::failureOf;

// The next step's error as the user's status text shows it.
std::string errorOf(ProgressiveStemSession& session) {
    try {
        session.stepInBackground().get();
    } catch (const std::exception& error) {
        return AudioDiagnostics::describe(error, "S");
    }
    return "no error";
}

class SessionTest : public ::testing::Test {
protected:
    // A prepared song of `frames` frames: its decoded copy and its record's key folder.
    PreparedTrack prepareSong(std::int64_t frames) {
        const auto folder = testing::freshFolder("song");
        StereoPCM song;
        for (std::int64_t f = 0; f < frames; ++f) {
            song.left.push_back(songLeft(f));
            song.right.push_back(songRight(f));
        }
        PCMCacheWriter writer(folder / "original.caf");
        writer.write(CacheAudio::buffer(song));
        writer.close();

        PreparedTrack record;
        record.key = folder.filename().string();
        record.frames = frames;
        record.audioPath = folder.string();
        fs::create_directories(record.folder());
        return record;
    }

    static StemWorker& positionWorker() {
        static StemWorker worker(testing::makePackage(testing::positionModel()).packaged, {.threads = 2});
        return worker;
    }
};

TEST_F(SessionTest, MillionFrameSongInThreeSteps) {
    constexpr std::int64_t total = 1000000;
    const auto record = prepareSong(total);
    const fs::path folder = record.audioFolder();
    auto session = ProgressiveStemSession::make(record, positionWorker());
    EXPECT_FALSE(fs::exists(session->stage()));  // creating the session touches no file
    EXPECT_EQ(session->stage().parent_path(), folder);
    EXPECT_EQ(session->stage().filename().string().substr(0, 6), "stems-");
    EXPECT_EQ(session->stage().filename().string().size(), 6u + 36u);

    // The queue drives the steps from main-thread tasks.
    std::vector<StemStep> steps;
    std::exception_ptr failure;
    async::spawn(nullptr, [&]() -> async::Task<void> {
        try {
            for (int i = 0; i < 3; ++i) steps.push_back(co_await session->step());
        } catch (...) {
            failure = std::current_exception();
        }
    });
    ASSERT_TRUE(
        async::runEventLoopUntil([&] { return steps.size() == 3 || failure; }, std::chrono::seconds(120)));
    ASSERT_FALSE(failure) << errorInfo(failure).domain << " " << errorInfo(failure).description;

    const std::vector<StemChunk> expected = {{0, 330750, folder / "chunks" / "0.caf"},
                                             {330750, 330750, folder / "chunks" / "330750.caf"},
                                             {661500, 338500, folder / "chunks" / "661500.caf"}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(steps[i].chunk, expected[i]);
        EXPECT_EQ(media::AudioFile(expected[i].url).length(), expected[i].frames);
        EXPECT_EQ(steps[i].ready.has_value(), i == 2);
    }
    ASSERT_TRUE(steps[2].ready);
    EXPECT_TRUE(steps[2].ready->stemsReady);
    EXPECT_EQ(steps[2].ready->key, record.key);
    // The saved record never says the instrumental is ready.
    EXPECT_TRUE(fs::exists(record.folder() / "analysis.json"));
    EXPECT_FALSE(PreparedTrack::loadReusable(record.key).value_or(PreparedTrack{}).stemsReady);

    // Every piece and the finished file hold the same instrumental, frame for frame.
    StemPCMReader finished(folder / "music.caf");
    ASSERT_EQ(finished.totalFrames(), total);
    const auto music = finished.read(0, total);
    for (const auto& chunk : expected) {
        StemPCMReader piece(chunk.url);
        const auto samples = piece.read(0, chunk.frames);
        for (std::int64_t i = 0; i < chunk.frames; ++i) {
            ASSERT_EQ(samples.left[i], music.left[chunk.start + i]) << chunk.start + i;
            ASSERT_EQ(samples.right[i], music.right[chunk.start + i]) << chunk.start + i;
        }
    }
    std::int64_t blended = 0;
    for (std::int64_t f = 0; f < total; ++f) {
        const auto [left, right] = expectedAt(f, total, 3);
        const bool inBlend = f >= keep && f < 3 * keep && f % keep < overlap;
        blended += inBlend ? 1 : 0;
        if (inBlend) {
            ASSERT_NEAR(music.left[f], left, 1e-6) << f;
            ASSERT_NEAR(music.right[f], right, 1e-6) << f;
        } else {
            ASSERT_EQ(music.left[f], left) << f;
            ASSERT_EQ(music.right[f], right) << f;
        }
    }
    EXPECT_EQ(blended, 2 * overlap);
    // The edges are softened: silent first and last frames, full gain from frame 220 on.
    EXPECT_EQ(music.left[0], 0.0f);
    EXPECT_EQ(music.left[total - 1], 0.0f);
    EXPECT_EQ(music.left[110], stepValue(songLeft(110), 110, 0) * 0.5f);
    EXPECT_EQ(music.left[220], stepValue(songLeft(220), 220, 0));
    // The blend really mixes two different windows (the ramp differs by 330,750 · 2^-20).
    EXPECT_GT(std::fabs(music.left[keep + 100] - stepValue(songLeft(keep + 100), keep + 100, keep)), 1e-3);

    // A further step fails and changes nothing.
    const auto before = entries(folder);
    EXPECT_EQ(failureOf([&] { session->stepInBackground().get(); }), "Недоступна сессия подготовки вокала.");
    EXPECT_EQ(entries(folder), before);
    EXPECT_TRUE(fs::is_directory(session->stage()));
    EXPECT_TRUE(entries(session->stage()).empty());

    // Releasing the session removes its stage folder only.
    const auto stage = session->stage();
    session.reset();
    EXPECT_FALSE(fs::exists(stage));
    EXPECT_EQ(entries(folder), (std::vector<std::string>{"chunks", "music.caf", "original.caf"}));
    EXPECT_EQ(entries(folder / "chunks"), (std::vector<std::string>{"0.caf", "330750.caf", "661500.caf"}));
}

TEST_F(SessionTest, PieceLengthsAtTheStepBoundaries) {
    struct Case {
        std::int64_t frames;
        std::vector<std::int64_t> pieces;
    };
    const std::vector<Case> cases = {
        {1, {1}}, {352800, {352800}}, {352801, {330750, 22051}}, {683550, {330750, 352800}}};
    for (const auto& item : cases) {
        SCOPED_TRACE(item.frames);
        const auto record = prepareSong(item.frames);
        // An older finished file is replaced.
        std::ofstream(record.audioFolder() / "music.caf") << "old";
        auto session = ProgressiveStemSession::make(record, positionWorker());
        std::int64_t start = 0;
        for (std::size_t i = 0; i < item.pieces.size(); ++i) {
            const auto step = session->stepInBackground().get();
            EXPECT_EQ(step.chunk.start, start);
            EXPECT_EQ(step.chunk.frames, item.pieces[i]);
            EXPECT_EQ(step.chunk.url.filename(), std::to_string(start) + ".caf");
            EXPECT_EQ(step.ready.has_value(), i + 1 == item.pieces.size());
            start += item.pieces[i];
        }
        EXPECT_EQ(media::AudioFile(record.audioFolder() / "music.caf").length(), item.frames);
    }
}

TEST_F(SessionTest, FailedModelRunLeavesNoPieceAndAnInterruptedStageIsRemoved) {
    const auto record = prepareSong(500000);
    StemWorker failing(testing::makePackage(testing::spikeModel(16.0f)).packaged, {.threads = 2});
    auto session = ProgressiveStemSession::make(record, failing);
    EXPECT_EQ(failureOf([&] { session->stepInBackground().get(); }),
              "Модель вернула некорректный звук; сохранено исходное воспроизведение.");
    EXPECT_FALSE(fs::exists(session->previews() / "0.caf"));

    // A session interrupted after one step leaves pieces but no finished file; release removes
    // the partial stage file.
    auto interrupted = ProgressiveStemSession::make(record, positionWorker());
    interrupted->stepInBackground().get();
    const auto stage = interrupted->stage();
    EXPECT_TRUE(fs::exists(stage / "music.caf"));
    interrupted.reset();
    EXPECT_FALSE(fs::exists(stage));
    EXPECT_FALSE(fs::exists(record.audioFolder() / "music.caf"));
    EXPECT_TRUE(fs::exists(record.audioFolder() / "chunks" / "0.caf"));
}

TEST_F(SessionTest, ReleasedDuringAStepIsRemovedWhenTheStepEnds) {
    const auto record = prepareSong(400000);
    auto& worker = positionWorker();
    worker.prepare(ignoreStatus);
    // Hold the worker so that the step is certainly in flight when the session is let go.
    std::promise<void> release;
    auto held = worker.executor().submit([gate = release.get_future().share()] { gate.wait(); });
    auto session = ProgressiveStemSession::make(record, worker);
    auto step = session->stepInBackground();
    const auto stage = session->stage();
    session.reset();
    release.set_value();
    held.get();
    const auto result = step.get();
    EXPECT_EQ(result.chunk.frames, keep);
    EXPECT_TRUE(fs::exists(result.chunk.url));
    EXPECT_FALSE(fs::exists(stage));
}

TEST_F(SessionTest, StepsFromAMainThreadTaskLeaveTheMainThreadFree) {
    const auto record = prepareSong(1000);
    auto& worker = positionWorker();
    worker.prepare(ignoreStatus);
    std::promise<void> release;
    auto held = worker.executor().submit([gate = release.get_future().share()] { gate.wait(); });

    auto session = ProgressiveStemSession::make(record, worker);
    std::optional<StemStep> step;
    async::spawn(nullptr, [&]() -> async::Task<void> { step = co_await session->step(); });
    // The main thread goes on while the model run waits for the worker.
    bool mainThreadRan = false;
    QTimer::singleShot(0, [&] { mainThreadRan = true; });
    ASSERT_TRUE(async::runEventLoopUntil([&] { return mainThreadRan; }));
    EXPECT_FALSE(step.has_value());

    release.set_value();
    held.get();
    ASSERT_TRUE(async::runEventLoopUntil([&] { return step.has_value(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(step->ready.has_value());
}

TEST_F(SessionTest, MissingDecodedCopyFailsAndTheNextStepTriesAgain) {
    auto record = prepareSong(1000);
    fs::rename(record.audioFolder() / "original.caf", record.audioFolder() / "moved.caf");
    auto session = ProgressiveStemSession::make(record, positionWorker());
    EXPECT_THROW(session->stepInBackground().get(), PlatformError);
    fs::rename(record.audioFolder() / "moved.caf", record.audioFolder() / "original.caf");
    const auto step = session->stepInBackground().get();
    EXPECT_EQ(step.chunk.frames, 1000);
    EXPECT_TRUE(step.ready.has_value());
}

// Failed steps run again give the same instrumental, sample for sample, as a session that never
// failed: a piece that cannot be written, and a finished file that cannot be moved into place
// after the growing file already took the last piece.
TEST_F(SessionTest, FailedStepsRunAgainGiveTheUninterruptedInstrumental) {
    constexpr std::int64_t total = 1000000;
    const auto reference = prepareSong(total);
    auto uninterrupted = ProgressiveStemSession::make(reference, positionWorker());
    while (!uninterrupted->stepInBackground().get().ready) {
    }

    const auto record = prepareSong(total);
    const fs::path folder = record.audioFolder();
    auto session = ProgressiveStemSession::make(record, positionWorker());
    EXPECT_EQ(session->stepInBackground().get().chunk.start, 0);

    // A folder where the second piece belongs: its file cannot be created.
    const auto blockedPiece = folder / "chunks" / "330750.caf";
    fs::create_directories(blockedPiece);
    EXPECT_THROW(session->stepInBackground().get(), PlatformError);
    fs::remove(blockedPiece);
    const auto second = session->stepInBackground().get();
    EXPECT_EQ(second.chunk, (StemChunk{330750, 330750, blockedPiece}));
    EXPECT_FALSE(second.ready);

    // A folder with content where the finished file belongs: the last step fails after
    // appending its piece to the growing file.
    fs::create_directories(folder / "music.caf" / "in-the-way");
    EXPECT_EQ(errorOf(*session).rfind("S · Directory not empty: " + (folder / "music.caf").string(), 0), 0u);
    fs::remove_all(folder / "music.caf");
    const auto last = session->stepInBackground().get();
    EXPECT_EQ(last.chunk, (StemChunk{661500, 338500, folder / "chunks" / "661500.caf"}));
    ASSERT_TRUE(last.ready);

    const auto compare = [](const fs::path& expectedFile, const fs::path& actualFile) {
        StemPCMReader expectedReader(expectedFile), actualReader(actualFile);
        ASSERT_EQ(actualReader.totalFrames(), expectedReader.totalFrames()) << actualFile;
        const auto expected = expectedReader.read(0, expectedReader.totalFrames());
        const auto actual = actualReader.read(0, actualReader.totalFrames());
        for (std::size_t i = 0; i < expected.left.size(); ++i) {
            ASSERT_EQ(actual.left[i], expected.left[i]) << actualFile << " frame " << i;
            ASSERT_EQ(actual.right[i], expected.right[i]) << actualFile << " frame " << i;
        }
    };
    compare(reference.audioFolder() / "music.caf", folder / "music.caf");
    for (const char* piece : {"0.caf", "330750.caf", "661500.caf"})
        compare(reference.audioFolder() / "chunks" / piece, folder / "chunks" / piece);
    EXPECT_EQ(entries(folder / "chunks"), (std::vector<std::string>{"0.caf", "330750.caf", "661500.caf"}));
    EXPECT_EQ(failureOf([&] { session->stepInBackground().get(); }), "Недоступна сессия подготовки вокала.");
}

// Folders of the session that cannot be made fail the step with the system's error number, as
// every file error of the program does; once they can be made, the same session goes on.
TEST_F(SessionTest, FoldersThatCannotBeMadeGiveTheirErrorNumber) {
    const auto record = prepareSong(1000);
    const fs::path folder = record.audioFolder();
    auto session = ProgressiveStemSession::make(record, positionWorker());
    // A file where the pieces' folder belongs.
    std::ofstream(folder / "chunks") << "in the way";
    EXPECT_EQ(errorOf(*session), "S · Not a directory: " + (folder / "chunks").string() + " [POSIX, 20]");
    fs::remove(folder / "chunks");
    const auto step = session->stepInBackground().get();
    EXPECT_EQ(step.chunk, (StemChunk{0, 1000, folder / "chunks" / "0.caf"}));
    EXPECT_TRUE(step.ready);
}

TEST_F(SessionTest, ModelThatCannotBeInstalledFailsTheStep) {
    const auto record = prepareSong(1000);
    auto missing = testing::makePackage(testing::midSideModel());
    missing.packaged.locate = [] { return std::optional<fs::path>(); };
    StemWorker worker(missing.packaged, {.threads = 2});
    auto session = ProgressiveStemSession::make(record, worker);
    EXPECT_EQ(failureOf([&] { session->stepInBackground().get(); }),
              "В сборке отсутствует встроенная модель вокала. Пересоберите Quorvel из полного архива.");
    EXPECT_FALSE(fs::exists(session->stage()));
}

}  // namespace
}  // namespace quorvel
