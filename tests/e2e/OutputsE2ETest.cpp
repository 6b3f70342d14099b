#include <gtest/gtest.h>

#include "platform/audio/PulseAudioHardware.hpp"
#include "playback/outputs/AudioOutputs.hpp"
#include "tests/e2e/SoundServerFixtures.hpp"

namespace quorvel {
namespace {

using test::PrivatePulseServer;

using e2e::outputsOf;

const AudioOutput* find(const AudioOutputs& outputs, const std::string& uid) {
    for (const auto& d : outputs.devices()) {
        if (d.uid == uid) return &d;
    }
    return nullptr;
}

TEST(OutputsE2E, ListsTheNullSinkAndNoticesANewOneWithinOnePoll) {
    PrivatePulseServer server;
    if (!server.started()) GTEST_SKIP() << "pulseaudio could not start; see " << server.logFile();
    auto outputs = outputsOf(server);
    int changes = 0;
    outputs->onChange = [&] { ++changes; };
    // The list is read in the background as the connection comes up, and published at once (the
    // bound leaves room for a machine busy with other tests); a connection quicker than the
    // construction has it listed from the start.
    ASSERT_TRUE(
        async::runEventLoopUntil([&] { return changes > 0 || find(*outputs, server.sinkName()) != nullptr; },
                                 std::chrono::seconds(10)));
    changes = 0;

    const AudioOutput* sink = find(*outputs, server.sinkName());
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(sink->name, server.sinkDescription());
    EXPECT_EQ(outputs->devices().size(), 1u) << "monitors and inputs are not outputs";
    EXPECT_EQ(outputs->defaultID(), sink->id);
    EXPECT_EQ(outputs->resolved(server.sinkName()), sink->id);
    EXPECT_EQ(outputs->resolved(""), sink->id);

    const auto module = server.addNullSink("quorvel_second", "Another Output 2");
    ASSERT_TRUE(module);
    const auto added = std::chrono::steady_clock::now();
    ASSERT_TRUE(async::runEventLoopUntil([&] { return changes > 0; }, std::chrono::seconds(4)));
    EXPECT_LE(std::chrono::steady_clock::now() - added,
              AudioOutputs::pollInterval + std::chrono::milliseconds(1500));
    ASSERT_EQ(outputs->devices().size(), 2u);
    EXPECT_EQ(outputs->devices()[0].name, "Another Output 2");  // sorted by name
    e2e::idle(std::chrono::milliseconds(2300));
    EXPECT_EQ(changes, 1);

    // The default moves: reported once more.
    ASSERT_TRUE(server.setDefaultSink("quorvel_second"));
    ASSERT_TRUE(async::runEventLoopUntil([&] { return changes > 1; }, std::chrono::seconds(4)));
    EXPECT_EQ(outputs->defaultID(), outputs->resolved("quorvel_second"));
}

TEST(OutputsE2E, UnloadingTheChosenSinkFallsBackToTheDefault) {
    PrivatePulseServer server;
    if (!server.started()) GTEST_SKIP() << "pulseaudio could not start; see " << server.logFile();
    const auto module = server.addNullSink("quorvel_chosen", "Chosen Output");
    ASSERT_TRUE(module);

    auto outputs = outputsOf(server);
    ASSERT_TRUE(
        async::runEventLoopUntil([&] { return !outputs->devices().empty(); }, std::chrono::seconds(10)));
    e2e::ServerPlayer p(server);
    // As the application model does: select the preferred device, again on every change.
    const std::string preferred = "quorvel_chosen";
    const auto select = [&] { p.player->selectOutput(outputs->resolved(preferred), preferred); };
    outputs->onChange = select;
    ASSERT_NE(find(*outputs, preferred), nullptr);
    select();

    QTemporaryDir folder;
    const std::filesystem::path root = folder.path().toStdString();
    const auto song = e2e::noiseSong(44100 * 8);
    e2e::writeStereo(root / "original.caf", song, SF_FORMAT_CAF | SF_FORMAT_FLOAT);
    PreparedTrack record;
    record.key = "long";
    record.frames = static_cast<std::int64_t>(song.size());
    record.audioPath = root.string();
    p.player->load(record);
    p.player->play();
    e2e::idle(std::chrono::milliseconds(500));
    ASSERT_TRUE(p.player->isPlaying());
    EXPECT_EQ(p.player->engine().outputDevice(), outputs->resolved(preferred));

    ASSERT_TRUE(server.removeModule(*module));
    // Within one poll the list drops the sink and the player is routed to the default.
    const auto defaultID = [&] { return outputs->defaultID(); };
    ASSERT_TRUE(async::runEventLoopUntil(
        [&] {
            return find(*outputs, preferred) == nullptr && p.player->engine().outputDevice() == defaultID();
        },
        std::chrono::seconds(5)));
    // A vanished device may have failed its re-route once; only the output stage is ever reported.
    for (const auto& error : p.errors) EXPECT_EQ(error.rfind("Аудиовыход · ", 0), 0u) << error;

    // Playing on goes to the default sink.
    auto recording = server.record(server.sinkName());
    if (!p.player->isPlaying()) p.player->play();
    e2e::idle(std::chrono::milliseconds(1500));
    const auto samples = recording.stop();
    EXPECT_TRUE(p.player->isPlaying());
    float loudest = 0;
    for (float s : samples) loudest = std::max(loudest, std::abs(s));
    EXPECT_GT(loudest, 0.1f);
    p.player->stop();
}

}  // namespace
}  // namespace quorvel
