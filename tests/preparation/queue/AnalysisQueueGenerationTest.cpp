// Stale results and temporary folders: results of a superseded current song are neither stored
// nor announced, and its folder is deleted only after the player's release report, never while
// a job runs.
#include "platform/async/MainThread.hpp"
#include "tests/preparation/queue/QueueFixture.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::QueueEvent;
using Kind = QueueEvent::Kind;

class AnalysisQueueGeneration : public testing::QueueTest {
protected:
    // The player reports that it let go of every older file.
    void release() {
        queue->setReleasedGeneration(queue->generation());
        queue->flushRetired(false);
    }
};

TEST_F(AnalysisQueueGeneration, SetCurrentRaisesTheGenerationAndForgetsEveryRecordsAudio) {
    AnalysisQueue& q = makeQueue();
    EXPECT_EQ(q.generation(), 0);
    EXPECT_EQ(q.releasedGeneration(), -1);
    q.setCurrent(std::nullopt);
    EXPECT_EQ(q.generation(), 1) << "also when nothing was current";
    EXPECT_FALSE(q.enabled());

    const Track a = song("a", 2);
    q.setCurrent(a);
    ASSERT_TRUE(waitFor([&] { return isFinished(a.id); }));
    ASSERT_TRUE(q.records().at(a.id).audioPath);
    ASSERT_TRUE(q.records().at(a.id).stemsReady);

    q.setCurrent(std::nullopt);
    EXPECT_EQ(q.generation(), 3);
    EXPECT_FALSE(q.enabled());
    EXPECT_FALSE(q.hasCurrentSession());
    const PreparedTrack& forgotten = q.records().at(a.id);
    EXPECT_FALSE(forgotten.audioPath);
    EXPECT_FALSE(forgotten.stemsReady);
}

TEST_F(AnalysisQueueGeneration, APreparationThatFinishesForASupersededSongIsDropped) {
    AnalysisQueue& q = makeQueue();
    const Track first = song("first", 20);
    const Track second = song("second", 2);
    q.setCurrent(first);
    // Its decoding has begun when the second song is made current.
    ASSERT_TRUE(waitFor([&] { return !newPreviewFolders().empty(); }, std::chrono::seconds(30)));
    q.setCurrent(second);
    ASSERT_TRUE(waitFor([&] { return isFinished(second.id); }));
    async::runEventLoopUntil([] { return false; }, std::chrono::milliseconds(300));

    EXPECT_EQ(indexOf(Kind::ready, first.id), -1) << "neither announced";
    EXPECT_EQ(count(Kind::chunk, first.id), 0);
    EXPECT_FALSE(q.records().contains(first.id)) << "nor stored";
    EXPECT_FALSE(q.status().contains(first.id)) << "a cancellation is no failure";
    // Whatever folder it made is retired: one folder (the current song's) is left after a release.
    release();
    ASSERT_TRUE(waitFor([&] { return newPreviewFolders().size() == 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(newPreviewFolders().front(), fs::path(*q.records().at(second.id).audioPath));
}

TEST_F(AnalysisQueueGeneration, ASeparationStepThatFinishesForASupersededSongAddsNoPiece) {
    AnalysisQueue& q = makeQueue();
    const Track first = song("first", 2);
    const Track second = song("second", 2);
    // From inside the report the worker goes straight on to the first step; the change lands
    // while that step runs.
    q.onReady = [&](const QUuid& id, const PreparedTrack& record) {
        events.push_back({Kind::ready, id, record, {}, {}});
        if (id == first.id) async::postToMain(nullptr, [&] { q.setCurrent(second); });
    };
    q.setCurrent(first);
    ASSERT_TRUE(waitFor([&] { return isFinished(second.id); }));
    async::runEventLoopUntil([] { return false; }, std::chrono::milliseconds(300));

    EXPECT_TRUE(isPrepared(first.id));
    EXPECT_EQ(count(Kind::chunk, first.id), 0);
    EXPECT_FALSE(isFinished(first.id));
    EXPECT_FALSE(q.records().at(first.id).audioPath);
    EXPECT_EQ(count(Kind::chunk, second.id), 1);
}

TEST_F(AnalysisQueueGeneration, ASongFolderIsDeletedOnlyAfterTheReleaseReport) {
    AnalysisQueue& q = makeQueue();
    const Track first = song("first", 2);
    const Track second = song("second", 2);
    q.setCurrent(first);
    ASSERT_TRUE(waitFor([&] { return isFinished(first.id); }));
    const fs::path firstFolder = *q.records().at(first.id).audioPath;

    q.setCurrent(second);
    ASSERT_TRUE(waitFor([&] { return isFinished(second.id); }));
    async::runEventLoopUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(fs::exists(firstFolder / "music.caf")) << "no release report yet (released generation -1)";

    release();
    ASSERT_TRUE(waitFor([&] { return !fs::exists(firstFolder); }, std::chrono::seconds(10)));
    EXPECT_TRUE(fs::exists(fs::path(*q.records().at(second.id).audioPath) / "music.caf"))
        << "the current song's folder stays";
}

TEST_F(AnalysisQueueGeneration, AReleaseWhileAJobRunsWaitsForTheJobToEnd) {
    AnalysisQueue& q = makeQueue();
    const Track first = song("first", 2);
    const Track slow = song("slow", 240);
    q.setCurrent(first);
    ASSERT_TRUE(waitFor([&] { return isFinished(first.id); }));
    const fs::path firstFolder = *q.records().at(first.id).audioPath;
    q.setCurrent(std::nullopt);

    q.enqueue({slow});
    fs::path slowCopy;
    ASSERT_TRUE(waitFor(
        [&] {
            for (const fs::path& folder : newPreviewFolders())
                if (folder != firstFolder) slowCopy = folder;
            return !slowCopy.empty();
        },
        std::chrono::seconds(30)))
        << "the background analysis decodes into a folder of its own";
    release();
    // For as long as the analysis job runs, the released folder stays.
    while (fs::exists(slowCopy)) {
        ASSERT_TRUE(fs::exists(firstFolder)) << "deleted while the worker awaited a job";
        async::runEventLoopUntil([] { return false; }, std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(waitFor([&] { return isAnalysed(slow.id); }, std::chrono::seconds(120)));
    ASSERT_TRUE(waitFor([&] { return !fs::exists(firstFolder); }, std::chrono::seconds(10)))
        << "the worker deletes it between its jobs";
}

}  // namespace
}  // namespace quorvel
