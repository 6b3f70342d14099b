// Which work the queue does first: the current song before any background song, a background
// analysis interrupted for it, and nothing of the current song while it may not run.
#include "tests/preparation/queue/QueueFixture.hpp"

namespace quorvel {
namespace {

using testing::QueueEvent;
using Kind = QueueEvent::Kind;

class AnalysisQueueOrder : public testing::QueueTest {};

TEST_F(AnalysisQueueOrder, AnalysesEverySongOnceAndLeavesNoAudioBehind) {
    AnalysisQueue& q = makeQueue();
    const Track a = song("a", 2);
    const Track b = song("b", 2);
    // The same song twice in one call must also count once.
    q.enqueue({a, b, a});
    ASSERT_TRUE(waitFor([&] { return isAnalysed(a.id) && isAnalysed(b.id); }));
    // A song seen before is not queued again, even after it was analysed.
    q.enqueue({a, b});
    // Time for a wrongly repeated analysis to report itself before the events are counted.
    async::runEventLoopUntil([] { return false; }, std::chrono::milliseconds(300));

    EXPECT_EQ(count(Kind::ready, a.id), 1);
    EXPECT_EQ(count(Kind::ready, b.id), 1);
    for (const Track& track : {a, b}) {
        const PreparedTrack& record = q.records().at(track.id);
        EXPECT_FALSE(record.audioPath) << "a background record names no decoded audio";
        EXPECT_FALSE(record.stemsReady);
        // Two seconds at 44100 Hz are 88200 frames.
        EXPECT_EQ(record.frames, 2 * 44100);
        EXPECT_TRUE(std::filesystem::exists(record.folder() / "analysis.json"));
    }
    EXPECT_TRUE(newPreviewFolders().empty()) << "background analysis keeps no decoded copy";
    EXPECT_TRUE(q.status().empty());
    EXPECT_EQ(q.working(), "");
}

TEST_F(AnalysisQueueOrder, CurrentSongIsPreparedAndSeparatedBeforeAnyBackgroundSong) {
    AnalysisQueue& q = makeQueue();
    const Track first = song("first", 2);
    const Track second = song("second", 2);
    const Track current = song("current", 12);
    // The background songs are queued first, so only the queue's own priority can put the current
    // song ahead of them.
    q.enqueue({first, second});
    q.setCurrent(current);
    EXPECT_TRUE(q.enabled()) << "making a song current enables its preparation";
    EXPECT_TRUE(q.hasCurrentSession());
    // Background work comes last, so when both songs are analysed all events of the current song
    // have been recorded.
    ASSERT_TRUE(waitFor([&] { return isAnalysed(first.id) && isAnalysed(second.id); }));

    // The current song is reported ready twice; the filters tell the record made by preparation
    // from the one with finished stems.
    const long preparedAt = indexOf(Kind::ready, current.id, prepared);
    const long finishedAt = indexOf(Kind::ready, current.id, finished);
    ASSERT_EQ(preparedAt, 0) << "the current song's record is the first thing reported";
    ASSERT_GT(finishedAt, preparedAt);
    EXPECT_GT(indexOf(Kind::ready, first.id), finishedAt);
    EXPECT_GT(indexOf(Kind::ready, second.id), finishedAt);

    // 12 s are two pieces; each report carries every piece so far, the new one last.
    ASSERT_EQ(count(Kind::chunk, current.id), 2);
    // The expected events are ready at 0, pieces at 1 and 2, and ready at 3, so the pieces are
    // found right after the first record and right before the second.
    const QueueEvent& firstPiece = events[static_cast<std::size_t>(preparedAt + 1)];
    const QueueEvent& lastPiece = events[static_cast<std::size_t>(finishedAt - 1)];
    ASSERT_EQ(firstPiece.kind, Kind::chunk);
    ASSERT_EQ(lastPiece.kind, Kind::chunk) << "the last step reports its piece before the ready record";
    ASSERT_EQ(firstPiece.chunks.size(), 1u);
    ASSERT_EQ(lastPiece.chunks.size(), 2u);
    EXPECT_EQ(lastPiece.chunks[0], firstPiece.chunks[0]);
    // The first piece is 7.5 s long, and 7.5 * 44100 = 330750. The second takes the remaining 4.5
    // s, 198450 frames, and must end exactly at the end of the song.
    EXPECT_EQ(lastPiece.chunks[1].start, 330750);
    EXPECT_EQ(lastPiece.chunks[1].start + lastPiece.chunks[1].frames, 12 * 44100);
    EXPECT_FALSE(lastPiece.record.stemsReady) << "pieces carry the record as it was when the step began";

    const PreparedTrack& done = q.records().at(current.id);
    EXPECT_TRUE(done.stemsReady);
    // Unlike a background record, the current song's record keeps naming its decoded folder, since
    // the player reads from it.
    ASSERT_TRUE(done.audioPath);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(*done.audioPath) / "original.caf"));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(*done.audioPath) / "music.caf"));
}

