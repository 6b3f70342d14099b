// Failures: their texts and where they go, retrying the current song, and the one-time cleanup.
#include "platform/errors/Error.hpp"
#include "songcache/records/AnalysisCache.hpp"
#include "tests/preparation/queue/QueueFixture.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::QueueEvent;
using Kind = QueueEvent::Kind;

// Searching backwards from position 0 can match only at the very start, so the rest of the text is
// not scanned.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

class AnalysisQueueFailure : public testing::QueueTest {};

TEST_F(AnalysisQueueFailure, ABackgroundFailureBecomesTheSongsStatusOnly) {
    AnalysisQueue& q = makeQueue();
    Track broken = song("broken", 1);
    // The file exists but cannot be decoded, which makes the analysis fail rather than the lookup
    // of the file.
    testing::writeTextFile(broken.fallbackPath, "not audio at all");
    const Track fine = song("fine", 2);
    q.enqueue({broken, fine});
    // The good song stands behind the broken one, so once it is analysed the failure has already
    // been dealt with and the queue has survived it.
    ASSERT_TRUE(waitFor([&] { return isAnalysed(fine.id); }));

    ASSERT_TRUE(q.status().contains(broken.id));
    EXPECT_TRUE(startsWith(q.status().at(broken.id), "Волна и BPM · ")) << q.status().at(broken.id);
    EXPECT_FALSE(q.records().contains(broken.id));
    EXPECT_EQ(count(Kind::failure, broken.id), 0) << "background failures are not reported";
    EXPECT_EQ(count(Kind::ready, broken.id), 0);
}

TEST_F(AnalysisQueueFailure, AFailedPreparationIsReportedAndRetriedOnRequest) {
    AnalysisQueue& q = makeQueue();
    Track missing = song("missing", 2);
    const fs::path file = missing.fallbackPath;
    // The sound is moved, not deleted, after the track has taken its path: the first attempt finds
    // nothing there, and the retry can be given the same file back.
    fs::rename(file, songs / "elsewhere.wav");
    const Track background = song("background", 2);
    q.enqueue({background});
    q.setCurrent(missing);
    ASSERT_TRUE(waitFor([&] { return count(Kind::failure, missing.id) == 1 && isAnalysed(background.id); }));

    // indexOf gives -1 when there is no such event; the wait above has seen one, so the cast is in
    // range.
    const std::string text = events[static_cast<std::size_t>(indexOf(Kind::failure, missing.id))].text;
    EXPECT_TRUE(startsWith(text, "Подготовка вокала · Файл «missing» недоступен.")) << text;
    EXPECT_EQ(q.status().at(missing.id), text);
    EXPECT_LT(indexOf(Kind::failure, missing.id), indexOf(Kind::ready, background.id))
        << "after the failure the queue goes on with background work";

    fs::rename(songs / "elsewhere.wav", file);
    q.retry();
    // Checked before the event loop runs again, so retry() itself must blank the text. The entry
    // stays in the map with an empty string until the new attempt ends.
    EXPECT_EQ(q.status().at(missing.id), "") << "a retry clears the song's text";
    ASSERT_TRUE(waitFor([&] { return isFinished(missing.id); }));
    EXPECT_EQ(count(Kind::failure, missing.id), 1);
}

TEST_F(AnalysisQueueFailure, RetryActsOnlyAfterAFailure) {
    AnalysisQueue& q = makeQueue();
    q.retry();  // nothing current
    const Track current = song("current", 2);
    q.setCurrent(current);
    ASSERT_TRUE(waitFor([&] { return isFinished(current.id); }));
    q.retry();
    // The condition is never true, so this simply runs the loop for 300 ms, time enough for an
    // unwanted preparation to show itself.
    async::runEventLoopUntil([] { return false; }, std::chrono::milliseconds(300));
    // A song that goes well is reported ready twice, once prepared and once with its stems
    // finished. Another preparation would raise the count.
    EXPECT_EQ(count(Kind::ready, current.id), 2) << "no new preparation";
    EXPECT_FALSE(q.status().contains(current.id));
}

