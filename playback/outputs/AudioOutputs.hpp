#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioHardware.hpp"
#include "playback/outputs/AudioOutput.hpp"

namespace quorvel {

// The machine's output devices and the system default, kept current by a 2 s poll (and sooner
// when the hardware reports a change). Listeners hear only of real changes, so an unchanged
// system causes no redraw and no re-routing. No read waits for the sound server.
// Main thread only.
class AudioOutputs : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds pollInterval{2000};

    // Reads the devices once, then polls. The default reads the PulseAudio server's sinks.
    explicit AudioOutputs(QObject* parent = nullptr);
    explicit AudioOutputs(std::unique_ptr<audio::AudioHardware> hardware, QObject* parent = nullptr);
    ~AudioOutputs() override;

    // Output devices with a UID, sorted by name.
    const std::vector<AudioOutput>& devices() const { return devices_; }
    // The system's default output device; 0 when it cannot be read.
    std::uint32_t defaultID() const { return defaultID_; }

    // Called after a refresh that changed devices() or defaultID().
    std::function<void()> onChange;

    // Re-reads the devices and the default; a failed list read keeps what is known.
    void refresh();

    // The id of the first device with this UID, or defaultID() when none has it (the empty UID
    // stands for the system output and so follows the default).
    std::uint32_t resolved(const std::string& uid) const;

signals:
    void devicesChanged();
    void defaultIDChanged();

private:
    std::unique_ptr<audio::AudioHardware> hardware_;
    std::vector<AudioOutput> devices_;
    std::uint32_t defaultID_ = 0;
    QTimer timer_;
};

}  // namespace quorvel
