// The real program on a private desktop: it plays, shows its three windows, takes its menu keys
// and quits cleanly; focused controls keep their Space and the error alert closes with Return; a
// killed run leaves the library whole.
#include <signal.h>

#include "tests/e2e/ShellOnPrivateDesktop.hpp"

namespace quorvel::e2e {
namespace {

TEST_F(ShellOnPrivateDesktop, playsShowsItsThreeWindowsAndQuitsCleanly) {
    start();
    const QString main = window("Quorvel");
    ASSERT_FALSE(main.isEmpty()) << "no main window";
    expectDefaultMainSize(geometry(main));
    playFirstSong();

    // The settings window through its shortcut, the mini window through the Window menu.
    tool("xdotool", {"windowfocus", "--sync", main});
    tool("xdotool", {"key", "--clearmodifiers", "ctrl+comma"});
    const QString settings = window(QString::fromUtf8("Настройки"));
    ASSERT_FALSE(settings.isEmpty()) << "no settings window";
    // Side by side, so that no window covers another (there is no window manager to place them).
    tool("xdotool", {"windowmove", "--sync", settings, "540", "0"});
    tool("xdotool", {"windowfocus", "--sync", main});
    const QString mini = openMiniFromTheMenu(main);
    ASSERT_FALSE(mini.isEmpty()) << "no mini window";
    const Geometry miniFrame = geometry(mini);
    EXPECT_EQ(miniFrame.width, 360);
    EXPECT_NEAR(miniFrame.height, 105, 25);

    tool("xdotool", {"windowmove", "--sync", mini, "0", "520"});
    QThread::msleep(800);
    for (const auto& [id, name] : std::vector<std::pair<QString, std::string>>{
             {main, "main-window"}, {settings, "settings-window"}, {mini, "mini-window"}}) {
        const fs::path shot = screenshot(id, name);
        ASSERT_TRUE(fs::exists(shot)) << name;
        EXPECT_GT(fs::file_size(shot), 2000u) << name;
    }
    EXPECT_EQ(playerctl({"status"}), "Playing");

    // The menu commands' keys: the next song, and a new collection.
    tool("xdotool", {"windowfocus", "--sync", main});
    tool("xdotool", {"key", "--clearmodifiers", "ctrl+Right"});
    EXPECT_TRUE(waitUntil(
        [&] {
            return playerctl({"metadata", "xesam:title"}).toStdString() == songTitles[1];
        },
        10s))
        << "Ctrl+Right did not move to the next song";
    tool("xdotool", {"key", "--clearmodifiers", "ctrl+n"});

    // Quit from the desktop while the song plays: the library is written and the preview folder of
    // the run goes away.
    ASSERT_TRUE(waitUntil([&] { return !previewFolders().empty(); }, 20s))
        << "the current song was never prepared";
    const auto beforeQuit = fs::file_time_type::clock::now();
    tool("dbus-send", {"--session", "--print-reply", "--dest=org.mpris.MediaPlayer2.quorvel",
                       "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Quit"});
    ASSERT_TRUE(quitWithin(15s)) << "the program did not end after Quit";
    EXPECT_EQ(quorvel.exitCode(), 0);
    EXPECT_GE(fs::last_write_time(libraryFile()), beforeQuit) << "the library was not written at exit";
    const LibraryState saved = LibraryCodec::decode(readFile(libraryFile()));
    ASSERT_EQ(saved.playlists.size(), 2u) << "Ctrl+N did not add a collection";
    EXPECT_EQ(saved.playlists.front().tracks.size(), songTitles.size());
    EXPECT_EQ(saved.playlists.back().name, "Новая коллекция");
    EXPECT_EQ(saved.selectedID, saved.playlists.back().id);
    EXPECT_TRUE(previewFolders().empty()) << "the preview folder outlived the run";
}

// Space plays and pauses where no focused control uses it: a checkbox of the settings, clicked,
// takes Space for itself, while the song table of the main window still plays with it.
TEST_F(ShellOnPrivateDesktop, aFocusedCheckboxKeepsItsSpaceAndTheSongTablePlaysWithIt) {
    start();
    const QString main = window("Quorvel");
    ASSERT_FALSE(main.isEmpty()) << "no main window";
    tool("xdotool", {"windowfocus", "--sync", main});
    tool("xdotool", {"key", "--clearmodifiers", "ctrl+comma"});
    const QString settings = window(QString::fromUtf8("Настройки"));
    ASSERT_FALSE(settings.isEmpty()) << "no settings window";
    tool("xdotool", {"windowmove", "--sync", settings, "540", "0"});
    tool("xdotool", {"windowfocus", "--sync", settings});

    // "Останавливать после текущей песни", the first control of the form: a click ticks it (the
    // preference is written at once).
    tool("xdotool", {"mousemove", "--window", settings, "110", "62", "click", "1"});
    const bool ticked = waitUntil([&] { return savedPreferences().autoStop; }, 10s);
    screenshot(settings, "settings-checkbox-clicked");
    ASSERT_TRUE(ticked) << "the click did not reach the checkbox";
    tool("xdotool", {"key", "space"});
    EXPECT_TRUE(waitUntil([&] { return !savedPreferences().autoStop; }, 10s))
        << "Space did not reach the box";

    // Back in the main window the song table has the keyboard: Space plays. Had the checkbox's
    // Space gone to playback as well, this one would pause again.
    tool("xdotool", {"windowfocus", "--sync", main});
    tool("xdotool", {"key", "space"});
    EXPECT_TRUE(waitUntil([&] { return playerctl({"status"}) == "Playing"; }, 20s)) << "Space did not play";
    EXPECT_EQ(playerctl({"metadata", "xesam:title"}).toStdString(), songTitles.front());
}

// The error alert is one window, shown again for each new error. Once its copy button has had the
// focus, Return must still close it rather than copy the next error over the clipboard.
TEST_F(ShellOnPrivateDesktop, ReturnClosesTheReusedErrorAlertWithoutCopying) {
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        GTEST_SKIP() << "xclip is not installed";
    // The first two songs' files are gone: playing them fails with an error each.
    for (std::size_t i = 0; i < 2; ++i) fs::remove(base() / "music" / (songTitles[i] + ".wav"));
    start();
    const QString main = window("Quorvel");
    ASSERT_FALSE(main.isEmpty()) << "no main window";

    playerctl({"play"});
    QString alert = alertOver(main);
    ASSERT_FALSE(alert.isEmpty()) << "no error alert for the first song";
    // The copy button gets the focus and copies: the first error is on the clipboard.
    tool("xdotool", {"windowfocus", "--sync", alert});
    tool("xdotool", {"key", "Tab", "space"});
    ASSERT_TRUE(waitUntil([&] { return alertOver(main, 0ms).isEmpty(); }, 10s))
        << "copying did not close the alert";
    const QString firstError = clipboard();
    ASSERT_TRUE(firstError.contains(QString::fromStdString(songTitles[0]))) << firstError.toStdString();

    // The second song, from the song table: the row below the selected first one, played with
    // Return.
    tool("xdotool", {"windowfocus", "--sync", main});
    tool("xdotool", {"key", "Down", "Return"});
    alert = alertOver(main);
    ASSERT_FALSE(alert.isEmpty()) << "no error alert for the second song";
    screenshot(alert, "error-alert-again");
    tool("xdotool", {"windowfocus", "--sync", alert});
    tool("xdotool", {"key", "Return"});
    EXPECT_TRUE(waitUntil([&] { return alertOver(main, 0ms).isEmpty(); }, 10s))
        << "Return did not close the alert";
    EXPECT_EQ(clipboard().toStdString(), firstError.toStdString()) << "Return copied the second error";
}

TEST_F(ShellOnPrivateDesktop, aKilledRunLeavesTheLibraryWholeForTheNextStart) {
    const std::string written = readFile(libraryFile());
    start();
    playFirstSong();
    ASSERT_TRUE(waitUntil([&] { return !previewFolders().empty(); }, 20s));
    ::kill(static_cast<pid_t>(quorvel.processId()), SIGKILL);
    ASSERT_TRUE(quorvel.waitForFinished(10000));

    const LibraryState afterKill = LibraryCodec::decode(readFile(libraryFile()));
    ASSERT_EQ(afterKill.playlists.size(), 1u);
    EXPECT_EQ(afterKill.playlists.front().tracks.size(), songTitles.size());
    EXPECT_EQ(afterKill.selectedID, LibraryCodec::decode(written).selectedID);

    // The next start finds everything; a SIGTERM from the session ends it the normal way.
    start();
    EXPECT_EQ(playerctl({"status"}), "Stopped");
    ::kill(static_cast<pid_t>(quorvel.processId()), SIGTERM);
    ASSERT_TRUE(quitWithin(15s));
    EXPECT_EQ(quorvel.exitCode(), 0);
    const LibraryState afterRestart = LibraryCodec::decode(readFile(libraryFile()));
    ASSERT_EQ(afterRestart.playlists.size(), 1u);
    EXPECT_EQ(afterRestart.playlists.front().tracks, LibraryCodec::decode(written).playlists.front().tracks);
    EXPECT_EQ(afterRestart.selectedID, afterKill.selectedID);
}

}  // namespace
}  // namespace quorvel::e2e
