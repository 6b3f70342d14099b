// Whether the current song's instrumental keeps pace with the song: a step that lasts longer than
// the piece it makes is said while it runs, and a step that keeps pace takes it back.
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "tests/preparation/queue/QueueFixture.hpp"

namespace quorvel {
namespace {

using testing::QueueEvent;
using Kind = QueueEvent::Kind;

class AnalysisQueuePace : public testing::QueueTest {};

TEST_F(AnalysisQueuePace, AStepSlowerThanItsPieceIsSaidWhileItRunsAndAFastOneTakesItBack) {
    StemWorker& worker = testing::workerFor(testing::passThroughModel());
    AnalysisQueue& q = makeQueue(worker);
    // Three pieces: 7.5 s, 7.5 s and 5 s.
    const Track track = song("slow", 20);
    // The model is held on its worker until the first step has lasted longer than its piece.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    worker.prepare([](const std::string&) {});
    auto held = worker.executor().submit([released] { released.wait(); });
    std::vector<bool> seen;
    QObject::connect(&q, &AnalysisQueue::separationBehindChanged,
                     [&] { seen.push_back(q.separationBehind()); });

    q.setCurrent(track);
    EXPECT_FALSE(q.separationBehind());
    ASSERT_TRUE(waitFor([&] { return isPrepared(track.id); }));
    EXPECT_FALSE(q.separationBehind()) << "not before the step has outlasted its piece";
    ASSERT_TRUE(waitFor([&] { return q.separationBehind(); }, std::chrono::seconds(30)));
    EXPECT_EQ(count(Kind::chunk, track.id), 0) << "said while the step still runs";

    release.set_value();
    held.get();
    ASSERT_TRUE(waitFor([&] { return isFinished(track.id); }));
    // The second step kept pace and took it back; the finished instrumental keeps nothing back.
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    EXPECT_FALSE(q.separationBehind());
}

TEST_F(AnalysisQueuePace, ANewSongStartsKeepingPace) {
    StemWorker& worker = testing::workerFor(testing::passThroughModel());
    AnalysisQueue& q = makeQueue(worker);
    const Track first = song("first", 20);
    const Track second = song("second", 2);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    worker.prepare([](const std::string&) {});
    auto held = worker.executor().submit([released] { released.wait(); });

    q.setCurrent(first);
    ASSERT_TRUE(waitFor([&] { return q.separationBehind(); }, std::chrono::seconds(30)));
    q.setCurrent(second);
    EXPECT_FALSE(q.separationBehind());
    release.set_value();
    held.get();
    ASSERT_TRUE(waitFor([&] { return isFinished(second.id); }));
    EXPECT_FALSE(q.separationBehind()) << "the old song's slow step says nothing of the new one";
}

// The player judges from this whether the instrumental will run short before it is switched on.
TEST_F(AnalysisQueuePace, TheNextPieceIsExpectedAtThePaceOfThePreviousStep) {
    StemWorker& worker = testing::workerFor(testing::passThroughModel());
    AnalysisQueue& q = makeQueue(worker);
    const Track track = song("paced", 20);
    worker.prepare([](const std::string&) {});
    // The first step is held for a second; the second one until the test lets it go.
    std::promise<void> releaseFirst, releaseSecond;
    std::shared_future<void> first = releaseFirst.get_future().share();
    std::shared_future<void> second = releaseSecond.get_future().share();
    auto heldFirst = worker.executor().submit([first] { first.wait(); });
    std::future<void> heldSecond;
    q.onChunk = [&, recorded = q.onChunk](const QUuid& id, const PreparedTrack& record,
                                          const std::vector<StemChunk>& chunks) {
        recorded(id, record, chunks);
        if (chunks.size() == 1) heldSecond = worker.executor().submit([second] { second.wait(); });
    };

    q.setCurrent(track);
    ASSERT_TRUE(waitFor([&] { return isPrepared(track.id); }));
    EXPECT_FALSE(q.nextPieceIn()) << "no pace is known before the first piece";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    releaseFirst.set_value();
    heldFirst.get();
    ASSERT_TRUE(waitFor([&] { return count(Kind::chunk, track.id) == 1 && q.nextPieceIn(); }));
    const double expected = *q.nextPieceIn();
    EXPECT_GT(expected, 0.9) << "the second piece is expected about a first step's time later";
    // The worker's next pass begins the second step; it waits on the held model.
    waitFor([] { return false; }, std::chrono::milliseconds(400));
    ASSERT_TRUE(q.nextPieceIn());
    EXPECT_LT(*q.nextPieceIn(), expected - 0.25) << "the wait shrinks while the step runs";

    releaseSecond.set_value();
    ASSERT_TRUE(waitFor([&] { return isFinished(track.id); }));
    heldSecond.get();
    EXPECT_FALSE(q.nextPieceIn()) << "nothing is awaited once the instrumental is complete";
}

}  // namespace
}  // namespace quorvel
