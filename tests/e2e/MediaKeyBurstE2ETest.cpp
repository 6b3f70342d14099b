// A burst of media keys sent at once on one connection, as a desktop widget stuck on its keys
// would send them, to the real program on a private session bus and sound server: the program
// ends where the keys lead, and its main thread does not open one song file for all those changes
// (it reads next to nothing), so the window and the media keys keep answering.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>

#include "tests/e2e/ProgramOnPrivateServers.hpp"
#include "tests/support/ThreadReads.hpp"

namespace quorvel::e2e {
namespace {

using namespace std::chrono_literals;

class MediaKeyBurst : public ProgramOnPrivateServers {
protected:
    // Sends `keys` (each "Next" or "Previous") at once and waits for every answer; the number of
    // error answers.
    int sendAtOnce(const QStringList& keys) {
        QDBusConnection connection =
            QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "media-key-burst");
        std::vector<QDBusPendingCall> calls;
        for (const QString& key : keys) {
            calls.push_back(connection.asyncCall(
                QDBusMessage::createMethodCall("org.mpris.MediaPlayer2.quorvel", "/org/mpris/MediaPlayer2",
                                               "org.mpris.MediaPlayer2.Player", key)));
        }
        int errors = 0;
        for (QDBusPendingCall& call : calls) {
            call.waitForFinished();
            if (call.isError()) ++errors;
        }
        return errors;
    }

    QString title() { return playerctl({"metadata", "xesam:title"}); }
    double position() { return playerctl({"position"}).toDouble(); }
};

TEST_F(MediaKeyBurst, ThousandsOfSongChangesEndWhereTheyLeadWithoutTheMainThreadOpeningSongs) {
    writeLibrary(6, 20);
    start();
    const auto pid = static_cast<pid_t>(quorvel.processId());
    playerctl({"play"});
    ASSERT_TRUE(waitUntil([&] { return playerctl({"status"}) == "Playing" && position() > 4.0; }, 30s));
    ASSERT_EQ(title(), "Песня 1");
    const auto before = test::bytesReadByMainThread(pid);
    if (!before) GTEST_SKIP() << "the kernel does not count a thread's reads";

    // 1,000 alternating Next and Previous lead back to the first song, started afresh.
    QStringList alternating;
    for (int i = 0; i < 500; ++i)
        alternating << "Next"
                    << "Previous";
    EXPECT_EQ(sendAtOnce(alternating), 0);
    EXPECT_TRUE(waitUntil([&] { return title() == "Песня 1" && playerctl({"status"}) == "Playing"; }, 20s));
    EXPECT_LT(position(), 4.0) << "the first song did not start again";

    // Then three Next at once: the fourth song.
    EXPECT_EQ(sendAtOnce({"Next", "Next", "Next"}), 0);
    EXPECT_TRUE(waitUntil([&] { return title() == "Песня 4" && playerctl({"status"}) == "Playing"; }, 20s))
        << title().toStdString();
    ASSERT_TRUE(waitUntil([&] { return position() > 0.5; }, 20s)) << "the fourth song does not play on";

    const auto read = *test::bytesReadByMainThread(pid) - *before;
    EXPECT_LT(read, 1'000'000u) << "the main thread read " << read << " bytes";
}

}  // namespace
}  // namespace quorvel::e2e
