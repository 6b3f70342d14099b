/*
 * Runs the program as a child process inside a private environment and talks to it over a named
 * bus connection. The constructor prepares the environment, writeLibrary fills the folders, and
 * start launches the program and opens the connection that the calls and property reads then look
 * up by name. That order matters: the environment is handed over at launch, and no call can
 * succeed before the connection exists. Bus calls block for up to 10 s and turn errors into false
 * or an empty result.
 */
#include "bench/song_change/ProgramRun.hpp"

#include <sndfile.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QThread>
#include <fstream>

#include "platform/async/MainThread.hpp"
#include "tests/support/PrivateUserEnvironment.hpp"
#include "tests/support/SongLibrary.hpp"

namespace quorvel::bench {
namespace {

const QString service = QStringLiteral("org.mpris.MediaPlayer2.quorvel");
const QString path = QStringLiteral("/org/mpris/MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

}  // namespace

// The display is made first because ready() looks at it. When something did not start, the
// constructor stops early and leaves the environment unset, so callers must check ready() before
// going on.
ProgramRun::ProgramRun(bool withDisplay) {
    if (withDisplay) display_.emplace();
    if (!ready()) return;
    environment_ = test::privateServersEnvironment(bus.address(), pulse.serverString());
    test::usePrivateUserFolders(environment_, base());
    if (display_) {
        environment_.insert(QStringLiteral("DISPLAY"), display_->name());
        environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    } else {
        environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    // Qt keeps bus connections by name for the whole process; the object's address keeps the names
    // of two living runs apart.
    connectionName_ = QStringLiteral("song-change-%1").arg(reinterpret_cast<quintptr>(this));
}

// Ends the program here, while its servers and folders still exist, as the members are destroyed
// only after this body. It gets 5 s to leave by itself before it is killed.
ProgramRun::~ProgramRun() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    QDBusConnection::disconnectFromBus(connectionName_);
}

void ProgramRun::writeLibrary(const std::vector<testing::Signal>& songs, double seconds) {
    std::vector<test::LibrarySong> library;
    int number = 0;
    for (const auto& signal : songs) {
        const std::string title = "song " + std::to_string(++number);
        const auto file = base() / "music" / (title + ".wav");
        // The length is given in frames: 120 s become 5,292,000. The title is also the file's name
        // and goes into the library, counting from "song 1".
        testing::writeSound(file, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2,
                            static_cast<std::int64_t>(seconds * 44100), signal);
        library.push_back({file, title, seconds});
    }
    test::writeSongLibrary(base() / "data" / "Quorvel" / "library.json", library);
}

bool ProgramRun::start(const std::string& program) {
    process_.setProcessEnvironment(environment_);
    // The program's error output passes straight through to the benchmark's own, while its
    // standard output stays out of the printed figures.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QString::fromStdString(program), {});
    if (!process_.waitForStarted(10000)) return false;
    QDBusConnection::connectToBus(QString::fromStdString(bus.address()), connectionName_);
    // A started process may not be on the bus yet, so a readable status is the sign that it is.
    // The wait is given 60 s.
    return waitUntil([&] { return status().has_value(); }, std::chrono::seconds(60));
}

QDBusMessage ProgramRun::player(const char* method) const {
    return QDBusMessage::createMethodCall(service, path, playerInterface, QString::fromLatin1(method));
}

bool ProgramRun::call(const char* method) {
    const QDBusMessage reply = QDBusConnection(connectionName_).call(player(method), QDBus::Block, 10000);
    // Only a proper reply counts; an error or a timeout gives false.
    return reply.type() == QDBusMessage::ReplyMessage;
}

namespace {

// Reads one property of the player. The standard Get call wraps the value in a D-Bus variant,
// which is taken off here so that callers see the plain value.
std::optional<QVariant> property(const QString& connection, const char* name) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << playerInterface << QString::fromLatin1(name);
    const QDBusMessage reply = QDBusConnection(connection).call(get, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    return reply.arguments().front().value<QDBusVariant>().variant();
}

}  // namespace

std::optional<double> ProgramRun::position() {
    const auto value = property(connectionName_, "Position");
    if (!value) return std::nullopt;
    // MPRIS gives the position in microseconds: 2500000 becomes 2.5 s.
    return static_cast<double>(value->toLongLong()) / 1e6;
}

std::optional<QString> ProgramRun::status() {
    const auto value = property(connectionName_, "PlaybackStatus");
    if (!value) return std::nullopt;
    return value->toString();
}

std::optional<QString> ProgramRun::title() {
    const auto value = property(connectionName_, "Metadata");
    if (!value) return std::nullopt;
    // The metadata arrives as a D-Bus map that has to be unpacked first. With no title in it the
    // result is an empty string, not an empty optional.
    return qdbus_cast<QVariantMap>(*value).value(QStringLiteral("xesam:title")).toString();
}

std::optional<QString> ProgramRun::tool(const QString& name, const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(environment_);
    process.start(name, arguments);
    // A tool that could not start, crashed or ran over 10 s gives no result. The exit code is not
    // looked at, so a search that found nothing gives an empty string instead.
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

std::optional<QString> ProgramRun::trackId() {
    const auto value = property(connectionName_, "Metadata");
    if (!value) return std::nullopt;
    const QVariantMap map = qdbus_cast<QVariantMap>(*value);
    return map.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path();
}

bool ProgramRun::setPosition(double seconds) {
    // SetPosition names the track it is meant for, so the current one is asked for first. This
    // makes two bus calls, and the first failing ends it.
    const auto track = trackId();
    if (!track) return false;
    QDBusMessage message = player("SetPosition");
    message << QVariant::fromValue(QDBusObjectPath(*track)) << static_cast<qlonglong>(seconds * 1e6);
    return QDBusConnection(connectionName_).call(message, QDBus::Block, 10000).type() ==
           QDBusMessage::ReplyMessage;
}

bool ProgramRun::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return async::runEventLoopUntil(done, timeout);
}

std::optional<int> ProgramRun::streams() const {
    const auto listing = pulse.pactl({"list", "sink-inputs"});
    if (!listing) return std::nullopt;
    // The closing quote keeps process 123 from matching 1234. Each match is one stream, and no
    // match gives 0, which differs from the empty result of a failed listing.
    const std::string mark = "application.process.id = \"" + std::to_string(process_.processId()) + "\"";
    int count = 0;
    for (auto at = listing->find(mark); at != std::string::npos; at = listing->find(mark, at + 1)) ++count;
    return count;
}

}  // namespace quorvel::bench