TEST_F(AnalysisQueueOrder, MakingASongCurrentInterruptsTheBackgroundAnalysisAndQueuesItFirst) {
    AnalysisQueue& q = makeQueue();
    // Long enough that its analysis is still decoding when the current song arrives.
    const Track slow = song("slow", 240);
    const Track after = song("after", 2);
    const Track current = song("current", 2);
    q.enqueue({slow, after});
    // A preview folder is the sign that decoding has begun. Making the other song current any
    // earlier would only test the order of the queue, not an interruption.
    ASSERT_TRUE(waitFor([&] { return !newPreviewFolders().empty(); }, std::chrono::seconds(30)))
        << "the background analysis starts decoding";
    q.setCurrent(current);
    ASSERT_TRUE(
        waitFor([&] { return isAnalysed(slow.id) && isAnalysed(after.id); }, std::chrono::seconds(120)));

    const long currentAt = indexOf(Kind::ready, current.id, prepared);
    ASSERT_GE(currentAt, 0);
    EXPECT_EQ(currentAt, 0) << "the interrupted analysis did not finish first";
    EXPECT_LT(indexOf(Kind::ready, current.id, finished), indexOf(Kind::ready, slow.id));
    EXPECT_LT(indexOf(Kind::ready, slow.id), indexOf(Kind::ready, after.id))
        << "the interrupted song goes back to the front of the queue";
    // The interrupted run reports nothing; the single event comes from the run that started over.
    EXPECT_EQ(count(Kind::ready, slow.id), 1);
    EXPECT_FALSE(q.status().contains(slow.id)) << "a cancellation is no failure";
}

TEST_F(AnalysisQueueOrder, WhileNotEnabledNothingOfTheCurrentSongRuns) {
    AnalysisQueue& q = makeQueue();
    const Track background = song("background", 2);
    const Track current = song("current", 2);
    q.enqueue({background});
    q.setCurrent(current);
    // This has to follow setCurrent, which switches preparation on by itself; the other way round
    // the song would run.
    q.setEnabled(false);
    ASSERT_TRUE(waitFor([&] { return isAnalysed(background.id); }));
    // The background song is already done, so the worker has nothing else to do in this half
    // second and would take up the current song if it were allowed to.
    async::runEventLoopUntil([] { return false; }, std::chrono::milliseconds(500));

    EXPECT_EQ(indexOf(Kind::ready, current.id), -1);
    EXPECT_EQ(count(Kind::chunk, current.id), 0);
    EXPECT_TRUE(newPreviewFolders().empty()) << "no decoded copy of the current song was made";

    // Enabling starts the ended worker, and the current song is prepared.
    q.setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return isFinished(current.id); }));
    EXPECT_TRUE(isPrepared(current.id));
}

TEST_F(AnalysisQueueOrder, PausingStopsSeparationBetweenStepsAndBackgroundAnalysisGoesOn) {
    AnalysisQueue& q = makeQueue();
    const Track current = song("current", 30);  // four pieces
    const Track background = song("background", 2);
    q.setCurrent(current);
    // Pausing after the first piece leaves the session half done, with pieces still to make when
    // it is enabled again.
    ASSERT_TRUE(waitFor([&] { return count(Kind::chunk, current.id) >= 1; }));
    q.setEnabled(false);
    q.enqueue({background});
    ASSERT_TRUE(waitFor([&] { return isAnalysed(background.id); }));
    // Counted only after the background song is analysed, by which time a step that was running at
    // the pause has ended. The number must then stay the same for the next half second.
    const long piecesWhilePaused = count(Kind::chunk, current.id);
    async::runEventLoopUntil([] { return false; }, std::chrono::milliseconds(500));
    // One piece was there when the wait ended, and a step already begun may add a second.
    EXPECT_LE(piecesWhilePaused, 2) << "at most the step in flight finishes";
    EXPECT_EQ(count(Kind::chunk, current.id), piecesWhilePaused);
    EXPECT_FALSE(isFinished(current.id));

    q.setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return isFinished(current.id); }));
    // 30 s at 7.5 s a piece make four. A session begun again would report its early pieces twice
    // and exceed that.
    EXPECT_EQ(count(Kind::chunk, current.id), 4);
    // The two reports are the prepared record and the finished one; preparing again after the
    // pause would add a third.
    EXPECT_EQ(count(Kind::ready, current.id), 2) << "one preparation: the session went on where it was";
}

}  // namespace
}  // namespace quorvel
