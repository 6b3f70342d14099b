#pragma once

// The real quorvel program with a home, session bus and sound server of its own, and a library of
// songs the test wrote. The test drives it only from outside, as the desktop would: MPRIS through
// playerctl, the sound server through pactl and paplay. Windows go to Qt's offscreen platform.
// Needs playerctl, dbus and pulseaudio-utils.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/PrivatePulseServer.hpp"
#include "tests/support/PrivateSessionBus.hpp"
#include "tests/support/PrivateUserEnvironment.hpp"
#include "tests/support/SongLibrary.hpp"
#include "tests/support/SoundFiles.hpp"

namespace quorvel::e2e {

#ifdef QUORVEL_PROGRAM
inline const QString quorvelProgram = QStringLiteral(QUORVEL_PROGRAM);
#else
inline const QString quorvelProgram;
#endif

class ProgramOnPrivateServers : public ::testing::Test {
protected:
    void SetUp() override {
        if (quorvelProgram.isEmpty()) GTEST_SKIP() << "the quorvel program is not part of this build";
        for (const char* tool : {"playerctl", "pactl", "paplay"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        if (!pulse.started()) GTEST_SKIP() << "pulseaudio could not start; see " << pulse.logFile();
        if (!bus.started()) GTEST_SKIP() << "dbus-daemon could not start";
        ASSERT_TRUE(root.isValid());
        environment = test::privateServersEnvironment(bus.address(), pulse.serverString());
        test::usePrivateUserFolders(environment, base());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }

    void TearDown() override {
        if (quorvel.state() != QProcess::NotRunning) {
            quorvel.kill();
            quorvel.waitForFinished(5000);
        }
    }

    std::filesystem::path base() const { return root.path().toStdString(); }

    // One collection "Сет" of `count` songs of `seconds` each (sines of different pitch), titled
    // "Песня 1", "Песня 2", ...
    void writeLibrary(int count, int seconds) {
        std::vector<testing::Signal> songs;
        for (int number = 1; number <= count; ++number)
            songs.push_back(testing::sine(220.0 + 55.0 * number, 44100, 0.3f));
        writeLibrary(songs, seconds);
    }

    // The same with the songs' sound given.
    void writeLibrary(const std::vector<testing::Signal>& songs, int seconds) {
        std::vector<test::LibrarySong> library;
        for (int number = 1; number <= static_cast<int>(songs.size()); ++number) {
            const std::string title = "Песня " + std::to_string(number);
            const auto file = base() / "music" / (title + ".wav");
            testing::writeSound(file, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, seconds * 44100LL,
                                songs[static_cast<std::size_t>(number - 1)]);
            library.push_back({file, title, static_cast<double>(seconds)});
        }
        test::writeSongLibrary(base() / "data" / "Quorvel" / "library.json", library);
    }

    static bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (done()) return true;
            QCoreApplication::processEvents();
            QThread::msleep(50);
        }
        return done();
    }

    struct ToolResult {
        int exitCode = -1;
        QString output;  // standard output, trimmed
    };

    // Runs a tool in the program's environment.
    ToolResult run(const QString& name, const QStringList& arguments, int timeoutMs = 10000) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(name, arguments);
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return {code, QString::fromUtf8(process.readAllStandardOutput()).trimmed()};
    }

    QString playerctl(const QStringList& arguments) {
        return run(QStringLiteral("playerctl"), QStringList{QStringLiteral("--player=quorvel")} + arguments)
            .output;
    }

    // Starts the program and waits until its media keys are on the bus.
    void start() {
        quorvel.setProcessEnvironment(environment);
        quorvel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        quorvel.start(quorvelProgram, {});
        ASSERT_TRUE(quorvel.waitForStarted(10000));
        ASSERT_TRUE(
            waitUntil([&] { return run("playerctl", {"--list-all"}).output.split('\n').contains("quorvel"); },
                      std::chrono::seconds(30)))
            << "playerctl never saw the program";
    }

    // Playback streams the program has on the sound server now.
    int programStreams() const {
        const auto listing = pulse.pactl({"list", "sink-inputs"});
        if (!listing) return -1;
        const std::string mark = "application.process.id = \"" + std::to_string(quorvel.processId()) + "\"";
        int count = 0;
        for (auto at = listing->find(mark); at != std::string::npos; at = listing->find(mark, at + 1))
            ++count;
        return count;
    }

    test::PrivatePulseServer pulse;
    test::PrivateSessionBus bus;
    QTemporaryDir root;
    QProcessEnvironment environment;
    QProcess quorvel;
};

}  // namespace quorvel::e2e
