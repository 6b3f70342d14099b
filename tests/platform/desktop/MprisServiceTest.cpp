// The media-player service as the desktop sees it: real calls over a private session bus.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QStringList>
#include <QXmlStreamReader>
#include <cmath>
#include <map>
#include <memory>
#include <thread>

#include "platform/async/MainThread.hpp"
#include "platform/desktop/MprisService.hpp"
#include "tests/platform/desktop/BusClient.hpp"
#include "tests/support/PrivateSessionBus.hpp"

namespace quorvel {
namespace {

using testing::BusClient;

// The two interfaces of the media-player object. `root` is also the prefix of the bus name that
// the service owns.
const QString root = QStringLiteral("org.mpris.MediaPlayer2");
const QString player = QStringLiteral("org.mpris.MediaPlayer2.Player");

// The condition never holds, so the loop runs for the whole time. Signals travel apart from method
// replies: a test pumps before it counts them, and also to show that none came.
void pump(int milliseconds) {
    async::runEventLoopUntil([] { return false; }, std::chrono::milliseconds(milliseconds));
}

// Gives each test a bus, a service and a client of its own. What the client asks for goes over the
// bus to the service, which calls the handlers installed here; they note the request in `calls`,
// `positions` or `written`. In the other direction a test publishes a state and reads it back
// through the client.
class MprisServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus.started()) GTEST_SKIP() << "dbus-daemon did not start";
        service = std::make_unique<MprisService>(bus.address());
        client = std::make_unique<BusClient>(bus.address());
        // A fatal failure in SetUp keeps the test body from running, so tests may take a
        // registered service and a connected client for granted.
        ASSERT_TRUE(service->isRegistered());
        ASSERT_TRUE(client->connected());

        // Builds a handler that notes its name and reports success. The handler keeps only the
        // pointer, which is enough because the names are string literals.
        const auto log = [this](const char* name) {
            return [this, name] {
                calls.push_back(name);
                return MediaCommandStatus::success;
            };
        };
        MediaCommands commands;
        commands.play = log("play");
        commands.pause = log("pause");
        commands.togglePlayPause = log("toggle");
        commands.stop = log("stop");
        commands.nextTrack = log("next");
        commands.previousTrack = log("previous");
        // The handler is given seconds, while the bus counts in microseconds; the service converts
        // between them.
        commands.changePlaybackPosition = [this](double seconds) {
            positions.push_back(seconds);
            return MediaCommandStatus::success;
        };
        // The player takes every change, as the model does, and shows it.
        commands.changeSettings = [this](const PlayerSettings& settings) {
            written.push_back(settings);
            // Publishing from within the handler means the service already holds the new settings
            // when the write returns to the client. Without this line a write would be recorded
            // but never show.
            service->publishSettings(settings);
        };
        service->setCommands(commands);
    }

    // A song loaded in the player.
    NowPlaying song(NowPlaying::State state, double elapsed) const {
        NowPlaying nowPlaying;
        nowPlaying.state = state;
        // The length is 200.5 s, which the tests rely on for the limits of seeking. The last
        // number is 1.0 only while playing.
        nowPlaying.item = NowPlaying::Item{songID, "Песня", "Артист",
                                           200.5,  elapsed, state == NowPlaying::State::playing ? 1.0 : 0.0};
        return nowPlaying;
    }

    // Takes the path from the service's own function, so the tests do not depend on how an id is
    // turned into a path.
    QDBusObjectPath songPath() const { return QDBusObjectPath(MprisService::trackPath(songID)); }

    static bool failed(const QDBusMessage& reply) { return reply.type() == QDBusMessage::ErrorMessage; }

    // Declared first and so destroyed last, after the client and the service that are connected to
    // it.
    test::PrivateSessionBus bus;
    std::unique_ptr<MprisService> service;
    std::unique_ptr<BusClient> client;
    // Names of the handlers that ran, oldest first.
    std::vector<std::string> calls;
    std::vector<double> positions;
    // The whole settings as handed to the handler, one entry for each write that reached it.
    std::vector<PlayerSettings> written;
    // The same for the whole test, so repeated publications of song() count as one song whose
    // state or position changed.
    QUuid songID = QUuid::createUuid();
};

