// The whole chain on a private sound server: a song plays, its preparation and pieces arrive while
// it plays, and at its natural end the next song follows the preferences; playback never waits for
// the background analysis.
#include <cmath>

#include "tests/e2e/ModelFixtures.hpp"

namespace quorvel {
namespace {

class ModelChainE2E : public e2e::ModelOnPrivateServers {
protected:
    // Lets the playing song end by itself soon: close to its end, still playing.
    static void nearTheEnd(AppModel& model) { model.player().seek(model.player().duration() - 0.3); }

    // Waits for the next start of a song (the queue's generation rises with every start).
    static bool nextStart(AppModel& model, std::int64_t generation) {
        return waitFor(
            [&] { return model.analyses().generation() > generation && model.player().isPlaying(); });
    }
};

TEST_F(ModelChainE2E, ASongPlaysIsPreparedWhilePlayingAndTheNextFollowsThePreferences) {
    // 40 s of clicks at 120 BPM: a tempo to find, and six pieces of instrumental made while it
    // plays.
    const Track beat = songFile("beat", 40, testing::clicks(120, 0.25, 44100));
    const Track second = songFile("second", 3, testing::noise(7, 0.2f));
    const Track third = songFile("third", 3, testing::noise(8, 0.2f));
    Preferences preferences;
    preferences.volume = 1.0f;
    AppModel& model = start({beat, second, third}, preferences);

    std::vector<bool> playingAtPiece;
    auto forward = model.analyses().onChunk;
    model.analyses().onChunk = [&](const QUuid& id, const PreparedTrack& record,
                                   const std::vector<StemChunk>& chunks) {
        if (id == beat.id) playingAtPiece.push_back(model.player().isPlaying());
        forward(id, record, chunks);
    };

    auto recording = server.record(server.sinkName());
    model.play(beat, model.selectedPlaylist()->id);
    ASSERT_TRUE(waitFor([&] { return !model.waveform().empty(); })) << "the waveform arrives";
    ASSERT_TRUE(waitFor([&] { return playingAtPiece.size() == 6; })) << "every piece arrives";
    EXPECT_EQ(playingAtPiece, std::vector<bool>(6, true)) << "pieces arrive while the song plays";
    EXPECT_TRUE(model.player().tempoKnown()) << "the tempo arrives";
    EXPECT_TRUE(model.player().tempoEstimated());
    EXPECT_NEAR(model.player().bpm(), 120.0, 1.0);
    EXPECT_TRUE(waitFor([&] { return model.analyses().records().at(beat.id).stemsReady; }));
    EXPECT_EQ(model.preparationStatus(), "");
    EXPECT_TRUE(waitFor([&] { return model.player().vocalAvailable(); })) << "the instrumental is offered";

    // It sounded on the server.
    waitFor([&] { return model.player().position() > 1.0; });
    const std::vector<float> samples = recording.stop();
    float loudest = 0;
    for (float s : samples) loudest = std::max(loudest, std::abs(s));
    EXPECT_GT(loudest, 0.3f) << "the clicks reach the sink";

    // Natural end, repeat off: the next song.
    std::int64_t generation = model.analyses().generation();
    nearTheEnd(model);
    ASSERT_TRUE(nextStart(model, generation));
    EXPECT_EQ(model.currentTrack()->id, second.id);

    // Repeat one: the same song again.
    Preferences one = model.preferences();
    one.repeatMode = RepeatMode::one;
    model.setPreferences(one);
    generation = model.analyses().generation();
    nearTheEnd(model);
    ASSERT_TRUE(nextStart(model, generation));
    EXPECT_EQ(model.currentTrack()->id, second.id);
    // From its start (once the transport has moved the file player there).
    EXPECT_TRUE(waitFor([&] { return model.player().position() < 1.0; }, std::chrono::seconds(5)));

    // Shuffle under repeat all: another song of the collection.
    Preferences shuffled = model.preferences();
    shuffled.repeatMode = RepeatMode::all;
    shuffled.shuffle = true;
    model.setPreferences(shuffled);
    generation = model.analyses().generation();
    nearTheEnd(model);
    ASSERT_TRUE(nextStart(model, generation));
    EXPECT_NE(model.currentTrack()->id, second.id);

    // Auto-stop: nothing starts, the song stays named, nothing of it is prepared any more.
    Preferences autoStop = model.preferences();
    autoStop.autoStop = true;
    model.setPreferences(autoStop);
    const QUuid last = model.currentTrack()->id;
    nearTheEnd(model);
    ASSERT_TRUE(waitFor([&] { return !model.player().isPlaying(); }));
    async::runEventLoopUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(model.player().isPlaying());
    EXPECT_EQ(model.currentTrack()->id, last);
    EXPECT_FALSE(model.analyses().hasCurrentSession());
    EXPECT_TRUE(model.errorMessage() == std::nullopt) << *model.errorMessage();
}

TEST_F(ModelChainE2E, PlaybackStartsWhileFiftySongsWaitForAnalysis) {
    // Fifty library songs on one long file (each its own path, so each its own analysis).
    const Track source = songFile("source", 60, testing::noise(3, 0.2f));
    std::vector<Track> collection;
    for (int i = 0; i < 50; ++i) {
        const auto link = songs / ("waiting-" + std::to_string(i) + ".wav");
        std::filesystem::create_symlink(source.fallbackPath, link);
        collection.push_back(songAt("waiting-" + std::to_string(i), link));
    }
    const Track wanted = songFile("wanted", 20, testing::noise(4, 0.2f));
    collection.push_back(wanted);
    AppModel& model = start(collection);
    ASSERT_TRUE(waitFor([&] { return !model.analyses().records().empty(); }, std::chrono::seconds(30)))
        << "background analysis is under way";

    model.play(wanted, model.selectedPlaylist()->id);
    ASSERT_TRUE(waitFor([&] { return model.player().position() > 0.05; }, std::chrono::seconds(10)));
    // The song sounds while most of the library still waits: its start awaited no analysis.
    EXPECT_LE(model.analyses().records().size(), 5u);
    EXPECT_TRUE(model.player().isPlaying());
}

}  // namespace
}  // namespace quorvel
