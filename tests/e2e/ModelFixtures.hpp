#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "library/LibraryCodec.hpp"
#include "model/AppModel.hpp"
#include "platform/async/MainThread.hpp"
#include "platform/audio/PulseAudioHardware.hpp"
#include "platform/audio/PulseOutput.hpp"
#include "tests/library/TestSupport.hpp"
#include "tests/support/PrivatePulseServer.hpp"
#include "tests/support/PrivateSessionBus.hpp"
#include "tests/support/SoundFiles.hpp"
#include "tests/support/TestModels.hpp"

namespace quorvel::e2e {

// The application model as the composition root builds it, but on a private sound server and a
// private session bus, with the pass-through separation model and a library of its own.
class ModelOnPrivateServers : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.started()) GTEST_SKIP() << "pulseaudio could not start; see " << server.logFile();
        if (!bus.started()) GTEST_SKIP() << "dbus-daemon could not start";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
        songs = home.path() / "songs";
        std::filesystem::create_directories(songs);
    }

    void TearDown() override {
        AppModel::resetSharedForTesting();
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    // A song file of `seconds` of the given sound; its title is its file name.
    Track songFile(const std::string& name, double seconds, const testing::Signal& signal) {
        const auto path = songs / (name + ".wav");
        testing::writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                            static_cast<std::int64_t>(seconds * 44100), signal);
        return songAt(name, path);
    }

    static Track songAt(const std::string& name, const std::filesystem::path& path) {
        Track track = testing::makeTrack(name, "Артист " + name, path.string());
        track.bookmark.clear();
        return track;
    }

    // Writes a library of one shown collection and starts the model on it.
    AppModel& start(const std::vector<Track>& collection, const Preferences& preferences = {}) {
        LibraryState state;
        Playlist playlist = Playlist::make("Сет");
        playlist.tracks = collection;
        state.playlists.push_back(playlist);
        state.selectedID = playlist.id;
        state.preferences = preferences;
        home.writeLibrary(LibraryCodec::encode(state));

        const std::string address = server.serverString();
        AppModel::Engines engines;
        engines.player = std::make_unique<AudioPlayer>(
            PlaybackOutputs{[address] { return std::make_unique<audio::PulseOutput>(address); },
                            [address] { return std::make_unique<audio::PulseOutput>(address); }});
        engines.analyses = std::make_unique<AnalysisQueue>(testing::passThroughWorker());
        engines.outputs =
            std::make_unique<AudioOutputs>(std::make_unique<audio::PulseAudioHardware>(address));
        engines.mediaKeys = std::make_unique<MprisService>();
        AppModel::resetSharedForTesting();
        return AppModel::createShared(std::move(engines));
    }

    static bool waitFor(const std::function<bool()>& condition,
                        std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        return async::runEventLoopUntil(condition, timeout);
    }

    // Runs playerctl against the model's media service and returns what it printed; the event
    // loop runs meanwhile, so the model answers.
    static std::string playerctl(const QStringList& arguments) {
        QProcess process;
        process.start("playerctl", QStringList{"--player=quorvel"} + arguments);
        if (!process.waitForStarted(5000)) return "<playerctl did not start>";
        async::runEventLoopUntil([&] { return process.state() == QProcess::NotRunning; },
                                 std::chrono::seconds(10));
        return process.readAllStandardOutput().trimmed().toStdString();
    }

    // Asks playerctl until it prints `expected` (the now-playing information is refreshed once
    // a second).
    static bool playerctlShows(const QStringList& arguments, const std::string& expected) {
        std::string last;
        const bool shown = waitFor(
            [&] {
                last = playerctl(arguments);
                return last == expected;
            },
            std::chrono::seconds(5));
        if (!shown)
            ADD_FAILURE() << "playerctl " << arguments.join(' ').toStdString() << " printed \"" << last
                          << "\", not \"" << expected << "\"";
        return shown;
    }

    testing::TemporaryDataHome home;
    test::PrivatePulseServer server;
    test::PrivateSessionBus bus;
    std::filesystem::path songs;
};

}  // namespace quorvel::e2e