TEST_F(MprisServiceTest, NamesItselfOnTheBus) {
    EXPECT_TRUE(client->hasOwner("org.mpris.MediaPlayer2.quorvel"));
    EXPECT_EQ(client->property(root, "Identity").toString(), "Quorvel");
    EXPECT_EQ(client->property(root, "DesktopEntry").toString(), "quorvel");
    EXPECT_FALSE(client->property(root, "HasTrackList").toBool());
    for (const char* name : {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanSeek", "CanControl"})
        EXPECT_TRUE(client->property(player, name).toBool()) << name;
    EXPECT_EQ(client->property(player, "Rate").toDouble(), 1.0);

    // Gone from the bus with the service.
    service.reset();
    // No pump in between: the name must be released by the time the destructor has returned.
    EXPECT_FALSE(client->hasOwner("org.mpris.MediaPlayer2.quorvel"));
}

TEST_F(MprisServiceTest, RaiseAndQuitAreOfferedOnceTheShellSuppliesThem) {
    EXPECT_FALSE(client->property(root, "CanRaise").toBool());
    EXPECT_FALSE(client->property(root, "CanQuit").toBool());
    // Unlike a media key, which fails when its handler is missing, Raise without a handler still
    // gets an ordinary reply.
    EXPECT_FALSE(failed(client->call(root, "Raise"))) << "without a window raising does nothing";

    int raised = 0;
    int quitted = 0;
    service->setRaiseHandler([&] { ++raised; });
    service->setQuitHandler([&] { ++quitted; });
    EXPECT_TRUE(client->property(root, "CanRaise").toBool());
    EXPECT_TRUE(client->property(root, "CanQuit").toBool());
    client->call(root, "Raise");
    client->call(root, "Quit");
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(quitted, 1);
    pump(50);
    // Each handler announces its own property when it is set, so there are two signals, in the
    // order of the two calls above. Calling Raise and Quit adds none.
    ASSERT_EQ(client->changes.size(), 2u);
    EXPECT_EQ(client->changes[0].interface, root);
    EXPECT_TRUE(client->changes[0].properties.value("CanRaise").toBool());
    EXPECT_TRUE(client->changes[1].properties.value("CanQuit").toBool());
}

TEST_F(MprisServiceTest, ShowsThePlayingSongAndAnnouncesOnlyChanges) {
    EXPECT_EQ(client->property(player, "PlaybackStatus").toString(), "Stopped");
    // Before the first publication the state is the same as after an empty one.
    EXPECT_TRUE(client->property(player, "Metadata").toMap().isEmpty());

    service->publish(song(NowPlaying::State::playing, 12.0));
    const QVariantMap metadata = client->property(player, "Metadata").toMap();
    EXPECT_EQ(client->property(player, "PlaybackStatus").toString(), "Playing");
    EXPECT_EQ(metadata.value("mpris:trackid").value<QDBusObjectPath>().path(),
              MprisService::trackPath(songID));
    EXPECT_EQ(metadata.value("xesam:title").toString(), "Песня");
    EXPECT_EQ(metadata.value("xesam:artist").toStringList(), QStringList{"Артист"});
    // Microseconds: 200.5 s × 1'000'000.
    EXPECT_EQ(metadata.value("mpris:length").toLongLong(), 200'500'000);
    pump(50);
    ASSERT_EQ(client->changes.size(), 1u);
    EXPECT_EQ(client->changes[0].interface, player);
    EXPECT_EQ(client->changes[0].properties.value("PlaybackStatus").toString(), "Playing");
    // The signal carries the full metadata, equal to what a read returns, so a listener need not
    // ask again.
    EXPECT_EQ(client->changes[0].properties.value("Metadata").toMap(), metadata);

    // The clock running on is no change; a pause is one, of the status alone.
    service->publish(song(NowPlaying::State::playing, 13.0));
    pump(50);
    EXPECT_EQ(client->changes.size(), 1u);
    service->publish(song(NowPlaying::State::paused, 13.0));
    pump(50);
    ASSERT_EQ(client->changes.size(), 2u);
    // Only the changed key is sent. The metadata stayed the same and is left out, though the
    // signal before carried it.
    EXPECT_EQ(client->changes[1].properties.keys(), QStringList{"PlaybackStatus"});
    EXPECT_EQ(client->changes[1].properties.value("PlaybackStatus").toString(), "Paused");

    // A default NowPlaying has no item; this is how the player says that nothing is loaded.
    service->publish(NowPlaying{});
    EXPECT_EQ(client->property(player, "PlaybackStatus").toString(), "Stopped");
    EXPECT_TRUE(client->property(player, "Metadata").toMap().isEmpty());
}

TEST_F(MprisServiceTest, PositionRunsOnWhilePlayingAndStandsWhilePaused) {
    service->publish(song(NowPlaying::State::paused, 30.0));
    EXPECT_EQ(client->property(player, "Position").toLongLong(), 30'000'000);
    // Playing starts from the position where the pause stood, so this is a change of status and
    // not a jump.
    service->publish(song(NowPlaying::State::playing, 30.0));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const qlonglong running = client->property(player, "Position").toLongLong();
    // The sleep lasts at least 200 ms, so at least 200'000 µs are added to 30'000'000. The upper
    // bound leaves 1.8 s for a slow machine.
    EXPECT_GE(running, 30'200'000);
    EXPECT_LT(running, 32'000'000);
    pump(50);
    EXPECT_TRUE(client->seeks.empty()) << "reading the position announces nothing";
}

// A widget or a lighting desk that follows the song reads where the player is as it asks, not
// where the last refresh would have run on to; a jump is still announced with where it lands.
TEST_F(MprisServiceTest, PositionIsThePlayersClockAtTheMomentOfTheQuestion) {
    double heard = 12.345;
    // The clock captures `heard` by reference, so each assignment below shows at the next read
    // without another publication.
    service->setClock([&] { return heard; });
    // The clock already says 12.345, yet without a song the position is 0.
    EXPECT_EQ(client->property(player, "Position").toLongLong(), 0) << "no song shown";
    service->publish(song(NowPlaying::State::playing, 10.0));
    // The clock wins over the published 10.0.
    EXPECT_EQ(client->property(player, "Position").toLongLong(), 12'345'000);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(client->property(player, "Position").toLongLong(), 12'345'000) << "nothing runs on by itself";
    heard = 12.5;
    EXPECT_EQ(client->property(player, "Position").toLongLong(), 12'500'000);
    // Beyond either end the clock is held to the song: 500 becomes the length, 200.5 s, and -1
    // becomes 0.
    heard = 500;
    EXPECT_EQ(client->property(player, "Position").toLongLong(), 200'500'000) << "within the song";
    heard = -1;
    EXPECT_EQ(client->property(player, "Position").toLongLong(), 0);

    service->publish(song(NowPlaying::State::playing, 80.0));
    pump(100);
    // The jump from 10 to 80 is announced with the published position. The clock still says -1, so
    // a signal built from it would carry 0. The earlier changes of the clock alone announced
    // nothing.
    EXPECT_EQ(client->seeks, std::vector<qlonglong>{80'000'000});
}

TEST_F(MprisServiceTest, ForwardsTheMediaKeys) {
    for (const char* method : {"Play", "Pause", "PlayPause", "Stop", "Next", "Previous"})
        EXPECT_FALSE(failed(client->call(player, method))) << method;
    // One entry for each key in the order of the calls, which also shows that no key triggers a
    // second handler.
    EXPECT_EQ(calls, (std::vector<std::string>{"play", "pause", "toggle", "stop", "next", "previous"}));

    // A key without a handler fails.
    service->setCommands({});
    EXPECT_TRUE(failed(client->call(player, "Play")));
}

TEST_F(MprisServiceTest, OpenUriIsRefusedAsNotSupported) {
    EXPECT_TRUE(client->property(root, "SupportedUriSchemes").toStringList().isEmpty());
    // The refusal does not depend on the address: a local file, a stream and an empty string all
    // get the same error, and no handler runs.
    for (const char* uri : {"file:///music/song.mp3", "https://example.org/stream", ""}) {
        const QDBusMessage reply = client->call(player, "OpenUri", {QString::fromUtf8(uri)});
        EXPECT_TRUE(failed(reply)) << uri;
        EXPECT_EQ(reply.errorName(), "org.freedesktop.DBus.Error.NotSupported") << uri;
    }
    EXPECT_TRUE(calls.empty());
}

TEST_F(MprisServiceTest, ShowsTheSettingsAndAnnouncesTheirChanges) {
    // The defaults before anything is published: full volume, no loop, no shuffle.
    EXPECT_EQ(client->property(player, "Volume").toDouble(), 1.0);
    EXPECT_EQ(client->property(player, "LoopStatus").toString(), "None");
    EXPECT_FALSE(client->property(player, "Shuffle").toBool());

    // All three values differ from the defaults, so a single signal carries all three. The next
    // publication changes the loop alone, and the one after it nothing: three publications, two
    // signals.
    service->publishSettings({0.25, PlayerSettings::Loop::playlist, true});
    EXPECT_EQ(client->property(player, "Volume").toDouble(), 0.25);
    EXPECT_EQ(client->property(player, "LoopStatus").toString(), "Playlist");
    EXPECT_TRUE(client->property(player, "Shuffle").toBool());
    service->publishSettings({0.25, PlayerSettings::Loop::track, true});
    service->publishSettings({0.25, PlayerSettings::Loop::track, true});
    pump(50);
    ASSERT_EQ(client->changes.size(), 2u) << "an unchanged publication announces nothing";
    EXPECT_EQ(client->changes[0].interface, player);
    EXPECT_EQ(client->changes[0].properties,
              (QVariantMap{{"Volume", 0.25}, {"LoopStatus", "Playlist"}, {"Shuffle", true}}));
    EXPECT_EQ(client->changes[1].properties, (QVariantMap{{"LoopStatus", "Track"}}));
}

TEST_F(MprisServiceTest, TheDesktopChangesTheSettingsThroughTheHandler) {
    service->publishSettings({0.5, PlayerSettings::Loop::none, false});
    // One write by the desktop and the complete settings expected after it, so a write that
    // disturbed a neighbouring property would show.
    struct Write {
        const char* property;
        QVariant value;
        PlayerSettings becomes;
    };
    // The rows build on each other, starting from {0.5, none, false}, so their order matters.
    // Volumes out of range are clamped, not refused: -0.5 gives 0.0 and 1.5 gives 1.0. That 1.0
    // then stays in the rows after it.
    const Write writes[] = {
        {"Volume", 0.75, {0.75, PlayerSettings::Loop::none, false}},
        {"Volume", -0.5, {0.0, PlayerSettings::Loop::none, false}},
        {"Volume", 1.5, {1.0, PlayerSettings::Loop::none, false}},
        {"LoopStatus", "Track", {1.0, PlayerSettings::Loop::track, false}},
        {"LoopStatus", "Playlist", {1.0, PlayerSettings::Loop::playlist, false}},
        {"Shuffle", true, {1.0, PlayerSettings::Loop::playlist, true}},
        {"LoopStatus", "None", {1.0, PlayerSettings::Loop::none, true}},
    };
    for (const Write& write : writes) {
        EXPECT_FALSE(failed(client->setProperty(player, write.property, write.value))) << write.property;
        // Checked straight after the reply: the handler has published by then.
        EXPECT_EQ(service->settings(), write.becomes)
            << write.property << " " << write.value.toString().toStdString();
    }
    // Holds only because each row changes something. A row that repeated the current value would
    // not reach the handler, and the count would be one short.
    EXPECT_EQ(written.size(), std::size(writes));
    EXPECT_EQ(client->property(player, "Volume").toDouble(), 1.0) << "read back as written";

    // Values the property cannot have are refused; a write that changes nothing does not reach
    // the player.
    for (const auto& [property, value] : std::vector<std::pair<const char*, QVariant>>{
             {"LoopStatus", "Forever"}, {"Volume", std::nan("")}, {"Rate", 2.0}, {"Rate", -1.0}}) {
        // NaN has no nearest value within the range, so unlike 1.5 it is refused. The rate knows
        // only 0 and 1, and "Forever" is not a loop status.
        const QDBusMessage reply = client->setProperty(player, property, value);
        EXPECT_EQ(reply.errorName(), "org.freedesktop.DBus.Error.InvalidArgs")
            << property << " " << value.toString().toStdString();
    }
    // Shuffle has been true since the sixth row, so this write succeeds without the handler being
    // called, and `written` keeps its size.
    EXPECT_FALSE(failed(client->setProperty(player, "Shuffle", true)));
    EXPECT_EQ(written.size(), std::size(writes));
    EXPECT_EQ(client->property(player, "Rate").toDouble(), 1.0);
    EXPECT_EQ(client->property(player, "LoopStatus").toString(), "None");

    // Without a handler a write changes nothing.
    service->setCommands({});
    // The value changes only when the player publishes it. With the handler gone nobody does, and
    // the volume stays at 1.0.
    client->setProperty(player, "Volume", 0.1);
    EXPECT_EQ(client->property(player, "Volume").toDouble(), 1.0);
}

TEST_F(MprisServiceTest, AWriteOfAnotherTypeIsRefusedAndChangesNothing) {
    // Volume and loop differ from the defaults, so falling back to a default would be noticed as
    // well as a conversion.
    service->publishSettings({0.5, PlayerSettings::Loop::track, false});
    // Each property takes its own D-Bus type only: d for Volume and Rate, b for Shuffle, s for
    // LoopStatus. Nothing is converted, however it would read.
    struct Write {
        const char* property;
        QVariant value;
    };
    // Most of these values would pass if QVariant were allowed to convert them: an integer 1 reads
    // as 1.0, the text "true" as a bool. The service must therefore compare the type before it
    // reads the value. The list also has a variant wrapped in a variant, and an object path, which
    // is not a string on the bus.
    const Write writes[] = {
        {"Volume", QStringLiteral("-5")},
        {"Volume", true},
        {"Volume", 1},
        {"Volume", qlonglong(1)},
        {"Volume", QVariant::fromValue(QDBusVariant(0.25))},
        {"Volume", QStringList{"0.25"}},
        {"Shuffle", QStringLiteral("bogus")},
        {"Shuffle", QStringLiteral("true")},
        {"Shuffle", 1},
        {"Shuffle", 1.0},
        {"LoopStatus", 1},
        {"LoopStatus", QStringList{"Playlist"}},
        {"LoopStatus", QVariant::fromValue(QDBusObjectPath("/Playlist"))},
        {"Rate", QStringLiteral("0")},
        {"Rate", false},
        {"Rate", 0},
    };
    for (const Write& write : writes) {
        const QDBusMessage reply = client->setProperty(player, write.property, write.value);
        EXPECT_EQ(reply.errorName(), "org.freedesktop.DBus.Error.InvalidArgs")
            << write.property << " as " << write.value.typeName();
    }
    EXPECT_TRUE(written.empty());
    // The integer 0 and the text "0" are the dangerous rows: converted to 0.0 they would be a
    // valid request to pause.
    EXPECT_TRUE(calls.empty()) << "a rate of another type does not pause";
    EXPECT_EQ(service->settings(), (PlayerSettings{0.5, PlayerSettings::Loop::track, false}));
    EXPECT_EQ(client->property(player, "Volume").toDouble(), 0.5);
    EXPECT_FALSE(client->property(player, "Shuffle").toBool());
    EXPECT_EQ(client->property(player, "LoopStatus").toString(), "Track");

    // What only shows cannot be written; what is not there is named as such.
    EXPECT_EQ(client->setProperty(player, "PlaybackStatus", "Playing").errorName(),
              "org.freedesktop.DBus.Error.PropertyReadOnly");
    EXPECT_EQ(client->setProperty(root, "Identity", "x").errorName(),
              "org.freedesktop.DBus.Error.PropertyReadOnly");
    EXPECT_EQ(client->setProperty(player, "Loudness", 1.0).errorName(),
              "org.freedesktop.DBus.Error.UnknownProperty");
}

TEST_F(MprisServiceTest, RateZeroPausesAndOtherRatesAreRefused) {
    service->publish(song(NowPlaying::State::playing, 10.0));
    EXPECT_FALSE(failed(client->setProperty(player, "Rate", 1.0))) << "the one rate it plays at";
    // Writing the current rate is accepted but starts nothing, not even play.
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(failed(client->setProperty(player, "Rate", 0.0)));
    // Rate 0 is carried out as a pause, through the same handler as the Pause key. It is never
    // stored, so the property still reads 1.0 at the end.
    EXPECT_EQ(calls, std::vector<std::string>{"pause"});
    // NaN equals neither 0 nor 1, so it has to end up among the refused values like any other
    // rate.
    for (const double rate : {0.5, 2.0, -1.0, std::nan("")})
        EXPECT_EQ(client->setProperty(player, "Rate", rate).errorName(),
                  "org.freedesktop.DBus.Error.InvalidArgs")
            << rate;
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(client->property(player, "Rate").toDouble(), 1.0);

    // Without a pause handler the pause fails as the key would.
    service->setCommands({});
    // Failed and not InvalidArgs: the value is a valid one, but there is nothing to carry it out.
    EXPECT_EQ(client->setProperty(player, "Rate", 0.0).errorName(), "org.freedesktop.DBus.Error.Failed");
}

TEST_F(MprisServiceTest, AMethodCalledWithOtherArgumentsIsRefused) {
    // With a song at 100 s a seek by 5 s would be possible, so if the text were converted, 105
    // would turn up in `positions`.
    service->publish(song(NowPlaying::State::paused, 100.0));
    const QDBusMessage seek = client->call(player, "Seek", {QStringLiteral("5000000")});
    EXPECT_EQ(seek.errorName(), "org.freedesktop.DBus.Error.InvalidArgs");
    // The position is missing: SetPosition takes a track and a position.
    const QDBusMessage position = client->call(player, "SetPosition", {QVariant::fromValue(songPath())});
    EXPECT_EQ(position.errorName(), "org.freedesktop.DBus.Error.InvalidArgs");
    // Play takes no arguments, and a surplus one is refused rather than ignored. An unknown name
    // gets an error of its own, UnknownMethod.
    EXPECT_EQ(client->call(player, "Play", {1}).errorName(), "org.freedesktop.DBus.Error.InvalidArgs");
    EXPECT_EQ(client->call(player, "Rewind").errorName(), "org.freedesktop.DBus.Error.UnknownMethod");
    EXPECT_TRUE(positions.empty());
    EXPECT_TRUE(calls.empty());
}

// What introspection says is what is served: every property it lists is read back in its
// declared type, singly and all at once, and only the four settings are writable.
TEST_F(MprisServiceTest, IntrospectionDescribesWhatIsServed) {
    service->publish(song(NowPlaying::State::playing, 12.0));
    const QDBusMessage reply =
        client->call(QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    ASSERT_FALSE(failed(reply)) << reply.errorMessage().toStdString();
    const QString xml = reply.arguments().value(0).toString();

    // One property as the XML describes it, together with the interface it was found in.
    struct Declared {
        QString interface, name, type;
        bool writable = false;
    };
    std::vector<Declared> declared;
    QStringList interfaces;
    QStringList methods;
    QXmlStreamReader reader(xml);
    // The interface element opened last. Properties and methods are nested inside it, so whatever
    // is read next belongs to it.
    QString interface;
    while (!reader.atEnd()) {
        // Only opening tags carry the names and types wanted here; text, comments and closing tags
        // are passed over.
        if (reader.readNext() != QXmlStreamReader::StartElement) continue;
        const auto attributes = reader.attributes();
        if (reader.name() == QLatin1String("interface")) {
            interface = attributes.value("name").toString();
            interfaces << interface;
        } else if (reader.name() == QLatin1String("property")) {
            declared.push_back({interface, attributes.value("name").toString(),
                                attributes.value("type").toString(),
                                attributes.value("access") == QLatin1String("readwrite")});
        } else if (reader.name() == QLatin1String("method")) {
            methods << interface + "." + attributes.value("name").toString();
        }
    }
    // A document cut short or malformed also ends the loop above, so this has to come before the
    // lists are used.
    ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    for (const char* expected : {"org.mpris.MediaPlayer2", "org.mpris.MediaPlayer2.Player",
                                 "org.freedesktop.DBus.Properties", "org.freedesktop.DBus.Introspectable"})
        EXPECT_TRUE(interfaces.contains(expected)) << expected;
    for (const char* expected :
         {"org.mpris.MediaPlayer2.Raise", "org.mpris.MediaPlayer2.Player.PlayPause",
          "org.mpris.MediaPlayer2.Player.SetPosition", "org.mpris.MediaPlayer2.Player.OpenUri"})
        EXPECT_TRUE(methods.contains(expected)) << expected;
    EXPECT_TRUE(xml.contains("<signal name=\"Seeked\">"));

    // QtDBus leaves containers such as a{sv} undecoded in a QDBusArgument, which knows its own
    // signature. Basic types arrive as Qt types and are looked up instead: a double gives "d", a
    // bool "b".
    const auto typeOf = [](const QVariant& value) -> QString {
        if (value.canConvert<QDBusArgument>()) return value.value<QDBusArgument>().currentSignature();
        return QString::fromLatin1(QDBusMetaType::typeToSignature(value.metaType()));
    };
    QStringList writable;
    std::map<QString, QVariantMap> all;
    for (const QString& name : {root, player}) {
        const QDBusMessage answer = client->call("org.freedesktop.DBus.Properties", "GetAll", {name});
        ASSERT_FALSE(failed(answer));
        // The answer is a dictionary of variants, which arrives undecoded and needs the cast.
        all[name] = qdbus_cast<QVariantMap>(answer.arguments().value(0).value<QDBusArgument>());
    }
    std::size_t listed = 0;
    for (const Declared& property : declared) {
        // Only the two media-player interfaces were read with GetAll, so properties declared
        // elsewhere are left out.
        if (property.interface != root && property.interface != player) continue;
        ++listed;
        const QDBusMessage answer =
            client->call("org.freedesktop.DBus.Properties", "Get", {property.interface, property.name});
        ASSERT_FALSE(failed(answer)) << property.name.toStdString();
        // Get wraps its value in a variant, which is opened first; otherwise the type would always
        // be "v".
        EXPECT_EQ(typeOf(answer.arguments().value(0).value<QDBusVariant>().variant()), property.type)
            << property.name.toStdString();
        ASSERT_TRUE(all[property.interface].contains(property.name)) << property.name.toStdString();
        EXPECT_EQ(typeOf(all[property.interface].value(property.name)), property.type)
            << property.name.toStdString() << " in GetAll";
        if (property.writable) writable << property.name;
    }
    // Every declared property was found in GetAll above, so equal counts mean that GetAll has
    // nothing undeclared.
    EXPECT_EQ(listed, all[root].size() + all[player].size()) << "GetAll serves what is declared, no more";
    // The order in the XML does not matter, so the names are sorted before the comparison.
    writable.sort();
    EXPECT_EQ(writable, (QStringList{"LoopStatus", "Rate", "Shuffle", "Volume"}));
}

TEST_F(MprisServiceTest, SetPositionMovesOnlyTheCurrentSong) {
    service->publish(song(NowPlaying::State::playing, 10.0));
    EXPECT_FALSE(failed(
        client->call(player, "SetPosition", {QVariant::fromValue(songPath()), qlonglong(30'000'000)})));
    // 30'000'000 µs reach the handler as 30.0 s.
    ASSERT_EQ(positions, std::vector<double>{30.0});

    struct Case {
        const char* what;
        QDBusObjectPath track;
        qlonglong position;
    };
    // The types are right in each row and only the values are impossible, so the error is Failed,
    // not InvalidArgs. The first row has a position that would do for the current song, so only
    // the track can be the reason. The last asks for 201 s in a song of 200.5 s.
    const Case refused[] = {
        {"a song that is no longer loaded", QDBusObjectPath(MprisService::trackPath(QUuid::createUuid())),
         30'000'000},
        {"a position before the start", songPath(), -1},
        {"a position past the end", songPath(), 201'000'000},
    };
    for (const Case& c : refused) {
        const QDBusMessage reply =
            client->call(player, "SetPosition", {QVariant::fromValue(c.track), c.position});
        EXPECT_TRUE(failed(reply)) << c.what;
        EXPECT_EQ(reply.errorName(), "org.freedesktop.DBus.Error.Failed") << c.what;
    }
    EXPECT_EQ(positions.size(), 1u) << "a refused change moves nothing";

    // The path that was accepted at the start names no loaded song any more.
    service->publish(NowPlaying{});
    EXPECT_TRUE(failed(client->call(player, "SetPosition", {QVariant::fromValue(songPath()), qlonglong(1)})))
        << "nothing loaded";
}

TEST_F(MprisServiceTest, SeekMovesByAnOffsetAndPastTheEndGoesToTheNextSong) {
    service->publish(song(NowPlaying::State::paused, 100.0));
    // The handler only records and nothing is published in between, so each offset counts from 100
    // s: 100 + 5 = 105, and 100 - 150 = -50, which is held at 0.
    client->call(player, "Seek", {qlonglong(5'000'000)});
    client->call(player, "Seek", {qlonglong(-150'000'000)});
    EXPECT_EQ(positions, (std::vector<double>{105.0, 0.0}));
    // 100 + 101 = 201 s is past the end at 200.5 s. That is a request for the next song, not a
    // jump to the end.
    client->call(player, "Seek", {qlonglong(101'000'000)});
    EXPECT_EQ(calls, std::vector<std::string>{"next"});
}

TEST_F(MprisServiceTest, AnnouncesAJumpOfThePositionAsASeek) {
    // The first publication loads the song and the second repeats it, and neither is a jump. Only
    // the third is: a paused song should still be at 10 s.
    service->publish(song(NowPlaying::State::paused, 10.0));
    service->publish(song(NowPlaying::State::paused, 10.0));
    service->publish(song(NowPlaying::State::paused, 42.0));
    pump(100);
    EXPECT_EQ(client->seeks, std::vector<qlonglong>{42'000'000});

    // Another song starting at 0 is no seek.
    NowPlaying other = song(NowPlaying::State::playing, 0.0);
    // A new id is what makes it another song. With the old id, going from 42 to 0 would be a jump
    // and a second signal.
    other.item->id = QUuid::createUuid();
    service->publish(other);
    pump(100);
    EXPECT_EQ(client->seeks.size(), 1u);
}

TEST(MprisServiceWithoutBus, WorksSilently) {
    // An address that leads to no bus must not make the constructor throw; the service just stays
    // unregistered.
    MprisService service(std::string("unix:path=/nonexistent/quorvel-test-bus"));
    EXPECT_FALSE(service.isRegistered());
    NowPlaying nowPlaying;
    nowPlaying.state = NowPlaying::State::paused;
    nowPlaying.item = NowPlaying::Item{QUuid::createUuid(), "a", "b", 10, 4, 0};
    service.publish(nowPlaying);
    // The state is kept in the service itself and can be read without a bus. The song is paused,
    // so the position is exactly the 4 s published.
    EXPECT_EQ(service.nowPlaying(), nowPlaying);
    EXPECT_DOUBLE_EQ(service.position(), 4.0);
    // On a bus this would announce CanQuit. Here it only has to return.
    service.setQuitHandler([] {});
}

}  // namespace
}  // namespace quorvel
