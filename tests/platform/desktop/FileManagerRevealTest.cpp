// Showing a file in the desktop's file manager: real calls over a private session bus.
#include <gtest/gtest.h>

#include <QObject>
#include <memory>
#include <optional>

#include "platform/async/MainThread.hpp"
#include "platform/desktop/FileManagerReveal.hpp"
#include "tests/platform/desktop/FileManagerRecorder.hpp"
#include "tests/support/PrivateSessionBus.hpp"

namespace quorvel {
namespace {

class FileManagerRevealTest : public ::testing::Test {
protected:
    // A skip in SetUp also keeps the test body from running.
    void SetUp() override {
        if (!bus.started()) GTEST_SKIP() << "dbus-daemon did not start";
    }

    // Asks for `file` on `address` and waits for the answer.
    std::optional<bool> reveal(const std::filesystem::path& file, const std::string& address) {
        std::optional<bool> answer;
        FileManagerReveal::showItems(
            file, &context, [&](bool shown) { answer = shown; }, address);
        // The answer has to come from the event loop, never from inside showItems, so a caller can
        // finish its own work first.
        EXPECT_FALSE(answer.has_value()) << "answered before returning";
        // If ten seconds pass without an answer the optional stays empty, which equals neither
        // true nor false, so either expectation fails.
        async::runEventLoopUntil([&] { return answer.has_value(); }, std::chrono::seconds(10));
        return answer;
    }

    test::PrivateSessionBus bus;
    QObject context;
};

TEST_F(FileManagerRevealTest, AsksTheFileManagerToShowTheFileSelected) {
    testing::FileManagerRecorder fileManager(bus.address());
    ASSERT_TRUE(fileManager.registered());

    EXPECT_EQ(reveal("/music/Новый год/Первый танец.mp3", bus.address()), true);

    ASSERT_EQ(fileManager.calls.size(), 1u);
    // Each UTF-8 byte outside ASCII is escaped by itself: "Н" is D0 9D and becomes %D0%9D. A space
    // becomes %20, and the slashes stay.
    EXPECT_EQ(fileManager.calls[0].uris,
              QStringList{QStringLiteral(
                  "file:///music/%D0%9D%D0%BE%D0%B2%D1%8B%D0%B9%20%D0%B3%D0%BE%D0%B4/"
                  "%D0%9F%D0%B5%D1%80%D0%B2%D1%8B%D0%B9%20%D1%82%D0%B0%D0%BD%D0%B5%D1%86.mp3")});
    EXPECT_EQ(fileManager.calls[0].startupId, QString());
}

TEST_F(FileManagerRevealTest, TheEnvironmentsSessionBusIsReadAtTheCall) {
    testing::FileManagerRecorder fileManager(bus.address());
    ASSERT_TRUE(fileManager.registered());
    const QByteArray previous = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(bus.address()));
    // No address is passed, so the call has to take the one just put in the environment. The
    // result is kept and checked only after the variable is put back.
    const auto answer = reveal("/music/song.wav", {});
    qputenv("DBUS_SESSION_BUS_ADDRESS", previous);
    EXPECT_EQ(answer, true);
    EXPECT_EQ(fileManager.calls.size(), 1u);
}

TEST_F(FileManagerRevealTest, WithoutAFileManagerOrABusTheAnswerIsNo) {
    // First a running bus on which nobody owns the file manager's name, then an address with no
    // bus behind it.
    EXPECT_EQ(reveal("/music/song.wav", bus.address()), false);
    EXPECT_EQ(reveal("/music/song.wav", "unix:path=/nonexistent/quorvel-bus"), false);
}

TEST_F(FileManagerRevealTest, NothingRunsOnceTheContextIsGone) {
    testing::FileManagerRecorder fileManager(bus.address());
    bool answered = false;
    {
        // Destroyed while the call is still under way, before the event loop has run.
        QObject shortLived;
        FileManagerReveal::showItems(
            "/music/song.wav", &shortLived, [&](bool) { answered = true; }, bus.address());
    }
    // Waits for the call to arrive, so that a reply really is sent, then gives that reply another
    // 100 ms to reach the client.
    async::runEventLoopUntil([&] { return !fileManager.calls.empty(); }, std::chrono::seconds(5));
    async::runEventLoopUntil([] { return false; }, std::chrono::milliseconds(100));
    // Losing the context drops the answer, not the request.
    EXPECT_EQ(fileManager.calls.size(), 1u);
    EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace quorvel
