// The position the desktop reads from the real program is the one being heard: polled over one
// bus connection while the program plays a click track whose clicks name their place, seeks,
// pauses, resumes and changes songs; each answer against the click heard on the sink's monitor.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <algorithm>
#include <cmath>
#include <optional>

#include "tests/e2e/ProgramOnPrivateServers.hpp"
#include "tests/support/HeardSound.hpp"

namespace quorvel::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const QString service = QStringLiteral("org.mpris.MediaPlayer2.quorvel");
const QString objectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
// The program's volume when nothing is set.
constexpr float programVolume = 0.7f;

class MprisPosition : public ProgramOnPrivateServers {
protected:
    void TearDown() override {
        QDBusConnection::disconnectFromBus(connectionName);
        ProgramOnPrivateServers::TearDown();
    }

    QDBusConnection connection() {
        if (!QDBusConnection(connectionName).isConnected())
            QDBusConnection::connectToBus(QString::fromStdString(bus.address()), connectionName);
        return QDBusConnection(connectionName);
    }

    std::optional<QVariant> property(const char* name) {
        QDBusMessage get = QDBusMessage::createMethodCall(
            service, objectPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << playerInterface << QString::fromLatin1(name);
        const QDBusMessage reply = connection().call(get, QDBus::Block, 10000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
        return reply.arguments().front().value<QDBusVariant>().variant();
    }

    bool call(const char* method, const QVariantList& arguments = {}) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(service, objectPath, playerInterface, QString::fromLatin1(method));
        message.setArguments(arguments);
        return connection().call(message, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
    }

    const QString connectionName = QStringLiteral("position-test");
};

TEST_F(MprisPosition, IsWhereTheSoundIsThroughSeeksPausesAndSongChanges) {
    const testing::ClickLayout layout;
    std::vector<testing::Signal> songs(
        2, [layout](std::int64_t frame, int) { return layout.sample(frame, 44100); });
    writeLibrary(songs, 60);
    testing::TimedClicks clicks(pulse.serverString(), pulse.sinkName(), layout.unit * programVolume * 0.5f);
    start();
    playerctl({"play"});
    ASSERT_TRUE(waitUntil([&] { return playerctl({"status"}) == "Playing"; }, 20s));

    std::vector<testing::PositionPoll> polls;
    std::vector<Clock::time_point> commands;
    const auto pollFor = [&](std::chrono::milliseconds span) {
        const auto until = Clock::now() + span;
        while (Clock::now() < until) {
            const auto asked = Clock::now();
            const auto answer = property("Position");
            ASSERT_TRUE(answer) << "Position was not answered";
            polls.push_back({asked, Clock::now(), static_cast<double>(answer->toLongLong()) / 1e6});
            QThread::msleep(5);
        }
    };
    const auto command = [&](const char* method, const QVariantList& arguments = {}) {
        commands.push_back(Clock::now());
        ASSERT_TRUE(call(method, arguments)) << method;
    };
    const auto track = [&] {
        const auto metadata = property("Metadata");
        const QVariantMap map = qdbus_cast<QVariantMap>(metadata.value_or(QVariant()));
        return map.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>();
    };

    pollFor(1500ms);
    command("SetPosition", {QVariant::fromValue(track()), qlonglong(23'456'000)});
    pollFor(1500ms);
    command("Pause");
    pollFor(400ms);
    command("Play");
    pollFor(1500ms);
    command("Next");
    pollFor(1500ms);
    command("Seek", {qlonglong(-500'000)});
    pollFor(1500ms);
    if (HasFatalFailure()) return;

    auto errors = testing::positionErrors(clicks.clicks(), polls, commands, layout, programVolume, 300ms);
    ASSERT_GE(errors.size(), polls.size() / 3) << "polls judged against the clicks heard";
    for (double& error : errors) error = std::abs(error);
    std::sort(errors.begin(), errors.end());
    const double median = errors[errors.size() / 2];
    const double p95 = errors[errors.size() * 95 / 100];
    // The goal is 5 ms at the 95th percentile on a calm machine; a busy one delays the player's
    // clock as much as its answers. Counting on from the last refresh was 20 to 30 ms off half the
    // time and some 100 ms off for a second after every seek and resume.
    EXPECT_LE(median, 10.0) << "ms, the median of " << errors.size();
    EXPECT_LE(p95, 40.0) << "ms, 95th percentile of " << errors.size();
}

}  // namespace
}  // namespace quorvel::e2e
