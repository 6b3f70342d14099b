#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QApplication>
#include <QTest>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "library/LibraryCodec.hpp"
#include "model/AppModel.hpp"
#include "platform/async/MainThread.hpp"
#include "platform/audio/NullOutput.hpp"
#include "tests/library/TestSupport.hpp"
#include "tests/support/SoundFiles.hpp"
#include "tests/support/TestModels.hpp"
#include "tests/ui/windows/ListedDevices.hpp"

// Texts in failure messages as they read.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace quorvel::testing {

// Each test starts a fresh shared model over its own library folder, with real engines kept
// private: outputs that play silently in real time, a device list the test edits, a tiny
// separation model, and no session bus.
class WindowsTest : public ::testing::Test {
protected:
    void TearDown() override { AppModel::resetSharedForTesting(); }

    // Starts the model on a library of one shown collection holding `songs`.
    AppModel& startWith(const std::vector<Track>& songs, const Preferences& preferences = {},
                        StemWorker& worker = passThroughWorker()) {
        LibraryState state;
        Playlist playlist = Playlist::make("Сет");
        playlist.tracks = songs;
        state.playlists.push_back(std::move(playlist));
        state.selectedID = state.playlists[0].id;
        state.preferences = preferences;
        home.writeLibrary(LibraryCodec::encode(state));

        AppModel::resetSharedForTesting();
        AppModel::Engines engines;
        const auto silent = [] { return std::make_unique<audio::NullOutput>(); };
        engines.player = std::make_unique<AudioPlayer>(PlaybackOutputs{silent, silent});
        engines.analyses = std::make_unique<AnalysisQueue>(worker);
        auto listed = std::make_unique<ListedDevices>(initialDevices);
        hardware = listed.get();
        engines.outputs = std::make_unique<AudioOutputs>(std::move(listed));
        engines.mediaKeys = std::make_unique<MprisService>(std::string("unix:path=/nonexistent/quorvel-bus"));
        return AppModel::createShared(std::move(engines));
    }

    // A song file of `seconds` of noise in the test's folder; its title is its file name, as the
    // model makes it at start.
    Track songFile(const std::string& name, const std::string& artist, double seconds) {
        static std::uint32_t seed = 7;
        const auto folder = home.path() / "songs";
        std::filesystem::create_directories(folder);
        const auto path = folder / (name + ".wav");
        writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                   static_cast<std::int64_t>(seconds * 44100), noise(++seed, 0.3f));
        Track track = makeTrack(name, artist, path.string());
        track.bookmark.clear();
        track.duration = seconds;
        return track;
    }

    LibraryState storedLibrary() const { return LibraryCodec::decode(readFile(home.libraryFile())); }

    static bool waitFor(const std::function<bool()>& condition,
                        std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        return async::runEventLoopUntil(condition, timeout);
    }

    // Shows a widget as a window of its own and waits until it is on screen.
    static void showWindow(QWidget& widget) {
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    }

    TemporaryDataHome home;
    // The devices the next model's output list starts with.
    ListedDevices initialDevices;
    // The list the running model reads; the test plugs devices in and out here.
    ListedDevices* hardware = nullptr;
};

}  // namespace quorvel::testing
