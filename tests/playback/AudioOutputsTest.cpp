/*
 * Runs AudioOutputs on a fake set of devices and checks which ones it lists, which one is the
 * default and when it reports a change. A test edits the fake through Machine and then calls
 * refresh, or runs the event loop so that the list's own poll finds the edit. Reports are seen in
 * two ways: the onChange callback counts changes of either kind, while separate Qt signals tell
 * the list from the default.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <memory>

#include "platform/async/MainThread.hpp"
#include "playback/outputs/AudioOutputs.hpp"
#include "tests/support/FakeAudioHardware.hpp"

namespace quorvel {
namespace {

using Device = audio::FakeAudioHardware::Device;

// The fake is owned by the list; the test keeps a pointer to edit the "machine".
struct Machine {
    audio::FakeAudioHardware* hardware = nullptr;
    std::unique_ptr<AudioOutputs> outputs;
    int changes = 0;

    explicit Machine(std::vector<Device> devices, std::optional<std::uint32_t> defaultDevice = 1) {
        auto fake = std::make_unique<audio::FakeAudioHardware>();
        fake->devices = std::move(devices);
        fake->defaultDevice = defaultDevice;
        // Taken before the move below, which leaves fake empty.
        hardware = fake.get();
        outputs = std::make_unique<AudioOutputs>(std::move(fake));
        // The callback holds the address of this Machine, so the object has to stay where it was
        // built.
        outputs->onChange = [this] { ++changes; };
    }
};

std::vector<std::string> names(const AudioOutputs& outputs) {
    std::vector<std::string> result;
    for (const auto& d : outputs.devices()) result.push_back(d.name);
    return result;
}

TEST(AudioOutputs, ListsOutputDevicesWithAUidSortedByName) {
    // Five of the eight remain: 2 has no output streams, 3 has no UID, and the stream count of 4
    // cannot be read. Device 6 has no name and is listed under its UID.
    Machine m({
        {1, 1, "sink.usb10", "USB 10"},
        {2, 0, "mic", "Microphone"},  // input only
        {3, 1, std::nullopt, "No UID"},
        {4, std::nullopt, "broken", "Unreadable streams"},
        {5, 2, "sink.usb2", "usb 2"},
        {6, 1, "sink.noname", std::nullopt},
        {7, 1, "sink.a", "Speakers"},
        {8, 1, "sink.b", "Speakers"},
    });
    // Case is ignored and numbers go by value, so "usb 2" comes before "USB 10". The two
    // "Speakers" stay in the order of the hardware, 7 before 8.
    EXPECT_EQ(names(*m.outputs),
              (std::vector<std::string>{"sink.noname", "Speakers", "Speakers", "usb 2", "USB 10"}));
    EXPECT_EQ(m.outputs->devices()[1], (AudioOutput{7, "sink.a", "Speakers"}));
    EXPECT_EQ(m.outputs->devices()[2], (AudioOutput{8, "sink.b", "Speakers"}));
    EXPECT_EQ(m.outputs->defaultID(), 1u);
    EXPECT_EQ(m.changes, 0);  // the callback is installed after the first read
}

TEST(AudioOutputs, RefreshReportsOnlyRealChanges) {
    Machine m({{1, 1, "a", "A"}});
    QSignalSpy devicesSpy(m.outputs.get(), &AudioOutputs::devicesChanged);
    QSignalSpy defaultSpy(m.outputs.get(), &AudioOutputs::defaultIDChanged);

    m.outputs->refresh();
    EXPECT_EQ(m.changes, 0);

    // The first refresh finds the new device; the second compares equal to what is already held
    // and reports nothing.
    m.hardware->devices.push_back({2, 1, "b", "B"});
    m.outputs->refresh();
    m.outputs->refresh();
    EXPECT_EQ(m.changes, 1);
    EXPECT_EQ(devicesSpy.count(), 1);
    EXPECT_EQ(defaultSpy.count(), 0);

    // Only the default moves: published and reported, so a model following the system re-routes.
    m.hardware->defaultDevice = 2;
    m.outputs->refresh();
    EXPECT_EQ(m.changes, 2);
    EXPECT_EQ(m.outputs->defaultID(), 2u);
    EXPECT_EQ(devicesSpy.count(), 1);
    EXPECT_EQ(defaultSpy.count(), 1);

    // A renamed device is a change too.
    m.hardware->devices[0].name = "A2";
    m.outputs->refresh();
    EXPECT_EQ(m.changes, 3);
}

TEST(AudioOutputs, FailedReadsKeepTheListOrFallBack) {
    Machine m({{1, 1, "a", "A"}, {2, 1, "b", "B"}});
    m.hardware->listFails = true;
    m.outputs->refresh();
    EXPECT_EQ(m.outputs->devices().size(), 2u);
    EXPECT_EQ(m.changes, 0);

    // An empty list reads as a failure as well: nothing changes.
    m.hardware->listFails = false;
    auto saved = m.hardware->devices;
    m.hardware->devices.clear();
    m.outputs->refresh();
    EXPECT_EQ(m.outputs->devices().size(), 2u);
    EXPECT_EQ(m.changes, 0);

    // The devices match the list still held from before the failures, so the one change counted
    // here comes from the default alone. Without a default device the ID reads as 0.
    m.hardware->devices = saved;
    m.hardware->defaultDevice.reset();
    m.outputs->refresh();
    EXPECT_EQ(m.outputs->defaultID(), 0u);
    EXPECT_EQ(m.changes, 1);
}

TEST(AudioOutputs, ResolvesUidsAndFallsBackToTheDefault) {
    // Devices 6 and 7 share the UID "b", and 7 must not be the answer. An empty or unknown UID
    // gives the default, which is 6 here.
    Machine m({{5, 1, "a", "A"}, {6, 1, "b", "B"}, {7, 1, "b", "B again"}}, 6);
    EXPECT_EQ(m.outputs->resolved("a"), 5u);
    EXPECT_EQ(m.outputs->resolved("b"), 6u);
    EXPECT_EQ(m.outputs->resolved(""), 6u);
    EXPECT_EQ(m.outputs->resolved("gone"), 6u);
}

TEST(AudioOutputs, PollNoticesAPluggedDeviceWithinTwoSeconds) {
    Machine m({{1, 1, "a", "A"}});
    // No refresh is called after this edit, so only the poll can find it, and that needs a running
    // event loop.
    m.hardware->devices.push_back({2, 1, "b", "B"});
    const auto started = std::chrono::steady_clock::now();
    // The wait is longer than the limit checked below, so a poll that is merely late fails on its
    // time and not on a missing change.
    ASSERT_TRUE(async::runEventLoopUntil([&] { return m.changes > 0; }, std::chrono::seconds(4)));
    EXPECT_LE(std::chrono::steady_clock::now() - started,
              AudioOutputs::pollInterval + std::chrono::milliseconds(1500));
    EXPECT_EQ(m.outputs->devices().size(), 2u);
    // Another poll with nothing changed runs no callback.
    async::runEventLoopUntil([] { return false; }, std::chrono::milliseconds(2200));
    EXPECT_EQ(m.changes, 1);
}

}  // namespace
}  // namespace quorvel
