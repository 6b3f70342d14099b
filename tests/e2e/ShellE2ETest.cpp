// The real quorvel program on a private desktop, driven from outside: its windows, its menu keys,
// quitting from the desktop and a killed run.
#include <signal.h>

#include "tests/e2e/ProgramOnPrivateDesktop.hpp"

namespace quorvel::e2e {
namespace {

class ShellOnPrivateDesktop : public ProgramOnPrivateDesktop {};

TEST_F(ShellOnPrivateDesktop, playsShowsItsThreeWindowsAndQuitsCleanly) {
    start();
    const QString main = window("Quorvel");
    ASSERT_FALSE(main.isEmpty()) << "no main window";
    const Geometry mainFrame = geometry(main);
    EXPECT_EQ(mainFrame.width, 520);
    EXPECT_EQ(mainFrame.height, 460);
    playFirstSong();

    // The settings window through its shortcut, the mini window through the Window menu: the
    // application menu opened with a click, then by keys the last menu ("Окно") and its second item.
    tool("xdotool", {"windowfocus", "--sync", main});
    tool("xdotool", {"key", "--clearmodifiers", "ctrl+comma"});
    const QString settings = window(QString::fromUtf8("Настройки"));
    ASSERT_FALSE(settings.isEmpty()) << "no settings window";
    // Side by side, so that no window covers another (there is no window manager to place them).
    tool("xdotool", {"windowmove", "--sync", settings, "540", "0"});
    tool("xdotool", {"windowfocus", "--sync", main});
    tool("xdotool", {"mousemove", "--window", main, "24", "10", "click", "1"});
    QThread::msleep(300);
    tool("xdotool", {"key", "Left"});
    QThread::msleep(200);
    tool("xdotool", {"key", "Down", "Return"});
    const QString mini = window("Quorvel mini");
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
