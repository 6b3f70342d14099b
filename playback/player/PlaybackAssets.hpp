#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/media/AudioFile.hpp"
#include "platform/media/PCMBuffer.hpp"
#include "songcache/records/PreparedTrack.hpp"

namespace quorvel {

// One cache file opened for the engine path: the player nodes read it from `url` on the engine's
// feeder thread; `reader` serves the main thread's reads of fade-in heads.
struct PlaybackFile {
    explicit PlaybackFile(std::filesystem::path path)
        : url(std::move(path)), reader(url), length(reader.length()) {}

    std::filesystem::path url;
    media::AudioFile reader;
    std::int64_t length = 0;
};

// The opened cache files of one analysis record for the engine path. Shared by reference
// between the primed and the active slot of the player.
class PlaybackAssets {
public:
    static constexpr std::int64_t headFrames = 128;

    // Opens audioFolder/"original.caf", and audioFolder/"music.caf" when the record's
    // instrumental is ready, and reads the head at frame 0 of each. Open and read errors are thrown.
    explicit PlaybackAssets(const PreparedTrack& record);

    const std::string& key() const { return key_; }
    bool stemsReady() const { return stemsReady_; }
    const std::shared_ptr<PlaybackFile>& original() const { return original_; }
    // Present exactly when stemsReady().
    const std::shared_ptr<PlaybackFile>& music() const { return music_; }

    // The head read at opening for this very file object; null for any other file.
    const media::PCMBuffer* head(const PlaybackFile* file) const;

    // Up to 128 frames of `file` from frame `at`, faded in linearly from silence (a single frame
    // is silent). Throws QuorvelError "Пустой фрагмент воспроизведения." when nothing lies at or
    // after `at`, "Не удалось прочитать начало песни." when fewer frames arrive, and the file's
    // read errors unchanged.
    static media::PCMBuffer head(PlaybackFile& file, std::int64_t at);

private:
    std::string key_;
    bool stemsReady_ = false;
    std::shared_ptr<PlaybackFile> original_;
    std::shared_ptr<PlaybackFile> music_;
    std::map<const PlaybackFile*, media::PCMBuffer> heads_;
};

}  // namespace quorvel
