#pragma once

#include <sndfile.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/model/PlaybackFixture.hpp"
#include "tests/model/ScriptedDialogs.hpp"

namespace quorvel::testing {

// Songs written by the test into a folder of its own, and imports waited for.
class ImportTest : public PlaybackTest {
protected:
    std::filesystem::path source() const { return home.path() / "import"; }

    // A short sound file of libsndfile's `format` at `path` (folders made as needed).
    static std::filesystem::path writeSong(const std::filesystem::path& path, double seconds = 0.2,
                                           int channels = 2, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
        std::filesystem::create_directories(path.parent_path());
        writeSound(path, format, 44100, channels, static_cast<std::int64_t>(seconds * 44100),
                   sine(440, 44100, 0.3f));
        return path;
    }
    static std::filesystem::path writeMp3(const std::filesystem::path& path) {
        return writeSong(path, 0.2, 2, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
    }
    static std::filesystem::path writeFlac(const std::filesystem::path& path) {
        return writeSong(path, 0.2, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    }
    // FFmpeg's sound of the lavfi graph `source` as FLAC written through a pipe (its header states
    // no length); empty when ffmpeg failed.
    static std::filesystem::path writePipedFlac(const std::filesystem::path& path,
                                                const std::string& source) {
        return testing::writePipedFlac(path, "-f lavfi -i " + source) ? path : std::filesystem::path();
    }
    static std::filesystem::path writeText(const std::filesystem::path& path) {
        std::filesystem::create_directories(path.parent_path());
        writeFile(path, "not a song\n");
        return path;
    }

    // Imports and waits until the import has ended.
    static void importAndWait(AppModel& model, std::vector<std::filesystem::path> urls,
                              std::optional<QUuid> into, std::optional<QUuid> before = std::nullopt) {
        model.importFiles(std::move(urls), into, before);
        ASSERT_TRUE(waitFor([&] { return !model.isImporting(); })) << "the import never ended";
    }

    // The library file once every save made so far is written.
    LibraryState savedLibrary(AppModel& model) const {
        model.waitForSaves();
        return readLibrary();
    }

    static const Playlist* find(AppModel& model, const QUuid& id) {
        for (const Playlist& playlist : model.playlists()) {
            if (playlist.id == id) return &playlist;
        }
        return nullptr;
    }

    static std::vector<std::string> titles(const Playlist& playlist) {
        std::vector<std::string> result;
        for (const Track& track : playlist.tracks) result.push_back(track.title);
        return result;
    }
};

}  // namespace quorvel::testing
