#pragma once

#include <QObject>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio/OutputBackend.hpp"
#include "platform/audio/SystemOutput.hpp"

namespace quorvel::audio {

struct FilePlayerCore;

// Plays one song file straight from disk: an FFmpeg decode thread converts it to 44.1 kHz
// float stereo into a ring buffer that the player's own output stream drains.
//
// Created and used on the main thread only, which never waits on the file: the decode thread
// opens it, probes it and, where its container states no length and none is known, counts it.
// Until then the player takes every call (play, seek, volume, device) and sounds once the first
// frames are decoded. Callbacks run on the main thread, never after the player is destroyed, and
// only for events of the current play (not after stop()). Destroying a player that sounds stops it
// first, so it fades out too.
class FilePlayer {
public:
    // Starts opening `path`. `knownDuration` is the song's length in seconds when it is known
    // already (from its import or analysis): the player takes it until the file tells better, and
    // a file whose container states no length is not counted before it plays. A file that cannot
    // be opened or has no decodable audio stream (empty file, text, ...) is reported through the
    // open-failed handler and openError(). The output stream is made by `outputs` when first needed
    // (prepareToPlay or play).
    explicit FilePlayer(std::filesystem::path path, OutputFactory outputs = systemOutputFactory(),
                        std::optional<double> knownDuration = std::nullopt);
    ~FilePlayer();
    FilePlayer(const FilePlayer&) = delete;
    FilePlayer& operator=(const FilePlayer&) = delete;

    const std::filesystem::path& url() const;
    // Length in seconds: the file's own once it is open (0 for a file without audio frames),
    // exact once its packets are counted where the container states none; before, the known
    // duration given at creation, or 0.
    double duration() const;
    // Whether the file has opened; and the error it could not be opened with
    // (PlatformError("FFmpeg", AVERROR)), null while it opens or once it has.
    bool isOpen() const;
    std::exception_ptr openError() const;

    // Opens the output stream on currentDevice() and decodes ahead. False when the output
    // cannot be opened.
    bool prepareToPlay();
    // Starts (or resumes) output. False when the output stream cannot be started.
    bool play();
    // Keeps the position; output goes silent. Sound still playing fades out over 64 frames in
    // the render (no click even without a volume fade first), and the next play() fades in from
    // the paused frame over as many.
    void pause();
    // Pauses and closes the output stream (the position stays, as with the host's player). Sound
    // still playing fades out as with pause(), and the stream closes only once that fade and the
    // audio the sound server buffered have been heard; this waits for nothing (the stream closes
    // from the event loop later, even when the player is destroyed first). A silent stream
    // closes at once. No callback of the stopped play arrives afterwards.
    void stop();
    bool isPlaying() const;

    // Position in seconds of the frame being rendered; setting it seeks (clamped to 0...duration).
    // A seek while sound plays fades the old position out and the new one in, 64 frames each.
    double currentTime() const;
    void setCurrentTime(double seconds);
    // Position in seconds of the frame being heard: currentTime() less what the output still
    // holds, by its sound server's account. Right after a seek (until the new position's first
    // frames have been handed over) it is the seek's target; it never passes currentTime().
    double heardTime() const;

    // Gain 0...1; a fade goes linearly from the current gain over `fadeDuration` seconds (0: a
    // 1 ms ramp, so nothing clicks).
    float volume() const;
    void setVolume(float volume, double fadeDuration = 0);

    // Output device by UID (PulseAudio sink name); none = the server's default. A playing
    // stream moves at once.
    std::optional<std::string> currentDevice() const;
    void setCurrentDevice(std::optional<std::string> uid);

    // finished(true): the end of the file was played; finished(false): playback stopped early
    // (the output stream failed after the song had sounded).
    void setFinishedHandler(std::function<void(bool successfully)> handler);
    // The output stream failed before anything of this play() sounded (no sound server to play
    // to): the start was refused after all. The player is paused at its position.
    void setStartFailedHandler(std::function<void()> handler);
    // A decode error in the middle of the file; playback stops after what was decoded. The
    // argument carries a PlatformError("FFmpeg", AVERROR), or is null when there is no error object.
    void setDecodeErrorHandler(std::function<void(std::exception_ptr error)> handler);
    // The file is open and its length in seconds is known, or changed: once it has opened, again
    // when counting its packets corrected the length, and 0 when it turned out to hold no audio
    // frames after all.
    void setLengthHandler(std::function<void(double seconds)> handler);
    // The file could not be opened (the argument carries a PlatformError("FFmpeg", AVERROR));
    // nothing of it will sound.
    void setOpenFailedHandler(std::function<void(std::exception_ptr error)> handler);

    // The output stream, once made; null before.
    OutputBackend* output();

    // Times the output ran dry while playing: once per dry spell, not counting the wait for the
    // first frames after a start or seek, nor the end.
    std::uint64_t underruns() const;

private:
    std::shared_ptr<FilePlayerCore> core_;
};

}  // namespace quorvel::audio
