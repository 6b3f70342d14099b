// The model's connections: the player's end and playing state to the queue, the queue's reports
// to the model, the output list to the player, and the status line of the current song.
#include <future>

#include "tests/model/PlaybackFixture.hpp"

namespace quorvel {
namespace {

class AppModelWiring : public testing::PlaybackTest {};

TEST_F(AppModelWiring, StartQueuesEverySongInTabOrder) {
    const Track a = songFile("a", 1);
    const Track b = songFile("b", 1);
    const Track c = songFile("c", 1);
    LibraryState state;
    state.playlists = {playlistWith("Первый", {b, a}), playlistWith("Второй", {c, a})};
    writeLibrary(state);
    AppModel& model = startModel();
    // The worker begins after start-up, so every report can still be seen from here.
    std::vector<QUuid> order;
    auto forward = model.analyses().onReady;
    model.analyses().onReady = [&](const QUuid& id, const PreparedTrack& record) {
        order.push_back(id);
        forward(id, record);
    };
    ASSERT_TRUE(waitFor([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<QUuid>{b.id, a.id, c.id})) << "each song once, collection by collection";
}

TEST_F(AppModelWiring, ANaturalEndWithNothingToFollowForgetsThePreparationButNotTheSong) {
    // Long enough to be still playing when its instrumental is offered; then it is let end.
    const Track a = songFile("a", 60);
    const Track b = songFile("b", 2);
    Preferences preferences;
    preferences.autoStop = true;
    AppModel& model = startWith({a, b}, preferences);
    model.play(a, shown(model).id);
    ASSERT_TRUE(waitFor([&] { return model.player().vocalAvailable(); })) << "its instrumental was offered";
    model.player().seek(59.7);
    ASSERT_TRUE(waitFor([&] { return !model.player().isPlaying(); }));
    settle();

    ASSERT_TRUE(model.currentTrack());
    EXPECT_EQ(model.currentTrack()->id, a.id) << "the ended song stays named";
    EXPECT_FALSE(model.analyses().hasCurrentSession());
    EXPECT_FALSE(model.analyses().enabled());
    EXPECT_FALSE(model.player().vocalAvailable()) << "the player forgot the instrumental";
    EXPECT_EQ(model.player().vocalStatus(), "");
    // A toggle now starts it afresh.
    model.togglePlay();
    EXPECT_TRUE(model.player().isPlaying());
    EXPECT_TRUE(model.analyses().hasCurrentSession());
    EXPECT_DOUBLE_EQ(model.player().position(), 0.0);
}

TEST_F(AppModelWiring, ANaturalEndPlaysTheNextSongUnderTheRepeatMode) {
    struct Case {
        RepeatMode mode;
        bool shuffle;
        int expected;  // index of the song that follows the first
    };
    int round = 0;
    for (const Case& c :
         {Case{RepeatMode::off, false, 1}, Case{RepeatMode::one, false, 0}, Case{RepeatMode::off, true, 1}}) {
        ++round;
        const Track a = songFile("a" + std::to_string(round), 0.5);
        const Track b = songFile("b" + std::to_string(round), 3);
        Preferences preferences;
        preferences.repeatMode = c.mode;
        preferences.shuffle = c.shuffle;
        AppModel& model = startWith({a, b}, preferences);
        model.play(a, shown(model).id);
        const std::int64_t generation = model.analyses().generation();
        ASSERT_TRUE(waitFor([&] { return model.analyses().generation() > generation; }))
            << c.mode.rawValue() << " shuffle " << c.shuffle;
        const Track& expected = c.expected == 0 ? a : b;
        EXPECT_EQ(model.currentTrack()->id, expected.id) << c.mode.rawValue() << " shuffle " << c.shuffle;
        EXPECT_TRUE(model.player().isPlaying());
        EXPECT_TRUE(model.analyses().hasCurrentSession()) << "the next song is the queue's current one";
        EXPECT_TRUE(model.analyses().enabled());
        model.clearPlayback();
    }
}

TEST_F(AppModelWiring, ThePlayingStateDecidesWhetherTheCurrentSongIsPrepared) {
    const Track a = songFile("a", 5);
    AppModel& model = startWith({a});
    EXPECT_FALSE(model.analyses().enabled()) << "nothing plays at start";
    std::vector<bool> seen;
    QObject::connect(&model.player(), &AudioPlayer::isPlayingChanged,
                     [&] { seen.push_back(model.analyses().enabled()); });

    model.play(a, shown(model).id);
    EXPECT_TRUE(model.analyses().enabled());
    model.togglePlay();
    EXPECT_FALSE(model.analyses().enabled());
    model.togglePlay();
    EXPECT_TRUE(model.analyses().enabled());
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
}

TEST_F(AppModelWiring, TheCurrentSongsRecordAndPiecesReachModelAndPlayer) {
    const Track a = songFile("a", 45);
    AppModel& model = startWith({a});
    // Played before its background analysis could run: no waveform yet.
    model.play(a, shown(model).id);
    EXPECT_TRUE(model.waveform().empty());
    ASSERT_TRUE(waitFor([&] { return !model.waveform().empty(); }));
    const PreparedTrack& record = model.analyses().records().at(a.id);
    EXPECT_TRUE(record.audioPath) << "the record came from the current song's preparation";
    EXPECT_EQ(model.waveform(), record.rms);
    EXPECT_EQ(model.waveformPeaks(), record.peaks);

    // The player hears of the pieces as they come, and of the finished instrumental.
    ASSERT_TRUE(waitFor([&] { return model.player().vocalStatus() == "Вокал доступен в готовом участке"; }));
    ASSERT_TRUE(waitFor([&] { return model.analyses().records().at(a.id).stemsReady; }));
    EXPECT_TRUE(waitFor([&] { return model.player().vocalAvailable(); }));
}

TEST_F(AppModelWiring, ReportsOfASongThatIsNoLongerCurrentChangeNothing) {
    const Track a = songFile("a", 3);
    const Track b = songFile("b", 30);
    AppModel& model = startWith({a, b});
    model.play(b, shown(model).id);
    ASSERT_TRUE(
        waitFor([&] { return model.analyses().records().contains(b.id) && !model.waveform().empty(); }));
    const std::vector<float> waveform = model.waveform();
    int changes = 0;
    QObject::connect(&model, &AppModel::changed, [&] { ++changes; });

    PreparedTrack other = model.analyses().records().at(b.id);
    other.rms.assign(other.rms.size(), 0.5f);
    model.analyses().onReady(a.id, other);
    model.analyses().onChunk(a.id, other, {});
    model.analyses().onFailure(a.id, "Подготовка вокала · ошибка");
    EXPECT_EQ(model.waveform(), waveform);
    EXPECT_EQ(changes, 0);
    model.analyses().onFailure(b.id, "Подготовка вокала · ошибка");
    EXPECT_EQ(changes, 1) << "a failure of the current song is a change of the model";
}

TEST_F(AppModelWiring, TheStoredOutputDeviceRoutesThePlayer) {
    deviceList = {{1, 1, std::string("uid-a"), std::string("A")},
                  {2, 1, std::string("uid-b"), std::string("B")}};
    defaultDevice = 2;
    const Track a = songFile("a", 3);
    Preferences preferences;
    preferences.outputDeviceUID = "uid-a";
    AppModel& model = startWith({a}, preferences);
    ASSERT_TRUE(waitFor([&] { return model.player().engine().outputDevice() == 1; }))
        << "the engine is routed ahead of its first use";
    model.play(a, shown(model).id);
    ASSERT_TRUE(model.player().directPlayer());
    EXPECT_EQ(model.player().directPlayer()->currentDevice(), std::optional<std::string>("uid-a"));

    // Another device chosen in the settings.
    Preferences other = model.preferences();
    other.outputDeviceUID = "uid-b";
    model.setPreferences(other);
    EXPECT_EQ(model.player().directPlayer()->currentDevice(), std::optional<std::string>("uid-b"));

    // The chosen device vanishes: the system default follows, which is no longer listed.
    devices->devices.pop_back();
    devices->defaultDevice = 1;
    model.outputs().refresh();
    EXPECT_EQ(model.player().directPlayer()->currentDevice(), std::optional<std::string>("uid-a"))
        << "the default device's UID, as it is listed";
    devices->devices = {{3, 1, std::string("uid-c"), std::string("C")}};
    devices->defaultDevice = 7;
    model.outputs().refresh();
    EXPECT_EQ(model.player().directPlayer()->currentDevice(), std::nullopt) << "a default that is not listed";
}

TEST_F(AppModelWiring, AutoStopIsSavedAtOnceAndAnOutputChangeLater) {
    const Track a = songFile("a", 1);
    AppModel& model = startWith({a});
    // Past the deferred save of the start.
    pump(std::chrono::milliseconds(400));

    Preferences autoStop = model.preferences();
    autoStop.autoStop = true;
    model.setPreferences(autoStop);
    // The write was handed to the library writer at once; only its completion is awaited here.
    model.waitForSaves();
    EXPECT_TRUE(readLibrary().preferences.autoStop) << "written at once";

    Preferences output = model.preferences();
    output.outputDeviceUID = "uid-x";
    model.setPreferences(output);
    EXPECT_EQ(readLibrary().preferences.outputDeviceUID, "") << "not yet";
    ASSERT_TRUE(waitFor([&] { return readLibrary().preferences.outputDeviceUID == "uid-x"; },
                        std::chrono::seconds(10)));
}

TEST_F(AppModelWiring, PreparationStatusNamesWhereTheCurrentSongStands) {
    // Long enough that neither ends before its preparation does.
    const Track a = songFile("a", 30);
    const Track late = songFile("late", 30);
    // The late song's file appears only after its background analysis failed.
    const std::filesystem::path latePath = late.fallbackPath;
    std::filesystem::rename(latePath, latePath.string() + ".away");
    AppModel& model = startWith({a, late});
    EXPECT_EQ(model.preparationStatus(), "") << "no current song: the queue's diagnostic text";
    ASSERT_TRUE(waitFor([&] { return model.analyses().status().contains(late.id); }));

    model.play(a, shown(model).id);
    EXPECT_EQ(model.preparationStatus(), "В очереди анализа");
    ASSERT_TRUE(waitFor([&] {
        return model.analyses().records().contains(a.id) && model.analyses().records().at(a.id).stemsReady;
    }));
    EXPECT_EQ(model.preparationStatus(), "");

    std::filesystem::rename(latePath.string() + ".away", latePath);
    model.play(late, shown(model).id);
    EXPECT_EQ(model.preparationStatus().rfind("Волна и BPM · ", 0), 0u) << "the song's own failure text";
    ASSERT_TRUE(waitFor([&] {
        return model.analyses().records().contains(late.id) &&
               model.analyses().records().at(late.id).stemsReady;
    }));
    EXPECT_EQ(model.preparationStatus(), "") << "complete: an older failure text no longer shows";
}

TEST_F(AppModelWiring, AFailedSeparationShowsItsTextAndCanBeRetried) {
    static StemWorker& refusing = testing::workerFor(testing::spikeModel(16.0f));
    const Track a = songFile("a", 30);
    LibraryState state;
    state.playlists.push_back(playlistWith("Сет", {a}));
    writeLibrary(state);
    AppModel::resetSharedForTesting();
    AppModel::Engines engines = testEngines();
    engines.analyses = std::make_unique<AnalysisQueue>(refusing);
    AppModel& model = AppModel::createShared(std::move(engines));

    model.retryPreparation();  // nothing current: nothing happens
    model.play(a, shown(model).id);
    ASSERT_TRUE(waitFor([&] { return model.preparationStatus().rfind("Подготовка вокала · ", 0) == 0; }));
    model.retryPreparation();
    EXPECT_EQ(model.preparationStatus(), "") << "a retry starts with an empty text";
    ASSERT_TRUE(waitFor([&] { return model.preparationStatus().rfind("Подготовка вокала · ", 0) == 0; }));
}

// A slow first step means the second piece would come after the player has had to hand back: the
// model says so while the first piece is already offered by the player, and takes it back once a
// piece comes in time.
TEST_F(AppModelWiring, TheInstrumentalIsSaidToFallBehindWhenItsNextPieceWouldComeTooLate) {
    const Track a = songFile("a", 40);
    AppModel& model = startWith({a});
    StemWorker& worker = testing::passThroughWorker();
    worker.prepare([](const std::string&) {});
    // The first step is held for 4.5 s of playing: its pace puts the second piece past 7 s, where
    // the 7.5 s of the first piece no longer hold half a second ahead.
    std::promise<void> releaseFirst, releaseSecond;
    std::shared_future<void> first = releaseFirst.get_future().share();
    std::shared_future<void> second = releaseSecond.get_future().share();
    auto heldFirst = worker.executor().submit([first] { first.wait(); });
    std::future<void> heldSecond;
    QObject::connect(&model.player(), &AudioPlayer::vocalAvailableChanged, &model.player(), [&] {
        if (!heldSecond.valid()) heldSecond = worker.executor().submit([second] { second.wait(); });
    });

    model.play(a, shown(model).id);
    ASSERT_TRUE(waitFor([&] { return model.player().isPlaying() && !model.waveform().empty(); }));
    EXPECT_FALSE(model.instrumentalBehind()) << "nothing is judged before a pace is known";
    pump(std::chrono::milliseconds(4500));
    releaseFirst.set_value();
    heldFirst.get();
    ASSERT_TRUE(waitFor([&] { return model.player().vocalAvailable(); }));
    EXPECT_TRUE(model.instrumentalBehind()) << "at position " << model.player().position();

    releaseSecond.set_value();
    ASSERT_TRUE(waitFor([&] { return model.player().preparedEnd() > 330750; }));
    heldSecond.get();
    EXPECT_FALSE(model.instrumentalBehind()) << "the second piece came at once: 15 s ready, a fast pace";
}

}  // namespace
}  // namespace quorvel
