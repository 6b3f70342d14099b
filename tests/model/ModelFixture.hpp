#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "library/LibraryCodec.hpp"
#include "model/AppModel.hpp"
#include "platform/async/MainThread.hpp"
#include "platform/audio/AudioHardware.hpp"
#include "platform/audio/NullOutput.hpp"
#include "tests/library/TestSupport.hpp"
#include "tests/support/FakeAudioHardware.hpp"
#include "tests/support/TestModels.hpp"

namespace quorvel::testing {

// Each test gets its own library folder and a fresh shared model. The model's engines are real
// but private: outputs that play silently at real-time pace, a device list the test edits
// (`devices`), the pass-through separation model, and no session bus.
class ModelTest : public ::testing::Test {
protected:
    void TearDown() override { AppModel::resetSharedForTesting(); }

    AppModel& startModel() {
        AppModel::resetSharedForTesting();
        return AppModel::createShared(testEngines());
    }

    AppModel::Engines testEngines() {
        AppModel::Engines engines;
        const auto silent = [] { return std::make_unique<audio::NullOutput>(); };
        engines.player = std::make_unique<AudioPlayer>(PlaybackOutputs{silent, silent});
        engines.analyses = std::make_unique<AnalysisQueue>(passThroughWorker());
        auto hardware = std::make_unique<audio::FakeAudioHardware>();
        hardware->devices = deviceList;
        hardware->defaultDevice = defaultDevice;
        devices = hardware.get();
        engines.outputs = std::make_unique<AudioOutputs>(std::move(hardware));
        engines.mediaKeys = std::make_unique<MprisService>(std::string("unix:path=/nonexistent/quorvel-bus"));
        return engines;
    }

    void writeLibrary(const LibraryState& state) const { home.writeLibrary(LibraryCodec::encode(state)); }

    LibraryState readLibrary() const { return LibraryCodec::decode(readFile(home.libraryFile())); }

public:
    // Pumps the event loop for the whole duration.
    static void pump(std::chrono::milliseconds duration) {
        async::runEventLoopUntil([] { return false; }, duration);
    }

    static Playlist playlistWith(std::string name, std::vector<Track> tracks) {
        Playlist playlist = Playlist::make(std::move(name));
        playlist.tracks = std::move(tracks);
        return playlist;
    }

protected:
    TemporaryDataHome home;
    // The devices the next model's output list starts with, and the list it reads afterwards.
    std::vector<audio::FakeAudioHardware::Device> deviceList;
    std::optional<audio::AudioDeviceID> defaultDevice;
    audio::FakeAudioHardware* devices = nullptr;
};

// Limits the size of files this process writes, so a write fails part way as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

inline ino_t inodeOf(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

inline std::vector<std::string> folderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace quorvel::testing
