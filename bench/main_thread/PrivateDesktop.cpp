/*
 * Brings up the display, bus and sound server, then a window manager inside them, and stops at the
 * first step that fails, leaving the reason in failure_. Each start() ends the previous program
 * and launches the next on a new temporary home, then waits first for its bus name and then for
 * its window. The window id found there is what focusMainWindow() works with, so start() has to
 * succeed before it.
 */
#include "bench/main_thread/PrivateDesktop.hpp"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include "platform/async/MainThread.hpp"
#include "tests/support/PrivateUserEnvironment.hpp"

namespace quorvel::bench {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

PrivateDesktop::PrivateDesktop() {
    if (!display_.started()) {
        failure_ = "Xvfb did not start";
        return;
    }
    if (!bus_.started()) {
        failure_ = "dbus-daemon did not start";
        return;
    }
    if (!pulse_.started()) {
        failure_ = "pulseaudio did not start";
        return;
    }
    environment_ = test::privateServersEnvironment(bus_.address(), pulse_.serverString());
    environment_.insert("DISPLAY", display_.name());
    environment_.insert("QT_QPA_PLATFORM", "xcb");
    windowManager_.setProcessEnvironment(environment_);
    windowManager_.start("openbox", {"--sm-disable"});
    // A started process may not manage the screen yet, so the desktop number is polled until
    // xdotool reports 0.
    if (!windowManager_.waitForStarted(10000) ||
        !async::runEventLoopUntil([&] { return tool("xdotool", {"get_desktop"}) == "0"; }, 20s)) {
        failure_ = "openbox did not take the screen";
    }
}

PrivateDesktop::~PrivateDesktop() {
    // The program goes first, then the window manager; the servers are members, destroyed after
    // this body, so they outlast both.
    stop();
    if (windowManager_.state() != QProcess::NotRunning) {
        windowManager_.terminate();
        if (!windowManager_.waitForFinished(5000)) {
            windowManager_.kill();
            windowManager_.waitForFinished(5000);
        }
    }
}

bool PrivateDesktop::start(const QString& program, const std::vector<test::LibrarySong>& songs) {
    stop();
    home_ = std::make_unique<QTemporaryDir>();
    const fs::path base = home_->path().toStdString();
    // A copy, so that this run's folders stay out of environment_, which tool() and later starts
    // use.
    QProcessEnvironment environment = environment_;
    test::usePrivateUserFolders(environment, base);
    test::writeSongLibrary(base / "data" / "Quorvel" / "library.json", songs);
    program_.setProcessEnvironment(environment);
    program_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program_.setStandardOutputFile(QProcess::nullDevice());
    program_.start(program, {});
    if (!program_.waitForStarted(10000)) return false;

    QDBusConnection bus =
        QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), "quorvel-bench-desktop");
    const bool onBus = async::runEventLoopUntil(
        [&] { return bus.interface()->isServiceRegistered("org.mpris.MediaPlayer2.quorvel").value(); }, 30s);
    if (!onBus) return false;
    return async::runEventLoopUntil(
        [&] {
            // The search prints one window id per line and the first is kept; an empty result
            // means no visible window has exactly this title yet, and the search is repeated.
            mainWindow_ =
                tool("xdotool", {"search", "--onlyvisible", "--name", "^Quorvel$"}).section('\n', 0, 0);
            return !mainWindow_.isEmpty();
        },
        30s);
}

void PrivateDesktop::stop() {
    if (program_.state() != QProcess::NotRunning) {
        program_.kill();
        // The process has to be gone before home_.reset() deletes the folders it works in.
        program_.waitForFinished(10000);
    }
    mainWindow_.clear();
    home_.reset();
}

QString PrivateDesktop::tool(const QString& name, const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(environment_);
    process.start(name, arguments);
    // Also false when the tool could not be started, so callers get an empty string for that as
    // for a timeout; the exit code is not looked at.
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

void PrivateDesktop::focusMainWindow() {
    tool("xdotool", {"windowactivate", "--sync", mainWindow_});
    // Keys go to whichever window has the focus, so this waits up to 5 s for the window manager to
    // report the main window as active.
    async::runEventLoopUntil([&] { return tool("xdotool", {"getactivewindow"}) == mainWindow_; }, 5s);
}

void PrivateDesktop::press(const QString& key) { tool("xdotool", {"key", key}); }

}  // namespace quorvel::bench
