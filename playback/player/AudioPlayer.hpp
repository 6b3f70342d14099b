#pragma once

#include <QObject>
#include <QTimer>
#include <QUuid>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/AudioEngine.hpp"
#include "engine/FilePlayer.hpp"
#include "library/Preferences.hpp"
#include "library/Track.hpp"
#include "platform/async/Task.hpp"
#include "platform/audio/OutputBackend.hpp"
#include "playback/player/PlaybackAssets.hpp"
#include "playback/player/TempoTaps.hpp"
#include "songcache/records/PreparedTrack.hpp"
#include "songcache/records/StemChunk.hpp"

namespace quorvel {

// Where the player's sound goes. Empty members mean the system output (the user's PulseAudio
// server); tests and benchmarks pass their own outputs.
struct PlaybackOutputs {
    std::function<std::unique_ptr<audio::OutputBackend>()> engineOutput;
    audio::OutputFactory filePlayerOutput;
};

// Plays the application's one current song.
//
// Direct path: a file player on the song's own file; every song starts there. Engine path: the
// audio graph with a node for the full song and one for the instrumental, fed from the song's
// decoded cache files. Every transport change (start, pause, seek, re-route, path change) goes
// through restart(at, playing): it fades out, stops what plays, releases older files and starts
// again inside one asynchronous transport task. A generation token, renewed at every change,
// makes every late result of an older change harmless.
//
// The instrumental: the model hands over the song's analysis record and, after every separation
// step, all pieces so far. The switch is offered once 2 s of instrumental lie ready ahead of the
// position (or it is ready to the end); the instrumental then plays on the second node in step
// with the full song, the two crossfade in 24 steps of 5 ms, new pieces extend the schedule, and
// the player returns to the full song when less than 0.5 s lies scheduled ahead.
//
// Main thread only. Callbacks run on the main thread.
class AudioPlayer : public QObject {
    Q_OBJECT
public:
    explicit AudioPlayer(QObject* parent = nullptr);
    explicit AudioPlayer(PlaybackOutputs outputs, QObject* parent = nullptr);
    ~AudioPlayer() override;

    // Published state; each has its own change signal.
    bool isPlaying() const { return isPlaying_; }
    double position() const { return position_; }
    double duration() const { return duration_; }
    bool vocalRequested() const { return vocalRequested_; }
    bool vocalActive() const { return vocalActive_; }
    bool vocalAvailable() const { return vocalAvailable_; }
    const std::string& vocalStatus() const { return vocalStatus_; }
    double bpm() const { return bpm_; }
    bool tempoKnown() const { return tempoKnown_; }
    bool tempoEstimated() const { return tempoEstimated_; }
    // How far the instrumental is ready from the song's start, in frames.
    std::int64_t preparedEnd() const;

    // The song reached its natural end.
    std::function<void()> onEnd;
    // No cache file of an older song is in use any more.
    std::function<void()> onFilesReleased;
    // A failure the user must see, as one ready text.
    std::function<void(const std::string&)> onError;
    // The song's own file, loaded on the direct path, turned out unplayable after loadSource()
    // returned: it did not open (the file player's error) or holds no audio frames (QuorvelError
    // "Исходный аудиофайл пуст."). The direct path stays loaded and paused; nothing of it sounds.
    // Unset, the error goes to onError under the stage "Чтение исходной песни".
    std::function<void(std::exception_ptr)> onSourceFailed;
    // Whether an application update has begun installing; playback does not start then. Until the
    // application installs its update controller's answer here, the answer is false.
    std::function<bool()> installationStarted;

    // Keeps the preferences; the output level follows their volume (0...1, NaN gives 0).
    void apply(const Preferences& preferences);

    // Loads the song's own file on the direct path; `knownDuration` is its length in seconds when
    // known already (the import's, or its analysis record's), which the player takes until the
    // file tells better. The file opens off the main thread: when it is already known to be
    // unplayable (opened ahead by prime()) this throws the file player's error, or QuorvelError
    // "Исходный аудиофайл пуст.", and nothing changes; otherwise such a failure comes later
    // through onSourceFailed.
    void loadSource(const std::filesystem::path& url, std::optional<double> knownDuration = std::nullopt);
    // Opens a record's cache files on the engine path; their errors are thrown and nothing changes.
    void load(const PreparedTrack& record);

    // Starts playback; at or after the end the song starts again from 0.
    void play();
    // The transport change. Callers pause with restart(currentPosition(), false).
    void restart(double at, bool playing);
    // Moves the position within [0, duration - one frame]; playing or paused as before.
    void seek(double to);
    // Stops and forgets the song.
    void stop();

    // Opens the selected song ahead for a quick start: the record's cache files, or else the
    // song's own file (off the main thread, taking the song's duration as its known length).
    // Failures are not reported; a song file found unplayable there fails its loadSource() at once.
    void prime(const Track& track, const std::optional<PreparedTrack>& prepared);

    // Output device of both paths: `id` routes the engine (0 leaves its route alone), `uid` the
    // file player (none: the system default).
    void selectOutput(std::uint32_t id, const std::optional<std::string>& uid);

    // The live position in seconds: the song's frame being heard, by the sound server's account
    // of the output's latency. Right after a transport change it is the change's target until the
    // new start is heard; while paused, where the song stands.
    double currentPosition() const;

    // Typed tempo, kept within 40...240; a value that is not finite changes nothing.
    void setBPM(double bpm);
    // One tap of the tempo, measured in song time.
    void tapTempo();
    // Beat anchor in seconds: the record's anchor or the time of the latest tap.
    double beatAnchor() const { return beatAnchor_; }

