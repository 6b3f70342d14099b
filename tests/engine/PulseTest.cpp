/*
 * Tests the output stream, the device list, the engine and the file player against PulseAudio,
 * first with a server address that leads nowhere, then on a private server made for each test.
 * Server state arrives in the background, so the tests pump until a condition holds before they
 * read it. Playback is judged by sound: a recording is started on a sink, a tone or constant is
 * played, and the level of the recording's loudest stretch is compared with the expected one.
 * Recordings therefore have to start before the sound they measure ends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "engine/FilePlayer.hpp"
#include "platform/audio/PulseAudioHardware.hpp"
#include "platform/audio/PulseOutput.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/support/PrivatePulseServer.hpp"

namespace quorvel::audio::test {
namespace {

using quorvel::test::PrivatePulseServer;

// Root mean square of the left channel over the loudest stretch.
float loudestRms(const std::vector<float>& interleaved, std::size_t window = 4410) {
    float best = 0;
    // `window` counts frames, so each step covers 2 * window samples. Windows do not overlap, a
    // shorter tail is ignored, and a recording shorter than one window gives 0. Taking the loudest
    // window leaves out the silence around a tone. The default 4410 frames hold whole cycles of
    // the tones used here, 100 at 1000 Hz and 44 at 440 Hz, so a sine of amplitude 0.5 measures
    // about 0.354.
    for (std::size_t start = 0; start + window * 2 <= interleaved.size(); start += window * 2) {
        double sum = 0;
        for (std::size_t i = 0; i < window; ++i)
            sum += interleaved[start + 2 * i] * interleaved[start + 2 * i];
        best = std::max(best, static_cast<float>(std::sqrt(sum / window)));
    }
    return best;
}

constexpr const char* missingServer = "unix:/nonexistent/quorvel/native";

// Until `hardware` has read the server's devices in the background.
bool devicesRead(PulseAudioHardware& hardware) {
    return pumpUntil([&] { return hardware.deviceIDs().has_value(); }, 5000);
}

TEST(PulseAudioHardware, WithoutAServerEveryReadFailsAtOnce) {
    const auto started = std::chrono::steady_clock::now();
    PulseAudioHardware hardware(missingServer);
    // Gives the background connection time to fail, so that the reads timed below meet a settled
    // state.
    pumpFor(300);
    const auto reading = std::chrono::steady_clock::now();
    EXPECT_FALSE(hardware.deviceIDs().has_value());
    EXPECT_FALSE(hardware.defaultOutputDevice().has_value());
    EXPECT_FALSE(hardware.deviceUID(1).has_value());
    // Waiting for the server would take seconds; the bounds leave room for a machine busy with
    // other tests.
    EXPECT_LT(std::chrono::steady_clock::now() - reading, std::chrono::milliseconds(100));
    // The pump above counts towards this bound, so it also catches a constructor that blocks.
    EXPECT_LT(reading - started, std::chrono::milliseconds(1000));
}

TEST(PulseOutput, WithoutAServerTheStartFailsAfterItsBoundAndThenAtOnce) {
    PulseOutput::Options options;
    options.server = missingServer;
    // Shortens the wait for a server. Until this time has passed the engine counts as running, and
    // only then does outputFailed arrive, which the checks below test from both sides.
    options.failAfter = std::chrono::milliseconds(400);
    AudioEngine engine(std::make_unique<PulseOutput>(options));
    int failures = 0;
    QObject::connect(&engine, &AudioEngine::outputFailed, [&] { ++failures; });
    const auto asked = std::chrono::steady_clock::now();
    engine.start();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(100))
        << "waited for the server";
    EXPECT_TRUE(engine.isRunning()) << "the server may still come";
    ASSERT_TRUE(pumpUntil([&] { return failures > 0; }, 3000));
    EXPECT_GE(std::chrono::steady_clock::now() - asked, options.failAfter);
    EXPECT_FALSE(engine.isRunning());
    const ErrorInfo failure = engine.outputFailure();
    EXPECT_EQ(failure.domain, pulseDomain);
    EXPECT_NE(failure.code, 0);

    // The server has been away for longer than the bound: a new start says so at once.
    try {
        engine.start();
        ADD_FAILURE() << "started without a server";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.info().domain, pulseDomain);
        EXPECT_NE(error.info().code, 0);
    }
    EXPECT_FALSE(engine.isRunning());
    // The second start reports its failure by throwing alone; the signal is not sent again for it.
    EXPECT_EQ(failures, 1);
}

// Each test gets a fresh fixture and so its own server, which keeps added sinks and restarts from
// reaching other tests. The server is constructed before SetUp runs, and a skip there keeps the
// test body from running.
class PulseServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.started()) GTEST_SKIP() << "pulseaudio could not start here";
    }
    PrivatePulseServer server;
};

TEST_F(PulseServerTest, SinksAreListedAsOutputDevices) {
    PulseAudioHardware hardware(server.serverString());
    int notices = 0;
    // Set before the first pump, so the notice for the initial list is not missed.
    hardware.setChangeHandler([&] { ++notices; });
    ASSERT_TRUE(devicesRead(hardware));
    EXPECT_GE(notices, 1) << "the first list is announced";
    auto ids = hardware.deviceIDs();
    ASSERT_TRUE(ids.has_value());
    ASSERT_EQ(ids->size(), 1u);
    const AudioDeviceID first = ids->front();
    EXPECT_NE(first, 0u) << "0 stays 'no device'";
    EXPECT_EQ(hardware.outputStreamCount(first), 1u);
    EXPECT_EQ(hardware.deviceUID(first), server.sinkName());
    EXPECT_EQ(hardware.deviceName(first), server.sinkDescription());
    EXPECT_EQ(hardware.defaultOutputDevice(), first);

    const auto module = server.addNullSink("quorvel_second", "Second Output");
    ASSERT_TRUE(module.has_value());
    ASSERT_TRUE(server.setDefaultSink("quorvel_second"));
    // The server's change notices bring the new list in the background.
    ASSERT_TRUE(pumpUntil([&] {
        // The new sink and the new default are two separate changes and may show up one after the
        // other, so the wait asks for both. `ids` is assigned inside the condition and afterwards
        // holds the very list that met it, with the added sink at the back.
        ids = hardware.deviceIDs();
        return ids && ids->size() == 2 && hardware.defaultOutputDevice() == ids->back();
    }));
    const AudioDeviceID second = ids->back();
    EXPECT_EQ(hardware.deviceUID(second), "quorvel_second");
    EXPECT_EQ(hardware.deviceName(second), "Second Output");
    EXPECT_EQ(hardware.defaultOutputDevice(), second);

    ASSERT_TRUE(server.removeModule(*module));
    ASSERT_TRUE(pumpUntil([&] {
        ids = hardware.deviceIDs();
        return ids && ids->size() == 1;
    }));
    // The remaining sink keeps its id across the addition and removal of another, while the
    // removed one's id no longer resolves to a UID.
    EXPECT_EQ(*ids, std::vector<AudioDeviceID>{first});
    EXPECT_FALSE(hardware.deviceUID(second).has_value());
}

TEST_F(PulseServerTest, EnginePlaysToTheChosenSinkAndFollowsItsLoss) {
    const auto module = server.addNullSink("quorvel_usb", "USB Output");
    ASSERT_TRUE(module.has_value());
    PulseAudioHardware hardware(server.serverString());
    ASSERT_TRUE(devicesRead(hardware));
    const auto ids = hardware.deviceIDs();
    ASSERT_TRUE(ids.has_value());
    // 0 means no device, so it serves as "not found" if no listed sink has the UID.
    AudioDeviceID usb = 0;
    for (AudioDeviceID id : *ids) {
        if (hardware.deviceUID(id) == "quorvel_usb") usb = id;
    }
    ASSERT_NE(usb, 0u);

    AudioEngine engine(std::make_unique<PulseOutput>(server.serverString()));
    int notices = 0;
    QObject::connect(&engine, &AudioEngine::configurationChanged, [&] { ++notices; });
    // Chosen before the start, so the stream opens on this sink at once.
    engine.setOutputDevice(usb);
    EXPECT_EQ(engine.outputDevice(), usb);
    engine.start();
    ASSERT_TRUE(engine.isRunning());

    auto recording = server.record("quorvel_usb");
    auto& node = engine.playerNode(0);
    bool played = false;
    node.scheduleBuffer(makeBuffer(
                            44100, [](std::uint32_t i) { return sine(1000, i, 0.5); },
                            [](std::uint32_t i) { return sine(1000, i, 0.5); }),
                        [&](CompletionResult r) { played = r == CompletionResult::playedBack; });
    // The start lies 3 ms ahead of the current host time, so the node begins at a set moment, not
    // at one already past.
    node.play(engine.hostTime() + hostTicks(0.003));
    ASSERT_TRUE(pumpUntil([&] { return played; }, 5000));
    EXPECT_EQ(node.underruns(), 0u) << "the feeder kept ahead of the device";
    const auto samples = recording.stop();
    // The samples are interleaved stereo: the one-second tone makes 88200 of them, so this asks
    // for more than half a second of recording.
    EXPECT_GT(samples.size(), 44100u);
    EXPECT_NEAR(loudestRms(samples), 0.5f / std::sqrt(2.0f), 0.03f);

    // The device goes away: the stream moves on and the engine says so.
    ASSERT_TRUE(server.removeModule(*module));
    ASSERT_TRUE(pumpUntil([&] { return notices >= 1; }, 5000));
    // Losing the sink must not stop the engine; the notice is the only sign of the move that is
    // checked here.
    EXPECT_TRUE(engine.isRunning());
    engine.stop();
}

TEST_F(PulseServerTest, AnUnknownDeviceLeavesAPlayingStreamWhereItWas) {
    // The chosen device vanished between listing and choosing it: the engine keeps its device
    // and keeps running, and the file player falls back to the default one instead of going mute.
    PulseAudioHardware hardware(server.serverString());
    ASSERT_TRUE(devicesRead(hardware));
    AudioEngine engine(std::make_unique<PulseOutput>(server.serverString()));
    engine.start();
    const AudioDeviceID gone = 4242;
    // A refused device throws and leaves the earlier choice in place, here 0, as none was made.
    EXPECT_THROW(engine.setOutputDevice(gone), PlatformError);
    EXPECT_TRUE(engine.isRunning());
    EXPECT_EQ(engine.outputDevice(), 0u);

    TempDir dir;
    const auto song = dir.path / "tone.wav";
    std::vector<float> frames(2 * 44100 * 10);  // long enough for a slow recording to catch
    for (std::size_t i = 0; i < frames.size() / 2; ++i) frames[2 * i] = frames[2 * i + 1] = sine(440, i, 0.4);
    writeAudioFile(song, frames, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const std::string address = server.serverString();
    // The factory captures the address by value, so it holds its own string whenever the player
    // asks for an output.
    FilePlayer player(
        song, [address] { return std::unique_ptr<OutputBackend>(std::make_unique<PulseOutput>(address)); });
    ASSERT_TRUE(player.play());
    // Called while the song plays, so the fallback has to happen on a live output, which must
    // exist and be running right afterwards.
    player.setCurrentDevice("quorvel_no_such_sink");
    ASSERT_NE(player.output(), nullptr);
    EXPECT_TRUE(player.output()->isRunning());
    auto recording = server.record(server.sinkName());
    pumpFor(500);
    // The engine still runs on the same server but has nothing scheduled, so the level is the
    // player's alone: 0.4 / √2 is about 0.283.
    EXPECT_NEAR(loudestRms(recording.stop()), 0.4f / std::sqrt(2.0f), 0.03f);
    engine.stop();
}

TEST_F(PulseServerTest, ServerRestartIsAnnounced) {
    AudioEngine engine(std::make_unique<PulseOutput>(server.serverString()));
    int notices = 0;
    QObject::connect(&engine, &AudioEngine::configurationChanged, [&] { ++notices; });
    engine.start();
    ASSERT_TRUE(server.restart());
    // The notice is awaited before recording and scheduling, so both take place after the engine
    // has noticed the restart.
    ASSERT_TRUE(pumpUntil([&] { return notices >= 1; }, 8000));
    // Playing still works on the new server.
    auto recording = server.record(server.sinkName());
    bool played = false;
    engine.playerNode(0).scheduleBuffer(constantBuffer(22050, 0.25f), [&](CompletionResult r) {
        played = r == CompletionResult::playedBack;
    });
    engine.playerNode(0).play();
    ASSERT_TRUE(pumpUntil([&] { return played; }, 5000));
    // A constant signal has an RMS equal to its value, so 0.25 is not divided by √2 as the sines
    // are.
    EXPECT_NEAR(loudestRms(recording.stop()), 0.25f, 0.03f);
    engine.stop();
}

// Silence, with one render call held up for `stall` once the stream has run for a while.
class StallOnce final : public RenderSource {
public:
    explicit StallOnce(std::chrono::milliseconds stall) : stall_(stall) {}
    void render(float* interleaved, std::size_t frames) noexcept override {
        // fetch_add returns the count before the call, so the eleventh render is the one that
        // sleeps. It sleeps on the thread that renders, which holds up the stream itself.
        if (calls_.fetch_add(1) == 10) std::this_thread::sleep_for(stall_);
        std::fill_n(interleaved, frames * 2, 0.0f);
    }
    int calls() const { return calls_.load(); }

private:
    std::chrono::milliseconds stall_;
    // Atomic because the test polls the count while the stream's thread raises it.
    std::atomic<int> calls_{0};
};

TEST_F(PulseServerTest, AStalledRenderCountsLatePeriodsAndTheServersUnderflow) {
    struct Case {
        std::chrono::milliseconds stall;
        bool late;
    };
    // The stream keeps 120 ms buffered and asks for 40 ms at a time: a short hold-up is covered,
    // a long one runs the buffer dry.
    for (const Case& c :
         {Case{std::chrono::milliseconds(0), false}, Case{std::chrono::milliseconds(400), true}}) {
        SCOPED_TRACE(c.stall.count());
        // Declared before the output, so it outlives the stream that renders from it.
        StallOnce source(c.stall);
        PulseOutput output(server.serverString());
        output.start(source);
        // More than 30 calls lie well past the held-up eleventh, so the stall and its effects are
        // over before the counts are read.
        ASSERT_TRUE(pumpUntil([&] { return source.calls() > 30; }, 8000));
        output.stop();
        if (c.late) {
            EXPECT_GE(output.underruns(), 1u);
            EXPECT_GE(output.serverUnderflows(), 1u);
        } else if (output.serverUnderflows() == 0) {
            // A busy machine may starve even the quiet stream; then the two counts agree at least.
            EXPECT_EQ(output.underruns(), 0u);
        }
    }
}

TEST_F(PulseServerTest, FilePlayerPlaysOnTheDeviceGivenByUid) {
    TempDir dir;
    const auto song = dir.path / "tone.wav";
    std::vector<float> frames(2 * 44100);
    for (std::size_t i = 0; i < 44100; ++i) frames[2 * i] = frames[2 * i + 1] = sine(440, i, 0.4);
    writeAudioFile(song, frames, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    ASSERT_TRUE(server.addNullSink("quorvel_side", "Side Output").has_value());

    const std::string address = server.serverString();
    FilePlayer player(
        song, [address] { return std::unique_ptr<OutputBackend>(std::make_unique<PulseOutput>(address)); });
    // Set before play(), so the first stream already goes to this sink.
    player.setCurrentDevice("quorvel_side");
    EXPECT_EQ(player.currentDevice(), "quorvel_side");
    bool finished = false;
    player.setFinishedHandler([&](bool ok) { finished = ok; });
    // Both sinks are recorded from before the start: the side sink must carry the tone and the
    // default one must stay nearly silent, which shows that no part of the song went there first.
    auto side = server.record("quorvel_side");
    auto main = server.record(server.sinkName());
    ASSERT_TRUE(player.play());
    ASSERT_TRUE(pumpUntil([&] { return finished; }, 5000));
    // 44100 frames at 44100 per second: after finishing, the position stays at the song's full
    // length and does not return to 0.
    EXPECT_NEAR(player.currentTime(), 1.0, 1e-6);
    EXPECT_NEAR(loudestRms(side.stop()), 0.4f / std::sqrt(2.0f), 0.03f);
    EXPECT_LT(loudestRms(main.stop()), 0.01f);
}

}  // namespace
}  // namespace quorvel::audio::test
