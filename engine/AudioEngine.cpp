/*
 * Gives the main thread its handle on the real-time graph. The state lives in EngineCore, and the
 * setters here leave targets, flags and times in it for the render thread to pick up; each player
 * node is bound to one of the core's node states. News from the output travels the other way,
 * queued onto the main thread and sent on as signals. Starting the output also fixes the host time
 * its frame count begins at, which heardTime() builds on.
 */
#include "engine/AudioEngine.hpp"

#include <cmath>
#include <string>

#include "engine/AudioErrors.hpp"
#include "engine/EngineCore.hpp"
#include "platform/async/MainThread.hpp"
#include "platform/audio/PulseAudioHardware.hpp"
#include "platform/audio/PulseOutput.hpp"
#include "platform/errors/Error.hpp"

namespace quorvel::audio {

AudioEngine::AudioEngine(std::unique_ptr<OutputBackend> output, QObject* parent)
    : QObject(parent), core_(std::make_unique<EngineCore>(std::move(output), this, limiterCeiling)) {
    QUORVEL_ASSERT_MAIN_THREAD();
    for (std::size_t i = 0; i < playerNodeCount; ++i) {
        nodes_[i] = std::unique_ptr<PlayerNode>(new PlayerNode(*core_, core_->nodes[i]));
    }
    // The queued call may run after the engine is gone, so it holds a guarded pointer, which Qt
    // clears on destruction, and tests it on arrival.
    QPointer<AudioEngine> self(this);
    core_->output->setEventHandler([self](OutputEvent event) {
        // Backend thread: hop to the main thread before anyone sees it.
        QMetaObject::invokeMethod(
            self.data(),
            [self, event] {
                if (!self) return;
                if (event == OutputEvent::failed) {
                    emit self->outputFailed();
                } else {
                    emit self->configurationChanged();
                }
            },
            Qt::QueuedConnection);
    });
}

AudioEngine::~AudioEngine() {
    // Order matters: events are cut off first, then the nodes go, since they refer to the core,
    // and the core goes last; its destructor stops the output and joins the feeder thread.
    core_->output->setEventHandler({});
    nodes_ = {};
    core_.reset();
}

// An index of 2 or more throws std::out_of_range.
PlayerNode& AudioEngine::playerNode(std::size_t index) { return *nodes_.at(index); }

void AudioEngine::setVolumes(std::initializer_list<NodeVolume> volumes, std::uint32_t rampFrames) {
    QUORVEL_ASSERT_MAIN_THREAD();
    // The sequence is odd from here to endVolumeChange(), which marks the set as unfinished while
    // its volumes are stored one by one.
    core_->beginVolumeChange();
    for (const NodeVolume& change : volumes) change.node.state_->volume.set(change.volume, rampFrames);
    core_->endVolumeChange();
}

void AudioEngine::start() {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (core_->output->isRunning()) return;
    // Nothing was heard while stopped, so no gain has a way to go from: each starts where it
    // was last set, and a change made after the start ramps from there. No render runs now.
    core_->settleGains();
    // The output counts its frames from here; host time stands still while it is stopped.
    core_->streamOrigin.store(core_->clock.load(std::memory_order_acquire), std::memory_order_release);
    core_->output->start(*core_);
}

void AudioEngine::stop() {
    QUORVEL_ASSERT_MAIN_THREAD();
    core_->output->stop();
}

bool AudioEngine::isRunning() const { return core_->output->isRunning(); }

std::uint32_t AudioEngine::outputDevice() const { return core_->deviceID; }

void AudioEngine::setOutputDevice(std::uint32_t deviceID) {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (deviceID == 0) {
        core_->output->setDevice(std::nullopt);
    } else if (auto sink = PulseAudioHardware::sinkIndex(deviceID)) {
        core_->output->setDevice(std::to_string(*sink));
    } else {
        throw quorvel::PlatformError(pulseDomain, 5 /* PA_ERR_NOENTITY */, "The device has no output.");
    }
    // Reached only when the output took the device without throwing, so a failed change leaves the
    // old id reported.
    core_->deviceID = deviceID;
}

void AudioEngine::setMainVolume(float volume) {
    QUORVEL_ASSERT_MAIN_THREAD();
    core_->mainVolume.set(volume);
}
// The volume last set, which a running ramp may not have reached yet.
float AudioEngine::mainVolume() const { return core_->mainVolume.target(); }
void AudioEngine::setGateVolume(float volume) {
    QUORVEL_ASSERT_MAIN_THREAD();
    core_->gate.level.set(volume);
}
float AudioEngine::gateVolume() const { return core_->gate.level.target(); }
void AudioEngine::openGate(HostTime from) {
    QUORVEL_ASSERT_MAIN_THREAD();
    core_->gate.openFrom(from);
}
void AudioEngine::setLimiterEnabled(bool enabled) {
    QUORVEL_ASSERT_MAIN_THREAD();
    core_->limiterEnabled.store(enabled);
}

HostTime AudioEngine::hostTime() const { return core_->clock.load(std::memory_order_acquire); }

std::int64_t AudioEngine::outputLatencyFrames() const { return core_->output->latencyFrames(); }

std::optional<HostTime> AudioEngine::heardTime() const {
    const auto timing = core_->output->timing();
    if (!timing) return std::nullopt;
    // Output frames count from streamOrigin: with an origin of 88,200 and 4,410.6 frames heard,
    // the result is 92,610, less the limiter's look-ahead while it is enabled.
    const double frame = std::floor(timing->heardFrame(StreamTiming::Clock::now()));
    const HostTime lookAhead = core_->limiterEnabled.load(std::memory_order_relaxed)
                                   ? static_cast<HostTime>(PeakLimiter::latencyFrames)
                                   : 0;
    return core_->streamOrigin.load(std::memory_order_acquire) + static_cast<HostTime>(frame) - lookAhead;
}

std::uint64_t AudioEngine::underruns() const {
    std::uint64_t total = core_->output->underruns();
    for (auto& node : core_->nodes) total += node->underruns.load(std::memory_order_relaxed);
    return total;
}

std::uint64_t AudioEngine::serverUnderflows() const { return core_->output->serverUnderflows(); }

OutputBackend& AudioEngine::output() { return *core_->output; }

ErrorInfo AudioEngine::outputFailure() const {
    // When the output has recorded no failure of its own, the caller still gets an error to
    // report.
    if (auto failure = core_->output->failure()) return *failure;
    return audioError(AudioErrorCode::outputStopped, "The output stream stopped.").info();
}

}  // namespace quorvel::audio
