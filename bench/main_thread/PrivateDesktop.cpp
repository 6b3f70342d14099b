#include "bench/main_thread/PrivateDesktop.hpp"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include "platform/async/MainThread.hpp"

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
    environment_ = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"WAYLAND_DISPLAY", "SESSION_MANAGER", "QT_QPA_PLATFORMTHEME"})
        environment_.remove(QString::fromLatin1(name));
    environment_.insert("DISPLAY", display_.name());
    environment_.insert("QT_QPA_PLATFORM", "xcb");
    environment_.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(bus_.address()));
    environment_.insert("PULSE_SERVER", QString::fromStdString(pulse_.serverString()));
    windowManager_.setProcessEnvironment(environment_);
    windowManager_.start("openbox", {"--sm-disable"});
    if (!windowManager_.waitForStarted(10000) ||
        !async::runEventLoopUntil([&] { return tool("xdotool", {"get_desktop"}) == "0"; }, 20s)) {
        failure_ = "openbox did not take the screen";
    }
}

PrivateDesktop::~PrivateDesktop() {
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
    for (const char* folder : {"home", "data", "config", "cache", "runtime", "tmp"})
        fs::create_directories(base / folder);
    fs::permissions(base / "runtime", fs::perms::owner_all);
    test::writeSongLibrary(base / "data" / "Quorvel" / "library.json", songs);
    QProcessEnvironment environment = environment_;
    const auto set = [&](const char* name, const char* folder) {
        environment.insert(QString::fromLatin1(name), QString::fromStdString((base / folder).string()));
    };
    set("HOME", "home");
    set("XDG_DATA_HOME", "data");
    set("XDG_CONFIG_HOME", "config");
    set("XDG_CACHE_HOME", "cache");
    set("XDG_RUNTIME_DIR", "runtime");
    set("TMPDIR", "tmp");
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
            mainWindow_ =
                tool("xdotool", {"search", "--onlyvisible", "--name", "^Quorvel$"}).section('\n', 0, 0);
            return !mainWindow_.isEmpty();
        },
        30s);
}

void PrivateDesktop::stop() {
    if (program_.state() != QProcess::NotRunning) {
        program_.kill();
        program_.waitForFinished(10000);
    }
    mainWindow_.clear();
    home_.reset();
}

QString PrivateDesktop::tool(const QString& name, const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(environment_);
    process.start(name, arguments);
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

void PrivateDesktop::focusMainWindow() {
    tool("xdotool", {"windowactivate", "--sync", mainWindow_});
    async::runEventLoopUntil([&] { return tool("xdotool", {"getactivewindow"}) == mainWindow_; }, 5s);
}

void PrivateDesktop::press(const QString& key) { tool("xdotool", {"key", key}); }

}  // namespace quorvel::bench
