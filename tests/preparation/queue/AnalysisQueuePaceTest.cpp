// Whether the current song's instrumental keeps pace with the song: a step that lasts longer than
// the piece it makes is said while it runs, and a step that keeps pace takes it back.
#include <future>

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

}  // namespace
}  // namespace quorvel