TEST_F(AnalysisQueueFailure, AFailedStepKeepsItsFolderUntilTheNextSongChangeIsReleased) {
    // Every model run fails: an instrumental sample of magnitude 16 is refused.
    static StemWorker& refusing = testing::workerFor(testing::spikeModel(16.0f));
    AnalysisQueue& q = makeQueue(refusing);
    const Track current = song("current", 2);
    q.setCurrent(current);
    // Preparation itself succeeds and the first separation step fails, so the song has both a
    // record with a folder and a failure.
    ASSERT_TRUE(waitFor([&] { return count(Kind::failure, current.id) == 1; }));
    ASSERT_TRUE(isPrepared(current.id));
    EXPECT_TRUE(startsWith(q.status().at(current.id), "Подготовка вокала · ")) << q.status().at(current.id);
    // The path is copied because the retry puts a different folder into the record.
    const fs::path firstFolder = *q.records().at(current.id).audioPath;

    q.retry();
    ASSERT_TRUE(waitFor([&] { return count(Kind::failure, current.id) == 2; }));
    // Neither attempt reaches the finished report, so the two ready events are two preparations.
    EXPECT_EQ(count(Kind::ready, current.id), 2) << "the retry prepared the song from the start";
    const fs::path secondFolder = *q.records().at(current.id).audioPath;
    EXPECT_NE(secondFolder, firstFolder);

    // The player may still read the first folder: a release now does not free it.
    q.setReleasedGeneration(q.generation());
    // The generation reported is still the current one, which is not enough to free a folder of
    // this same song, even one the retry has replaced.
    q.flushRetired(false);
    async::runEventLoopUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(fs::exists(firstFolder / "original.caf"));

    // Clearing the current song raises the generation, so the report that follows is newer than
    // both folders. Reporting before this call would leave them in place, as just shown.
    q.setCurrent(std::nullopt);
    q.setReleasedGeneration(q.generation());
    q.flushRetired(false);
    ASSERT_TRUE(waitFor([&] { return !fs::exists(firstFolder) && !fs::exists(secondFolder); },
                        std::chrono::seconds(10)));
}

TEST_F(AnalysisQueueFailure, AFailedCleanupIsShownAndAnalysisGoesOn) {
    // The cache root cannot be listed: it is a file.
    fs::create_directories(AnalysisCache::root().parent_path());
    testing::writeTextFile(AnalysisCache::root(), "in the way");
    AnalysisQueue& q = makeQueue();
    const Track track = song("track", 1);
    q.enqueue({track});
    // The wait is for a status and not for an analysis, because this song can never get a stored
    // record.
    ASSERT_TRUE(waitFor([&] { return q.status().contains(track.id); }));
    // The cleanup's message is still there after the song has been tried, so the worker neither
    // stopped at the failure nor wiped its text.
    EXPECT_TRUE(startsWith(q.working(), "Очистка старого кэша · ")) << q.working();
    // The record cannot be stored under a file either; the song's own text says so.
    EXPECT_TRUE(startsWith(q.status().at(track.id), "Волна и BPM · ")) << q.status().at(track.id);
}

TEST_F(AnalysisQueueFailure, TheCleanupRemovesLeftoversOncePerQueue) {
    const fs::path key = AnalysisCache::root() / std::string(64, 'a');
    fs::create_directories(key);
    testing::writeTextFile(key / "analysis.json", "{}");
    // This is the leftover audio the cleanup should remove, while the record beside it must
    // survive.
    testing::writeTextFile(key / "music.caf", "old");
    // What a write of the record killed part way in an earlier run left.
    const fs::path interrupted = key / ".analysis.json.0A1B2C3D-4E5F-6789-ABCD-EF0123456789";
    testing::writeTextFile(interrupted, "{\"version\":3,");
    // Dating the file an hour back makes it look like the remains of an earlier run, not a write
    // still in progress.
    fs::last_write_time(interrupted, fs::file_time_type::clock::now() - std::chrono::hours(1));
    AnalysisQueue& q = makeQueue();
    // Even an empty list starts a worker, and with it the cleanup.
    q.enqueue({});
    ASSERT_TRUE(waitFor([&] { return !fs::exists(key / "music.caf"); }, std::chrono::seconds(10)));
    EXPECT_FALSE(fs::exists(interrupted));
    EXPECT_TRUE(fs::exists(key / "analysis.json"));

    // The leftover is put back once the first cleanup is done. If a later worker cleaned again, it
    // would be gone by the time the next song has its record.
    testing::writeTextFile(key / "music.caf", "old again");
    q.enqueue({song("later", 1)});
    ASSERT_TRUE(waitFor([&] { return q.records().size() == 1; }));
    EXPECT_TRUE(fs::exists(key / "music.caf")) << "the cleanup ran in the first worker only";
    EXPECT_EQ(q.working(), "");
}

}  // namespace
}  // namespace quorvel
