#include "playback/outputs/AudioOutputs.hpp"

#include <QPointer>

#include "platform/async/MainThread.hpp"
#include "platform/audio/PulseAudioHardware.hpp"
#include "playback/outputs/OutputDeviceList.hpp"

namespace quorvel {

AudioOutputs::AudioOutputs(QObject* parent)
    : AudioOutputs(std::make_unique<audio::PulseAudioHardware>(), parent) {}

AudioOutputs::AudioOutputs(std::unique_ptr<audio::AudioHardware> hardware, QObject* parent)
    : QObject(parent), hardware_(std::move(hardware)) {
    QUORVEL_ASSERT_MAIN_THREAD();
    // Hardware that learns of a change (or reads its first list in the background) says so from
    // its own thread; the refresh runs on the main thread like the poll's.
    QPointer<AudioOutputs> self(this);
    hardware_->setChangeHandler([self] {
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self) self->refresh();
            },
            Qt::QueuedConnection);
    });
    refresh();
    timer_.setInterval(pollInterval);
    timer_.setTimerType(Qt::CoarseTimer);
    // The timer is a child of this object, so its ticks stop with it; the refresh runs as its own
    // main-thread step rather than inside the timer's dispatch.
    connect(&timer_, &QTimer::timeout, this, [this] {
        QMetaObject::invokeMethod(
            this, [this] { refresh(); }, Qt::QueuedConnection);
    });
    timer_.start();
}

AudioOutputs::~AudioOutputs() {
    // No change notice of the hardware's thread is under way once this returns.
    hardware_->setChangeHandler({});
}

void AudioOutputs::refresh() {
    QUORVEL_ASSERT_MAIN_THREAD();
    auto snapshot = OutputDeviceList::read(*hardware_);
    if (!snapshot) return;
    if (snapshot->devices == devices_ && snapshot->defaultID == defaultID_) return;
    const bool listChanged = snapshot->devices != devices_;
    const bool defaultChanged = snapshot->defaultID != defaultID_;
    devices_ = std::move(snapshot->devices);
    if (listChanged) emit devicesChanged();
    defaultID_ = snapshot->defaultID;
    if (defaultChanged) emit defaultIDChanged();
    if (onChange) onChange();
}

std::uint32_t AudioOutputs::resolved(const std::string& uid) const {
    QUORVEL_ASSERT_MAIN_THREAD();
    for (const auto& device : devices_) {
        if (device.uid == uid) return device.id;
    }
    return defaultID_;
}

}  // namespace quorvel
