#pragma once

#include <QUuid>
#include <functional>
#include <optional>
#include <string>

namespace quorvel {

// What the desktop shows of the playing song: the playback state and, while a song is loaded,
// its item. The elapsed time runs on at `rate` from the moment it is published.
struct NowPlaying {
    enum class State { playing = 1, paused = 2, stopped = 3 };

    struct Item {
        QUuid id;
        std::string title;
        std::string artist;
        double duration = 0;  // seconds
        double elapsed = 0;   // seconds
        double rate = 0;      // 1.0 while playing, 0.0 while paused

        friend bool operator==(const Item&, const Item&) = default;
    };

    State state = State::stopped;
    std::optional<Item> item;

    friend bool operator==(const NowPlaying&, const NowPlaying&) = default;
};

// The player's settings that the desktop shows and may change: output volume, repeat and shuffle.
struct PlayerSettings {
    // What repeats: nothing, the current song, or the whole collection.
    enum class Loop { none, track, playlist };

    double volume = 1.0;  // 0...1
    Loop loop = Loop::none;
    bool shuffle = false;

    friend bool operator==(const PlayerSettings&, const PlayerSettings&) = default;
};

// The answer to a media command: success, or "command failed" (a request of a kind the handler
// does not serve). The desktop hears a failure as an error reply.
enum class MediaCommandStatus { success = 0, commandFailed = 200 };

// Handlers of the media keys and remote commands; an unset handler answers "command failed".
struct MediaCommands {
    std::function<MediaCommandStatus()> play;
    std::function<MediaCommandStatus()> pause;
    std::function<MediaCommandStatus()> togglePlayPause;
    // Stops the current song: nothing is loaded afterwards.
    std::function<MediaCommandStatus()> stop;
    std::function<MediaCommandStatus()> nextTrack;
    std::function<MediaCommandStatus()> previousTrack;
    // Move the current song to `positionTime` seconds.
    std::function<MediaCommandStatus(double positionTime)> changePlaybackPosition;
    // The desktop changed a setting; called at once, with all settings as they are to become.
    std::function<void(const PlayerSettings& settings)> changeSettings;
};

}  // namespace quorvel
