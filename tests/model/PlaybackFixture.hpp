#pragma once

#include <sndfile.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/model/ModelFixture.hpp"
#include "tests/support/SoundFiles.hpp"

namespace quorvel::testing {

// A model whose one collection holds songs the test wrote (noise, so each is a real file the
// player and the analysis read).
class PlaybackTest : public ModelTest {
protected:
    // A song file of `seconds` in the test's folder; its title is its file name, as at start.
    Track songFile(const std::string& name, double seconds) {
        static std::uint32_t seed = 100;
        const auto folder = home.path() / "songs";
        std::filesystem::create_directories(folder);
        const auto path = folder / (name + ".wav");
        writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                   static_cast<std::int64_t>(seconds * 44100), noise(++seed, 0.3f));
        Track track = makeTrack(name, "Артист " + name, path.string());
        track.bookmark.clear();
        track.duration = seconds;
        return track;
    }

    // Starts the model on a library of one collection (shown) holding `songs`.
    AppModel& startWith(const std::vector<Track>& songs, const Preferences& preferences = {}) {
        LibraryState state;
        state.playlists.push_back(playlistWith("Сет", songs));
        state.selectedID = state.playlists[0].id;
        state.preferences = preferences;
        writeLibrary(state);
        return startModel();
    }

    static bool waitFor(const std::function<bool()>& condition,
                        std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        return async::runEventLoopUntil(condition, timeout);
    }

    // Lets posted work and the player's transport task run.
    static void settle() { pump(std::chrono::milliseconds(100)); }

    static const Playlist& shown(AppModel& model) { return *model.selectedPlaylist(); }
};

}  // namespace quorvel::testing
