/*
 * Starts a private X server, session bus, sound server and accessibility bus, and builds the
 * environment that programs need to use them. The servers are members, already constructed when
 * the constructor's body checks them one by one; it stops at the first failure and leaves the
 * reason in failure_, so failure() is to be read before anything else. Underflows are counted from
 * the sound server's log, starting at a length taken earlier with soundLogLength(). The free
 * functions prepare a run's folders and run tools with a time limit.
 */
#include "bench/instrumental_e2e/Desktop.hpp"

#include <sys/stat.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QThread>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/PrivateUserEnvironment.hpp"

namespace quorvel::bench {

namespace fs = std::filesystem;

namespace {

// The server's debug log has one line per underflow it sends a client ("Actual underrun of
// 'stream'", or "Implicit underrun" when it found the queue empty on its own).
constexpr const char* underflowLine = " underrun of '";

}  // namespace

// Changes this process's own environment, which the sound server inherits. It works because
// debugSoundLog_ is declared before pulse_ and so is constructed first; keep that order.
Desktop::DebugSoundLog::DebugSoundLog() { setenv("PULSE_LOG", "4", 1); }

Desktop::Desktop() {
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
    // The log level is meant for the server, but PulseAudio's client library reads the same
    // variable. The Qt variables go so that accessibility is turned on through the bus below.
    for (const char* name : {"PULSE_LOG", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "QT_ACCESSIBILITY"})
        environment_.remove(QString::fromLatin1(name));
    environment_.insert("DISPLAY", display_.name());
    environment_.insert("QT_QPA_PLATFORM", "xcb");

    // The accessibility bus, on the session bus as a desktop starts it, turned on as a screen
    // reader turns it on.
    QProcessEnvironment launcher = environment_;
    // The launcher gets the folder of the bus socket as its runtime folder: "unix:path=/tmp/x/bus"
    // gives "/tmp/x". The change is made in a copy, so environment_ keeps its own value.
    launcher.insert(
        "XDG_RUNTIME_DIR",
        QString::fromStdString(
            (fs::path(bus_.address().substr(std::string("unix:path=").size())).parent_path()).string()));
    accessibilityLauncher_.setProcessEnvironment(launcher);
    accessibilityLauncher_.setStandardOutputFile(QProcess::nullDevice());
    accessibilityLauncher_.setStandardErrorFile(QProcess::nullDevice());
    accessibilityLauncher_.start("/usr/libexec/at-spi-bus-launcher", {"--launch-immediately"});
    if (!accessibilityLauncher_.waitForStarted(10000)) {
        failure_ = "at-spi-bus-launcher did not start (at-spi2-core)";
        return;
    }
    QDBusConnection session =
        QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), "quorvel-bench-desktop");
    // A started process has not necessarily taken its bus name yet, so the address is asked for up
    // to 100 times with a pause of 100 ms after a failed call.
    for (int attempt = 0; attempt < 100 && accessibilityBus_.isEmpty(); ++attempt) {
        const QDBusMessage reply = session.call(
            QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"),
            QDBus::Block, 2000);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            accessibilityBus_ = reply.arguments().first().toString();
        else
            QThread::msleep(100);
    }
    if (accessibilityBus_.isEmpty()) {
        failure_ = "the accessibility bus did not come up";
        return;
    }
    QDBusMessage enable = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus",
                                                         "org.freedesktop.DBus.Properties", "Set");
    // Set expects its value as a D-Bus variant; without the QDBusVariant wrapper a plain boolean
    // would be sent and the signature would not match.
    enable.setArguments({"org.a11y.Status", "ScreenReaderEnabled", QVariant::fromValue(QDBusVariant(true))});
    if (session.call(enable, QDBus::Block, 5000).type() != QDBusMessage::ReplyMessage)
        failure_ = "the accessibility bus could not be turned on";
}

Desktop::~Desktop() {
    // Done in the body because the members, the session bus among them, are still alive here.
    if (accessibilityLauncher_.state() != QProcess::NotRunning) {
        accessibilityLauncher_.terminate();
        if (!accessibilityLauncher_.waitForFinished(5000)) {
            accessibilityLauncher_.kill();
            accessibilityLauncher_.waitForFinished(5000);
        }
    }
    // Frees the fixed name, so that a later Desktop opens a new connection to its own bus and does
    // not get this one back.
    QDBusConnection::disconnectFromBus("quorvel-bench-desktop");
}

std::size_t Desktop::soundLogLength() const {
    std::error_code error;
    const auto size = fs::file_size(pulse_.logFile(), error);
    // An unreadable log counts as length 0, which makes underflowsSince() count from its
    // beginning.
    return error ? 0 : static_cast<std::size_t>(size);
}

int Desktop::underflowsSince(std::size_t logLength) const {
    std::ifstream log(pulse_.logFile(), std::ios::binary);
    log.seekg(static_cast<std::streamoff>(logLength));
    int count = 0;
    // "Actual underrun of 'music'" counts; a line that also contains " drain " does not.
    for (std::string line; std::getline(log, line);)
        if (line.find(underflowLine) != std::string::npos && line.find(" drain ") == std::string::npos)
            ++count;
    return count;
}

void Desktop::openSoundToAll() const {
    // "unix:/tmp/p/native" becomes "/tmp/p/native". Mode 0711 lets others pass through the folder
    // without listing it, and connecting to a Unix socket needs write permission on the socket.
    const fs::path socket = pulse_.serverString().substr(std::string("unix:").size());
    ::chmod(socket.parent_path().c_str(), 0711);
    ::chmod(socket.c_str(), 0777);
}

void Home::addTo(QProcessEnvironment& environment) const { test::usePrivateUserFolders(environment, base); }

// Folders that exist already are kept with their contents, so a base can be used again with what
// an earlier run installed.
Home makeHome(const fs::path& base) {
    for (const char* folder : {"home", "data", "config", "cache", "runtime", "tmp"})
        fs::create_directories(base / folder);
    fs::permissions(base / "runtime", fs::perms::owner_all);
    return Home{base};
}

// The command needs at least one element, the tool itself. A tool that succeeds without printing
// gives an empty string, distinct from none.
std::optional<QString> runTool(const QProcessEnvironment& environment, const QStringList& command,
                               int timeoutMs) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(command.first(), command.mid(1));
    // Also false when the tool could not be started. The second wait reaps a killed tool before
    // its QProcess is destroyed.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

}  // namespace quorvel::bench
