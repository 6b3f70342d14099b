// The real program's MPRIS player as the desktop's tools see it: playerctl's stop, volume, loop,
// shuffle and open against the binary on a private desktop, and the settings they change kept in
// the library like any other change; dbus-send's property writes in a type other than the
// property's own refused, and a rate of 0 pausing.
#include "tests/e2e/ShellOnPrivateDesktop.hpp"

namespace quorvel::e2e {
namespace {

class MprisPlayerOnPrivateDesktop : public ShellOnPrivateDesktop {
protected:
    // playerctl's exit code for a command.
    int playerctlExit(const QStringList& arguments) {
        return run(QStringLiteral("playerctl"), playerctlArguments(arguments)).exitCode;
    }

    // dbus-send's write of a property of the player, `value` in dbus-send's form ("double:0.5").
    ToolRun setProperty(const QString& property, const QString& value) {
        return run(QStringLiteral("dbus-send"),
                   {"--session", "--print-reply", "--dest=org.mpris.MediaPlayer2.quorvel",
                    "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties.Set",
                    "string:org.mpris.MediaPlayer2.Player", "string:" + property, "variant:" + value});
    }

    // Waits until playerctl shows `expected` for `arguments`.
    bool shows(const QStringList& arguments, const QString& expected) {
        return waitUntil([&] { return playerctl(arguments) == expected; }, 10s);
    }
};

TEST_F(MprisPlayerOnPrivateDesktop, playerctlStopsAndChangesVolumeLoopAndShuffleWhichAreSaved) {
    start();

    // What the library holds: the default volume, no repeat, no shuffle.
    EXPECT_NEAR(playerctl({"volume"}).toDouble(), 0.7, 1e-6);
    EXPECT_EQ(playerctl({"loop"}), "None");
    EXPECT_EQ(playerctl({"shuffle"}), "Off");

    // Every change a desktop widget can make, read back at once.
    struct Change {
        QStringList command;
        QStringList query;
        QString shown;
    };
    const Change changes[] = {
        {{"volume", "0.4"}, {"volume"}, "0.400000"}, {{"volume", "0.1-"}, {"volume"}, "0.300000"},
        {{"loop", "Track"}, {"loop"}, "Track"},      {{"loop", "Playlist"}, {"loop"}, "Playlist"},
        {{"shuffle", "On"}, {"shuffle"}, "On"},      {{"shuffle", "Toggle"}, {"shuffle"}, "Off"},
        {{"shuffle", "Toggle"}, {"shuffle"}, "On"},
    };
    for (const Change& change : changes) {
        const ToolRun ran = run(QStringLiteral("playerctl"), playerctlArguments(change.command));
        EXPECT_EQ(ran.exitCode, 0) << change.command.join(' ').toStdString() << ": "
                                   << ran.errors.toStdString();
        EXPECT_TRUE(shows(change.query, change.shown))
            << change.command.join(' ').toStdString() << " shows " << playerctl(change.query).toStdString();
    }

    // Stop is the program's stop: the song is no longer loaded; play starts again.
    playFirstSong();
    QProcess follow;
    follow.setProcessEnvironment(environment);
    follow.start(QStringLiteral("playerctl"), playerctlArguments({"--follow", "status"}));
    ASSERT_TRUE(follow.waitForStarted(10000));
    ASSERT_TRUE(waitUntil([&] { return follow.bytesAvailable() > 0; }, 10s))
        << "playerctl --follow said nothing";
    EXPECT_EQ(playerctlExit({"stop"}), 0);
    EXPECT_TRUE(shows({"status"}, "Stopped"));
    EXPECT_EQ(playerctl({"metadata", "xesam:title"}), "") << "nothing is loaded after a stop";
    EXPECT_EQ(playerctlExit({"stop"}), 0) << "stopping what is stopped does nothing, without an error";
    EXPECT_TRUE(waitUntil([&] { return follow.readAll().contains("Stopped"); }, 10s))
        << "the stop was never announced";
    follow.kill();
    follow.waitForFinished();

    // The program opens no URIs: a clean refusal, and the program goes on.
    const ToolRun open =
        run(QStringLiteral("playerctl"),
            playerctlArguments(
                {"open", "file://" + QString::fromStdString((base() / "music" / "x.wav").string())}));
    EXPECT_NE(open.exitCode, 0) << open.output.toStdString();
    EXPECT_EQ(playerctl({"status"}), "Stopped");
    playFirstSong();

    // Quit: the settings the desktop changed are in the library file, as after any change.
    tool("dbus-send", {"--session", "--print-reply", "--dest=org.mpris.MediaPlayer2.quorvel",
                       "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Quit"});
    ASSERT_TRUE(quitWithin(15s));
    const Preferences saved = LibraryCodec::decode(readFile(libraryFile())).preferences;
    EXPECT_FLOAT_EQ(saved.volume, 0.3F);
    EXPECT_EQ(saved.repeatMode, RepeatMode::all);
    EXPECT_TRUE(saved.shuffle);
}

TEST_F(MprisPlayerOnPrivateDesktop, dbusSendWritesOfAnotherTypeAreRefusedAndRateZeroPauses) {
    start();
    struct Write {
        const char* property;
        const char* value;
    };
    // A text, a truth value or an integer is no volume; a text or a number no shuffle; a number no
    // loop status; and only the rate of 1 is there to be set (0 pauses, below).
    for (const Write& write :
         {Write{"Volume", "string:-5"}, Write{"Volume", "boolean:true"}, Write{"Volume", "int32:0"},
          Write{"Volume", "objpath:/x"}, Write{"Shuffle", "string:bogus"}, Write{"Shuffle", "int32:1"},
          Write{"LoopStatus", "int32:2"}, Write{"Rate", "string:0"}, Write{"Rate", "double:2"},
          Write{"Volume", "double:nan"}}) {
        const ToolRun ran = setProperty(write.property, write.value);
        EXPECT_NE(ran.exitCode, 0) << write.property << " " << write.value;
        EXPECT_TRUE(ran.errors.contains("org.freedesktop.DBus.Error.InvalidArgs"))
            << write.property << " " << write.value << ": " << ran.errors.toStdString();
    }
    EXPECT_NEAR(playerctl({"volume"}).toDouble(), 0.7, 1e-6) << "the library's volume, untouched";
    EXPECT_EQ(playerctl({"shuffle"}), "Off");
    EXPECT_EQ(playerctl({"loop"}), "None");

    // In its own type the write is taken.
    EXPECT_EQ(setProperty("Volume", "double:0.25").exitCode, 0);
    EXPECT_TRUE(shows({"volume"}, "0.250000"));

    // A rate of 0 is the interface's pause.
    playFirstSong();
    const ToolRun paused = setProperty("Rate", "double:0");
    EXPECT_EQ(paused.exitCode, 0) << paused.errors.toStdString();
    EXPECT_TRUE(shows({"status"}, "Paused"));
    EXPECT_EQ(playerctl({"metadata", "xesam:title"}).toStdString(), songTitles.front())
        << "paused, not stopped";

    tool("dbus-send", {"--session", "--print-reply", "--dest=org.mpris.MediaPlayer2.quorvel",
                       "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Quit"});
    ASSERT_TRUE(quitWithin(15s));
    const Preferences saved = LibraryCodec::decode(readFile(libraryFile())).preferences;
    EXPECT_FLOAT_EQ(saved.volume, 0.25F);
    EXPECT_FALSE(saved.shuffle);
    EXPECT_EQ(saved.repeatMode, RepeatMode::off);
}

}  // namespace
}  // namespace quorvel::e2e
