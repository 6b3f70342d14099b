#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "library/LibraryCodec.hpp"
#include "model/AppModel.hpp"
#include "platform/async/MainThread.hpp"
#include "platform/audio/NullOutput.hpp"
#include "tests/library/TestSupport.hpp"
#include "tests/model/ScriptedDialogs.hpp"
#include "tests/support/FakeAudioHardware.hpp"
#include "tests/support/SoundFiles.hpp"
#include "tests/support/TestModels.hpp"
#include "tests/ui/PrivateModel.hpp"
#include "tests/ui/UiTestSupport.hpp"
#include "ui/ContentView.hpp"

namespace quorvel::testing {

// The main window's content on a fresh model with real but private engines: silent outputs at
// real-time pace, one output device, the pass-through separation model, no session bus, and
// dialogs the test answers. Songs are files the test writes.
class ContentTest : public ::testing::Test {
protected:
    void TearDown() override {
        window.reset();
        AppModel::resetSharedForTesting();
    }

    // Writes a library of these collections (the first one shown) and starts the model on it, its
    // separation on `worker`.
    AppModel& startWith(std::vector<Playlist> playlists, const Preferences& preferences = {},
                        StemWorker& worker = passThroughWorker()) {
        LibraryState state;
        state.playlists = std::move(playlists);
        if (!state.playlists.empty()) state.selectedID = state.playlists.front().id;
        state.preferences = preferences;
        model = &startPrivateModel(home, state, model, worker);
        dialogs = ScriptedDialogs::installOn(*model);
        return *model;
    }

    static Playlist collection(const std::string& name, std::vector<Track> tracks = {}) {
        Playlist playlist = Playlist::make(name);
        playlist.tracks = std::move(tracks);
        return playlist;
    }

    // Song records named `stem` 1 … count whose files do not exist.
    static std::vector<Track> songs(int count, const std::string& stem = "Песня ") {
        std::vector<Track> tracks;
        for (int i = 0; i < count; ++i) tracks.push_back(makeTrack(stem + std::to_string(i + 1), "Артист"));
        return tracks;
    }

    // A real song file of `seconds` in the test's folder (quiet noise unless a signal is given).
    std::filesystem::path songPath(const std::string& name, double seconds, const Signal& signal = {}) {
        static std::uint32_t seed = 900;
        const auto folder = home.path() / "songs";
        std::filesystem::create_directories(folder);
        const auto path = folder / (name + ".wav");
        writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                   static_cast<std::int64_t>(seconds * 44100), signal ? signal : noise(++seed, 0.2f));
        return path;
    }

    // A song record of such a file.
    Track songFile(const std::string& name, double seconds, const Signal& signal = {}) {
        Track track = makeTrack(name, "Артист " + name, songPath(name, seconds, signal).string());
        track.bookmark.clear();
        track.duration = seconds;
        return track;
    }

    // Shows the content view in a window and lets it settle.
    void show(int width = 520, int height = 460) {
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        content = new ContentView(
            *model, model->player(), [this] { ++settingsOpened; },
            [this](bool pinned) { pinnings.push_back(pinned); });
        column->addWidget(content);
        window->resize(width, height);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
    }

    const Playlist& shown() const { return *model->selectedPlaylist(); }
    AudioPlayer& player() const { return model->player(); }

    static void click(QAbstractButton* button) {
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
        settle();
    }

    // Lets posted work run.
    static void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    static bool waitFor(const std::function<bool()>& condition,
                        std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return async::runEventLoopUntil(condition, timeout);
    }

    TemporaryDataHome home;
    AppModel* model = nullptr;
    std::shared_ptr<ScriptedDialogs::Record> dialogs;
    std::unique_ptr<QWidget> window;
    ContentView* content = nullptr;
    int settingsOpened = 0;
    std::vector<bool> pinnings;
};

}  // namespace quorvel::testing
