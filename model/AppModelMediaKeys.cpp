#include <QPointer>
#include <chrono>
#include <functional>

#include "model/AppModel.hpp"
#include "platform/async/MainThread.hpp"
#include "playback/player/TransportMath.hpp"

// The desktop's media keys and now-playing information. The model registers the handlers itself
// once, at creation; they and the 1 s refresh stay for the whole run.

namespace quorvel {

namespace {

constexpr std::chrono::milliseconds nowPlayingInterval(1000);

PlayerSettings::Loop loopOf(RepeatMode mode) {
    switch (mode) {
        case RepeatMode::one:
            return PlayerSettings::Loop::track;
        case RepeatMode::all:
            return PlayerSettings::Loop::playlist;
        case RepeatMode::off:
            break;
    }
    return PlayerSettings::Loop::none;
}

RepeatMode repeatModeOf(PlayerSettings::Loop loop) {
    switch (loop) {
        case PlayerSettings::Loop::track:
            return RepeatMode::one;
        case PlayerSettings::Loop::playlist:
            return RepeatMode::all;
        case PlayerSettings::Loop::none:
            break;
    }
    return RepeatMode::off;
}

}  // namespace

void AppModel::configureMediaKeys() {
    // Each handler answers at once and runs its body later on the main thread, holding the model
    // weakly (the model is the context of the posted call), after the song steps asked before it.
    const auto later = [this](std::function<void(AppModel&)> body) {
        return [this, body = std::move(body)] {
            closeSongSteps();
            async::postToMain(this, [this, body] { body(*this); });
            return MediaCommandStatus::success;
        };
    };
    const auto step = [this](MediaStep asked) {
        return [this, asked] {
            askSongStep(asked);
            return MediaCommandStatus::success;
        };
    };

    MediaCommands commands;
    commands.play = later([](AppModel& model) {
        // Resumes a paused song in the middle; anything else is a toggle.
        if (model.currentTrack_ && model.analyses_->hasCurrentSession() &&
            model.player_->position() < model.player_->duration()) {
            model.player_->play();
        } else {
            model.togglePlay();
        }
    });
    commands.pause = later([](AppModel& model) { model.pause(); });
    commands.togglePlayPause = later([](AppModel& model) { model.togglePlay(); });
    // The program's one way of stopping: the song is no longer current, nothing is loaded.
    commands.stop = later([](AppModel& model) { model.clearPlayback(); });
    commands.nextTrack = step(MediaStep::next);
    commands.previousTrack = step(MediaStep::previous);
    // The position is read from the event at once; the seek runs later.
    commands.changePlaybackPosition = [this](double positionTime) {
        closeSongSteps();
        async::postToMain(this, [this, positionTime] {
            player_->seek(positionTime);
            // The desktop hears of the jump now rather than at the next refresh.
            updateNowPlaying();
        });
        return MediaCommandStatus::success;
    };
    // A setting written by the desktop is a change of the preferences like any other (applied,
    // saved, shown), made at once so that the desktop reads back what it wrote.
    commands.changeSettings = [model = QPointer<AppModel>(this)](const PlayerSettings& settings) {
        if (!model) return;
        Preferences preferences = model->preferences_;
        preferences.volume = static_cast<float>(settings.volume);
        preferences.repeatMode = repeatModeOf(settings.loop);
        preferences.shuffle = settings.shuffle;
        model->setPreferences(std::move(preferences));
    };
    mediaKeys_->setCommands(std::move(commands));
    // The desktop reads the position it asks for at that moment, as it is heard: a widget or a
    // lighting desk that follows the song keeps in step without waiting for the next refresh.
    mediaKeys_->setClock([player = player_.get()] { return player->currentPosition(); });
    publishPlayerSettings();

    // The playing state and the current song are announced as they change; the refresh keeps the
    // clock in step.
    connect(player_.get(), &AudioPlayer::isPlayingChanged, this, &AppModel::updateNowPlayingSoon);
    connect(this, &AppModel::currentTrackChanged, this, &AppModel::updateNowPlayingSoon);

    mediaTimer_.setTimerType(Qt::PreciseTimer);
    mediaTimer_.setInterval(nowPlayingInterval);
    connect(&mediaTimer_, &QTimer::timeout, this, &AppModel::updateNowPlaying);
    mediaTimer_.start();
}

void AppModel::askSongStep(MediaStep step) {
    QUORVEL_ASSERT_MAIN_THREAD();
    // The first step of a run posts the task that takes them all: every step asked before that
    // task runs joins it, and only the song they end on starts.
    if (!openSongSteps_) {
        auto steps = std::make_shared<std::vector<MediaStep>>();
        openSongSteps_ = steps;
        async::postToMain(this, [this, steps] {
            if (openSongSteps_ == steps) openSongSteps_.reset();
            takeSongSteps(*steps);
        });
    }
    openSongSteps_->push_back(step);
}

void AppModel::closeSongSteps() { openSongSteps_.reset(); }

void AppModel::updateNowPlayingSoon() {
    // A song start changes the current song and the playing state one after the other; the
    // desktop hears the outcome once, after the change is done.
    if (nowPlayingPending_) return;
    nowPlayingPending_ = true;
    async::postToMain(this, [this] {
        nowPlayingPending_ = false;
        updateNowPlaying();
    });
}

void AppModel::updateNowPlaying() {
    QUORVEL_ASSERT_MAIN_THREAD();
    NowPlaying nowPlaying;
    if (currentTrack_) {
        const bool playing = player_->isPlaying();
        nowPlaying.state = playing ? NowPlaying::State::playing : NowPlaying::State::paused;
        nowPlaying.item = NowPlaying::Item{currentTrack_->id,   currentTrack_->title, currentTrack_->artist,
                                           player_->duration(), player_->position(),  playing ? 1.0 : 0.0};
    }
    mediaKeys_->publish(nowPlaying);
}

void AppModel::publishPlayerSettings() {
    QUORVEL_ASSERT_MAIN_THREAD();
    PlayerSettings settings;
    // As the player hears it: a stored level outside 0...1 plays at the nearest end.
    settings.volume = TransportMath::outputLevel(preferences_.volume);
    settings.loop = loopOf(preferences_.repeatMode);
    settings.shuffle = preferences_.shuffle;
    mediaKeys_->publishSettings(settings);
}

}  // namespace quorvel
