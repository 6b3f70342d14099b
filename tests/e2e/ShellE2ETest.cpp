// The real quorvel program on a private desktop: its own X server, session bus, sound server and
// home. The test drives it only from outside, as a user and the desktop would: MPRIS through
// playerctl and dbus-send, keys and clicks through xdotool, signals; screenshots come from the X
// server itself. Needs xvfb, xdotool, ffmpeg (x11grab), playerctl, dbus and pulseaudio; xclip to
// read the desktop's clipboard.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "library/Bookmark.hpp"
#include "library/LibraryCodec.hpp"
#include "tests/e2e/PrivateDisplay.hpp"
#include "tests/support/PrivatePulseServer.hpp"
#include "tests/support/PrivateSessionBus.hpp"
#include "tests/support/SoundFiles.hpp"

namespace quorvel::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

#ifdef QUORVEL_PROGRAM
const QString program = QStringLiteral(QUORVEL_PROGRAM);
#else
const QString program;
#endif

const std::vector<std::string> songTitles = {"Первая песня", "Вторая песня", "Третья песня"};

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        QCoreApplication::processEvents();
        QThread::msleep(50);
    }
    return done();
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class ShellOnPrivateDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (program.isEmpty()) GTEST_SKIP() << "the quorvel program is not part of this build";
        for (const char* tool : {"xdotool", "ffmpeg", "playerctl", "dbus-send"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        if (!display.started()) GTEST_SKIP() << "Xvfb could not start";
        if (!pulse.started()) GTEST_SKIP() << "pulseaudio could not start; see " << pulse.logFile();
        if (!bus.started()) GTEST_SKIP() << "dbus-daemon could not start";
        ASSERT_TRUE(root.isValid());
        const fs::path base = root.path().toStdString();
        for (const char* folder : {"home", "data", "config", "cache", "runtime", "tmp", "music"})
            fs::create_directories(base / folder);
        fs::permissions(base / "runtime", fs::perms::owner_all);
        environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("SESSION_MANAGER"));
        const auto set = [&](const char* name, const fs::path& value) {
            environment.insert(QString::fromLatin1(name), QString::fromStdString(value.string()));
        };
        set("HOME", base / "home");
        set("XDG_DATA_HOME", base / "data");
        set("XDG_CONFIG_HOME", base / "config");
        set("XDG_CACHE_HOME", base / "cache");
        set("XDG_RUNTIME_DIR", base / "runtime");
        set("TMPDIR", base / "tmp");
        environment.insert(QStringLiteral("DISPLAY"), display.name());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromStdString(bus.address()));
        environment.insert(QStringLiteral("PULSE_SERVER"), QString::fromStdString(pulse.serverString()));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORMTHEME"));
        writeLibrary(base);
    }

    void TearDown() override {
        if (quorvel.state() != QProcess::NotRunning) {
            quorvel.kill();
            quorvel.waitForFinished(5000);
        }
    }

    fs::path base() const { return root.path().toStdString(); }
    fs::path libraryFile() const { return base() / "data" / "Quorvel" / "library.json"; }

    // A collection "Сет" of three 30-second songs whose titles are their file names.
    void writeLibrary(const fs::path& folder) {
        LibraryState state;
        Playlist playlist = Playlist::make("Сет");
        int number = 0;
        for (const auto& title : songTitles) {
            const fs::path file = folder / "music" / (title + ".wav");
            testing::writeSound(file, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 30 * 44100,
                                testing::sine(330.0 + 110.0 * number++, 44100, 0.3f));
            Track track;
            track.id = QUuid::createUuid();
            track.bookmark = Bookmark::create(file);
            track.fallbackPath = file.string();
            track.title = title;
            track.artist = "Оркестр";
            track.duration = 30;
            playlist.tracks.push_back(track);
        }
        state.playlists.push_back(playlist);
        state.selectedID = playlist.id;
        fs::create_directories(libraryFile().parent_path());
        std::ofstream(libraryFile(), std::ios::binary) << LibraryCodec::encode(state);
    }

    // Runs a tool in the program's environment; its standard output, trimmed.
    QString tool(const QString& name, const QStringList& arguments, int timeoutMs = 10000) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(name, arguments);
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    QString playerctl(const QStringList& arguments) {
        return tool(QStringLiteral("playerctl"), QStringList{QStringLiteral("--player=quorvel")} + arguments);
    }

    void start() {
        quorvel.setProcessEnvironment(environment);
        quorvel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        quorvel.start(program, {});
        ASSERT_TRUE(quorvel.waitForStarted(10000));
        // The media keys are on the bus once the model is up.
        ASSERT_TRUE(
            waitUntil([&] { return tool("playerctl", {"--list-all"}).split('\n').contains("quorvel"); }, 30s))
            << "playerctl never saw the program";
    }

    void playFirstSong() {
        playerctl({"play"});
        ASSERT_TRUE(waitUntil([&] { return playerctl({"status"}) == "Playing"; }, 20s));
        EXPECT_EQ(playerctl({"metadata", "xesam:title"}).toStdString(), songTitles.front());
    }

    // The run's preview folder, once the preparation of the current song made it.
    std::vector<fs::path> previewFolders() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(base() / "tmp"))
            if (entry.path().filename().string().rfind("Quorvel-preview-", 0) == 0)
                found.push_back(entry.path());
        return found;
    }

    // The X window whose title is exactly `title`, waiting for it to appear.
    QString window(const QString& title) {
        QString id;
        waitUntil(
            [&] {
                id = tool("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"})
                         .section('\n', 0, 0);
                return !id.isEmpty();
            },
            15s);
        return id;
    }

    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
    };

    Geometry geometry(const QString& id) {
        Geometry g;
        for (const QString& line : tool("xdotool", {"getwindowgeometry", "--shell", id}).split('\n')) {
            const QString value = line.section('=', 1);
            if (line.startsWith("X=")) g.x = value.toInt();
            if (line.startsWith("Y=")) g.y = value.toInt();
            if (line.startsWith("WIDTH=")) g.width = value.toInt();
            if (line.startsWith("HEIGHT=")) g.height = value.toInt();
        }
        return g;
    }

    // A PNG of the window as the X server shows it.
    fs::path screenshot(const QString& id, const std::string& name) {
        const Geometry g = geometry(id);
        const fs::path folder = fs::current_path() / "screenshots";
        fs::create_directories(folder);
        const fs::path file = folder / (name + ".png");
        fs::remove(file);
        tool("ffmpeg",
             {"-loglevel", "error", "-f", "x11grab", "-video_size",
              QStringLiteral("%1x%2").arg(g.width).arg(g.height), "-i",
              QStringLiteral("%1.0+%2,%3").arg(display.name()).arg(g.x).arg(g.y), "-frames:v", "1", "-y",
              QString::fromStdString(file.string())},
             20000);
        return file;
    }

    Preferences savedPreferences() const {
        try {
            return LibraryCodec::decode(readFile(libraryFile())).preferences;
        } catch (const std::exception&) {
            return {};  // caught between the write and its rename
        }
    }

    // A window titled "Quorvel" other than `main`: the error alert. Waits up to `timeout` for it.
    QString alertOver(const QString& main, std::chrono::milliseconds timeout = 15s) {
        QString found;
        waitUntil(
            [&] {
                for (const QString& id :
                     tool("xdotool", {"search", "--onlyvisible", "--name", "^Quorvel$"}).split('\n'))
                    if (!id.isEmpty() && id != main) found = id;
                return !found.isEmpty();
            },
            timeout);
        return found;
    }

    // The text on the private desktop's clipboard.
    QString clipboard() { return tool("xclip", {"-o", "-selection", "clipboard"}); }

    bool quitWithin(std::chrono::milliseconds timeout) {
        return quorvel.waitForFinished(static_cast<int>(timeout.count())) &&
               quorvel.exitStatus() == QProcess::NormalExit;
    }

    test::PrivateDisplay display;
    test::PrivatePulseServer pulse;
    test::PrivateSessionBus bus;
    QTemporaryDir root;
    QProcessEnvironment environment;
    QProcess quorvel;
};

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