    // The instrumental of the current song, produced piece by piece while the song plays.
    // The song's analysis record arrived (the model passes on the analysis queue's report).
    void acceptPrepared(const PreparedTrack& record);
    // New separation pieces of the song: all pieces so far, in the order they were produced.
    void acceptProgress(const PreparedTrack& record, const std::vector<StemChunk>& chunks);
    // Forgets the song's instrumental (its preparation is gone or starts over).
    void invalidateVocalPreparation();
    // The user's switch between the full song and its instrumental. On the direct path it loads
    // the engine path at the same time and crossfades once the engine has started; on the engine
    // path it crossfades at once, or at the next start while paused.
    void toggleVocal();

    // The audio graph (tests and benchmarks drive its output) and the direct path's file player.
    audio::AudioEngine& engine() { return *engine_; }
    audio::FilePlayer* directPlayer() { return direct_.get(); }

signals:
    void isPlayingChanged();
    void positionChanged();
    void durationChanged();
    void vocalRequestedChanged();
    void vocalActiveChanged();
    void vocalAvailableChanged();
    void vocalStatusChanged();
    void bpmChanged();
    void tempoKnownChanged();
    void tempoEstimatedChanged();

private:
    using FilePlayerRef = std::shared_ptr<audio::FilePlayer>;

    void acceptTempo(const PreparedTrack& record);
    void retireDirect();
    void tick();
    void completed(const QUuid& token);
    void directFinished(const audio::FilePlayer* player, bool successfully);
    void directStartFailed(const audio::FilePlayer* player);
    void directDecodeError(const audio::FilePlayer* player, const std::exception_ptr& error);
    void sourceLength(const audio::FilePlayer* player, double seconds);
    void sourceFailed(const audio::FilePlayer* player, const std::exception_ptr& error);
    // A file player on `url`, opening, with this player's handlers.
    FilePlayerRef openFilePlayer(const std::filesystem::path& url, std::optional<double> knownDuration);
    void routeFilePlayer(audio::FilePlayer& player) const;
    bool updateInstalling() const;
    void cancelTasks();
    void reportError(const std::string& text);
    // The frame being handed to the output now, ahead of what is heard by the output's latency:
    // where a restart while playing goes on without repeating what was already rendered, and
    // what the instrumental is scheduled ahead of.
    double renderPosition() const;
    std::optional<double> enginePositionAt(audio::HostTime time) const;

    // The transport (AudioPlayerTransport.cpp).
    async::Task<void> transport(QUuid generation, double t);
    async::Task<void> fadeGate(float target);
    void failTransport(const std::exception_ptr& error, const async::CancellationToken& token);
    void schedule(PlaybackFile& file, audio::PlayerNode& node, std::int64_t from, const QUuid& endToken);

    // The instrumental (AudioPlayerInstrumental.cpp).
    bool instrumentalCanStart(double position) const;
    void scheduleMusic(std::int64_t from);
    const std::shared_ptr<PlaybackFile>& pieceReader(const StemChunk& piece);
    void transition(bool toMusic);
    async::Task<void> crossfade(bool toMusic, QUuid generation);
    void refreshMusic();
    void rejoinMusic();
    void musicTick();
    void startMusicWithTheSong(std::int64_t start);
    void dropMusicWhilePlaying(const std::exception_ptr& error);
    float musicLevel() const;

    void setIsPlaying(bool value);
    void setPosition(double value);
    void setDuration(double value);
    void setVocalRequested(bool value);
    void setVocalActive(bool value);
    void setVocalAvailable(bool value);
    void setVocalStatus(const std::string& value);
    void publishBpm(double value);
    void setTempoKnown(bool value);
    void setTempoEstimated(bool value);

    bool isPlaying_ = false;
    double position_ = 0;
    double duration_ = 0;
    bool vocalRequested_ = false;
    bool vocalActive_ = false;
    bool vocalAvailable_ = false;
    std::string vocalStatus_;
    double bpm_ = 120;
    bool tempoKnown_ = false;
    bool tempoEstimated_ = false;

    audio::OutputFactory filePlayerOutput_;
    std::unique_ptr<audio::AudioEngine> engine_;
    audio::PlayerNode& node_;
    audio::PlayerNode& musicNode_;

    std::shared_ptr<PlaybackAssets> primedAssets_;
    std::shared_ptr<PlaybackAssets> activeAssets_;
    FilePlayerRef primedSource_;
    bool manualTempo_ = false;
    FilePlayerRef direct_;
    FilePlayerRef retiringDirect_;
    std::optional<PreparedTrack> readyForDirect_;
    std::optional<std::string> outputUID_;
    bool transitionAfterStart_ = false;
    std::optional<PreparedTrack> record_;
    std::shared_ptr<PlaybackFile> file_;
    std::shared_ptr<PlaybackFile> musicFile_;
    double offset_ = 0;
    bool clockRunning_ = false;
    bool startPending_ = false;  // a transport change has not yet put its target on the path
    QUuid generation_ = QUuid::createUuid();
    QTimer timer_;
    Preferences preferences_;
    async::TaskHandle transportTask_;
    async::TaskHandle transitionTask_;
    double beatAnchor_ = 0;
    TapSeries taps_;
    std::uint32_t requestedDevice_ = 0;
    bool changingRoute_ = false;
    bool needsRoute_ = false;
    std::optional<std::string> progressKey_;
    std::vector<StemChunk> liveChunks_;
    std::int64_t scheduledMusicEnd_ = 0;
    std::map<std::filesystem::path, std::shared_ptr<PlaybackFile>> musicReaders_;
    double musicJoinedAt_ = 0;
};

}  // namespace quorvel
