// Quick song changes through the desktop's media keys: the old song fades out every time, and they
// leave nothing behind on the sound server, even one that stalls. The real program, driven by the
// real playerctl, heard on its sink's monitor and counted with pactl.
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "tests/e2e/ProgramOnPrivateServers.hpp"
#include "tests/support/HeardSound.hpp"

namespace quorvel::e2e {
namespace {

using namespace std::chrono_literals;

class SongChanges : public ProgramOnPrivateServers {
protected:
    void startPlaying() {
        start();
        playerctl({"play"});
        ASSERT_TRUE(waitUntil([&] { return playerctl({"status"}) == "Playing"; }, 20s));
        ASSERT_TRUE(waitUntil([&] { return playerctl({"position"}).toDouble() > 1.0; }, 20s));
    }

    // paplay of a short beep on the program's output; its exit code.
    int paplay() {
        QTemporaryDir folder;
        const auto beep = std::filesystem::path(folder.path().toStdString()) / "beep.wav";
        testing::writeSound(beep, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 11025,
                            testing::sine(880, 44100, 0.2f));
        return run("paplay",
                   {QStringLiteral("--device=%1").arg(QString::fromStdString(pulse.sinkName())),
                    QString::fromStdString(beep.string())},
                   20000)
            .exitCode;
    }
};

// A song's stream closes only once the server has played what it holds of it: closed as soon as
// its render had gone silent, it lost up to a buffer of the song at full level, and the song
// stopped dead instead of fading.
TEST_F(SongChanges, EveryChangeFadesTheOldSongOut) {
    constexpr int songs = 6;
    writeLibrary(songs, 60);
    auto heard = pulse.record(pulse.sinkName());
    startPlaying();
    if (HasFatalFailure()) return;
    QRandomGenerator random(26);
    int current = 0;
    for (int change = 0; change < 50; ++change) {
        // Every call changes the song: Previous within 3 s of a start goes to the song before.
        const bool forward = current == 0 || (current < songs - 1 && random.bounded(3) != 0);
        playerctl({forward ? "next" : "previous"});
        current += forward ? 1 : -1;
        QThread::msleep(250 + random.bounded(100));
    }
    QThread::msleep(300);
    const auto samples = heard.stop();
    EXPECT_EQ(testing::countCuts(samples), 0u) << "of 50 song changes";
}

// 1,000 mixed calls, back to back: they drop players within milliseconds of their making, many
// while their stream is still being created. Streams left behind by them would pass the server's
// limit of 256 per output, and silence the program and every other one on that output.
TEST_F(SongChanges, AStormOfMediaKeysLeavesNoStreamsAndTheServerPlaysOn) {
    writeLibrary(6, 20);
    startPlaying();
    if (HasFatalFailure()) return;
    const int before = programStreams();
    ASSERT_GE(before, 1) << "the playing song has a stream";

    const QStringList keys = {"next", "next", "previous", "previous", "next", "pause", "play", "play"};
    QRandomGenerator random(20);
    for (int call = 0; call < 1000; ++call) playerctl({keys[random.bounded(keys.size())]});
    playerctl({"play"});

    ASSERT_TRUE(waitUntil([&] { return playerctl({"status"}) == "Playing"; }, 20s));
    // The clock runs: the position moves on.
    const double position = playerctl({"position"}).toDouble();
    EXPECT_TRUE(waitUntil([&] { return playerctl({"position"}).toDouble() > position + 0.5; }, 10s))
        << "stuck at " << position;
    // Stopped players close their streams once their fade has been heard.
    EXPECT_TRUE(waitUntil([&] { return programStreams() <= before; }, 10s))
        << programStreams() << " streams of the program, " << before << " before";
    // Another program still plays on that output.
    EXPECT_EQ(paplay(), 0) << "paplay was refused";
}

// While the server is stopped nothing it is asked for is made; every song started meanwhile asked
// for a stream, and they all arrived at once when it went on. One stream at a time is being made
// now, and a song dropped while its stream waits never asks for it.
TEST_F(SongChanges, AStalledServerFindsAtMostOneStreamWaitingWhenItGoesOn) {
    writeLibrary(6, 20);
    startPlaying();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(pulse.suspend());
    const QStringList keys = {"next", "next", "previous", "previous", "next", "pause", "play", "play"};
    QRandomGenerator random(1000);
    for (int call = 0; call < 200; ++call) playerctl({keys[random.bounded(keys.size())]});
    ASSERT_TRUE(pulse.resume());
    int most = 0;
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < until) {
        most = std::max(most, programStreams());
        QThread::msleep(50);
    }
    EXPECT_LE(most, 8) << "streams of the program on the server once it went on";
    EXPECT_EQ(paplay(), 0) << "paplay was refused";
}

}  // namespace
}  // namespace quorvel::e2e
