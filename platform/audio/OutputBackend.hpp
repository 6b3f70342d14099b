#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio/StreamTiming.hpp"
#include "platform/errors/Error.hpp"

namespace quorvel::audio {

// What an output stream pulls its samples from. render() runs on the backend's render thread
// (the PulseAudio callback, the null output's clock thread, or the test thread for the manual
// output): it must not lock, allocate, log or touch files.
class RenderSource {
public:
    virtual ~RenderSource() = default;
    // Fills `frames` interleaved float32 stereo frames at 44.1 kHz.
    virtual void render(float* interleaved, std::size_t frames) noexcept = 0;

    // For outputs that render faster than real time (offline rendering, never a device): blocks
    // the calling thread, which is not a real-time one, until `frames` frames can be rendered
    // without running dry, or for at most a second.
    virtual void prefetch(std::size_t frames) { static_cast<void>(frames); }
};

// Events an output stream reports from its own thread; the owner hops to the main thread.
enum class OutputEvent {
    deviceChanged,    // the stream's device went away and the stream moved to another device
    serverRestarted,  // the sound server went away and the stream was set up again
    failed,           // the stream stopped for good (no server to reconnect to); see failure()
};

// One playback stream: float32, stereo, 44.1 kHz. All methods are called by the owning
// (main) thread; start() and stop() are never called concurrently with each other. None of them
// waits for a sound server.
class OutputBackend {
public:
    virtual ~OutputBackend() = default;

    // Starts pulling from `source` (which must outlive the running stream). Throws PlatformError
    // when it is already known that no stream can be opened; a stream that fails later is
    // reported as `failed`. Starting a running stream does nothing.
    virtual void start(RenderSource& source) = 0;
    // Stops pulling; after it returns render() is not called again.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    // Device by name (PulseAudio sink name, or a sink index in decimal); none = the server's
    // default. A running stream moves at once. Throws PlatformError when the device is unknown;
    // a running stream then goes on where it was.
    virtual void setDevice(std::optional<std::string> device) = 0;
    virtual std::optional<std::string> device() const = 0;

    // Frames between the render call and the speaker (0 when unknown or for the manual output).
    virtual std::int64_t latencyFrames() const = 0;
    // When the frames taken from the source since the latest start() are heard, as of the latest
    // write; none when the output cannot tell (then a frame counts as heard once rendered).
    // Any thread.
    virtual std::optional<StreamTiming> timing() const { return std::nullopt; }
    // Late periods since the output was made: periods the output could not be handed in full by
    // the time its device (or the sound server's buffer for this stream) needed them. Counted by
    // the backend from its own clock and buffer level, whatever the sound server says.
    virtual std::uint64_t underruns() const = 0;
    // Underflow reports of the sound server on this output's stream since the output was made (the
    // server played silence because the stream's buffer was empty); 0 for outputs without a server.
    virtual std::uint64_t serverUnderflows() const { return 0; }

    // Why the stream stopped for good, once `failed` was reported; none before, and again after a
    // new start().
    virtual std::optional<ErrorInfo> failure() const { return std::nullopt; }

    // Called on a backend thread; must be quick and thread-safe (the engine posts to main).
    virtual void setEventHandler(std::function<void(OutputEvent)> handler) = 0;
};

using OutputFactory = std::function<std::unique_ptr<OutputBackend>()>;

}  // namespace quorvel::audio
