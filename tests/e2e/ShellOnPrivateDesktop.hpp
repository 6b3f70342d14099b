#pragma once

// The real quorvel program on a private desktop: its own X server, session bus, sound server and
// home. Tests drive it only from outside, as a user and the desktop would: MPRIS through
// playerctl and dbus-send, keys and clicks through xdotool, signals; screenshots come from the X
// server itself. Needs xvfb, xdotool, x11-utils, ffmpeg (x11grab), playerctl, dbus and
// pulseaudio; the desktop with a window manager needs openbox; xclip reads its clipboard.
#include <gtest/gtest.h>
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
#include "tests/support/PrivateUserEnvironment.hpp"
#include "tests/support/SongLibrary.hpp"
#include "tests/support/SoundFiles.hpp"

namespace quorvel::e2e {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

#ifdef QUORVEL_PROGRAM
inline const QString program = QStringLiteral(QUORVEL_PROGRAM);
#else
inline const QString program;
#endif

inline const std::vector<std::string> songTitles = {"Первая песня", "Вторая песня", "Третья песня"};

inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        QCoreApplication::processEvents();
        QThread::msleep(50);
    }
    return done();
}

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class ShellOnPrivateDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (program.isEmpty()) GTEST_SKIP() << "the quorvel program is not part of this build";
        for (const char* tool : {"xdotool", "xwininfo", "ffmpeg", "playerctl", "dbus-send"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        if (!display.started()) GTEST_SKIP() << "Xvfb could not start";
        if (!pulse.started()) GTEST_SKIP() << "pulseaudio could not start; see " << pulse.logFile();
        if (!bus.started()) GTEST_SKIP() << "dbus-daemon could not start";
        ASSERT_TRUE(root.isValid());
        const fs::path base = root.path().toStdString();
        environment = test::privateServersEnvironment(bus.address(), pulse.serverString());
        test::usePrivateUserFolders(environment, base);
        environment.insert(QStringLiteral("DISPLAY"), display.name());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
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
        std::vector<test::LibrarySong> songs;
        int number = 0;
        for (const auto& title : songTitles) {
            const fs::path file = folder / "music" / (title + ".wav");
            testing::writeSound(file, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 30 * 44100,
                                testing::sine(330.0 + 110.0 * number++, 44100, 0.3f));
            songs.push_back({file, title, 30});
        }
        test::writeSongLibrary(libraryFile(), songs);
    }

    // How a tool run in the program's environment ended: its exit code (-1 when it did not finish
    // in time) and its output, trimmed.
    struct ToolRun {
        int exitCode = -1;
        QString output;
        QString errors;
    };

    ToolRun run(const QString& name, const QStringList& arguments, int timeoutMs = 10000) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(name, arguments);
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
                QString::fromUtf8(process.readAllStandardError()).trimmed()};
    }

    // Runs a tool in the program's environment; its standard output, trimmed.
    QString tool(const QString& name, const QStringList& arguments, int timeoutMs = 10000) {
        return run(name, arguments, timeoutMs).output;
    }

    QStringList playerctlArguments(const QStringList& arguments) const {
        return QStringList{QStringLiteral("--player=quorvel")} + arguments;
    }

    QString playerctl(const QStringList& arguments) {
        return tool(QStringLiteral("playerctl"), playerctlArguments(arguments));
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

    // Where the window's content lies on the screen. (xdotool's own reading counts the offset in a
    // window manager's frame twice.)
    Geometry geometry(const QString& id) {
        Geometry g;
        for (const QString& line : tool("xwininfo", {"-id", id}).split('\n')) {
            const QString value = line.section(':', 1).trimmed();
            if (line.contains("Absolute upper-left X:")) g.x = value.toInt();
            if (line.contains("Absolute upper-left Y:")) g.y = value.toInt();
            if (line.contains("Width:")) g.width = value.toInt();
            if (line.contains("Height:")) g.height = value.toInt();
        }
        return g;
    }

    // A PNG of the window as the X server shows it.
    fs::path screenshot(const QString& id, const std::string& name) { return screenshot(geometry(id), name); }

    // A PNG of an area of the screen.
    fs::path screenshot(const Geometry& g, const std::string& name) {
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

    // Presses keys (xdotool names) in whichever window has the focus.
    void keys(const QStringList& names) { tool("xdotool", QStringList{"key", "--clearmodifiers"} + names); }

    // Opens "Quorvel mini" from the main window's menus: the application menu opened with a click,
    // then by keys the last menu ("Окно") and its second item.
    QString openMiniFromTheMenu(const QString& main) {
        tool("xdotool", {"mousemove", "--window", main, "24", "10", "click", "1"});
        QThread::msleep(300);
        tool("xdotool", {"key", "Left"});
        QThread::msleep(200);
        tool("xdotool", {"key", "Down", "Return"});
        return window("Quorvel mini");
    }

    // Whether a window of exactly this title is shown.
    bool shown(const QString& title) {
        return !tool("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"}).isEmpty();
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

    // The main window's client area is its content of 520 × 460 points and the menu bar on top of
    // it; the menu bar's height is the font's.
    static void expectDefaultMainSize(const Geometry& frame) {
        EXPECT_EQ(frame.width, 520);
        EXPECT_GT(frame.height, 460 + 10) << "the menu bar comes out of the content";
        EXPECT_LT(frame.height, 460 + 60);
    }

    test::PrivateDisplay display;
    test::PrivatePulseServer pulse;
    test::PrivateSessionBus bus;
    QTemporaryDir root;
    QProcessEnvironment environment;
    QProcess quorvel;
};

}  // namespace quorvel::e2e
