#include <chrono>
#include <functional>

#include "model/AppModel.hpp"
#include "platform/async/MainThread.hpp"

// The desktop's media keys and now-playing information. The model registers the handlers itself
// once, at creation; they and the 1 s refresh stay for the whole run.

namespace quorvel {

namespace {

constexpr std::chrono::milliseconds nowPlayingInterval(1000);

}  // namespace

void AppModel::configureMediaKeys() {
    // Each handler answers at once and runs its body later on the main thread, holding the model
    // weakly (the model is the context of the posted call).
    const auto later = [this](std::function<void(AppModel&)> body) {
        return [this, body = std::move(body)] {
            async::postToMain(this, [this, body] { body(*this); });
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
    commands.nextTrack = later([](AppModel& model) { model.next(false); });
    commands.previousTrack = later([](AppModel& model) { model.previous(); });
    // The position is read from the event at once; the seek runs later.
    commands.changePlaybackPosition = [this](double positionTime) {
        async::postToMain(this, [this, positionTime] {
            player_->seek(positionTime);
            // The desktop hears of the jump now rather than at the next refresh.
            updateNowPlaying();
        });
        return MediaCommandStatus::success;
    };
    mediaKeys_->setCommands(std::move(commands));

    mediaTimer_.setTimerType(Qt::PreciseTimer);
    mediaTimer_.setInterval(nowPlayingInterval);
    connect(&mediaTimer_, &QTimer::timeout, this, &AppModel::updateNowPlaying);
    mediaTimer_.start();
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

}  // namespace quorvel
