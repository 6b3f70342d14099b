// Quick song changes through the desktop's media keys leave nothing behind on the sound server:
// the real program, driven by the real playerctl, counted with pactl.
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "tests/e2e/ProgramOnPrivateServers.hpp"

namespace quorvel::e2e {
namespace {

using namespace std::chrono_literals;

class SongChanges : public ProgramOnPrivateServers {};

// 1,000 mixed calls, back to back: they drop players within milliseconds of their making, many
// while their stream is still being created. Streams left behind by them would pass the server's
// limit of 256 per output, and silence the program and every other one on that output.
TEST_F(SongChanges, AStormOfMediaKeysLeavesNoStreamsAndTheServerPlaysOn) {
    writeLibrary(6, 20);
    start();
    playerctl({"play"});
    ASSERT_TRUE(waitUntil([&] { return playerctl({"status"}) == "Playing"; }, 20s));
    ASSERT_TRUE(waitUntil([&] { return playerctl({"position"}).toDouble() > 1.0; }, 20s));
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
    QTemporaryDir folder;
    const auto beep = std::filesystem::path(folder.path().toStdString()) / "beep.wav";
    testing::writeSound(beep, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 11025,
                        testing::sine(880, 44100, 0.2f));
    const ToolResult played =
        run("paplay",
            {QStringLiteral("--device=%1").arg(QString::fromStdString(pulse.sinkName())),
             QString::fromStdString(beep.string())},
            20000);
    EXPECT_EQ(played.exitCode, 0) << "paplay was refused";
}

}  // namespace
}  // namespace quorvel::e2e
