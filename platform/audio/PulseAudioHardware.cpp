#include "platform/audio/PulseAudioHardware.hpp"

#include <map>

#include "platform/audio/PulseConnection.hpp"

namespace quorvel::audio {
namespace {

constexpr AudioDeviceID sourceBase = 0x10000;

struct DeviceEntry {
    std::size_t outputStreams = 0;
    std::string uid;
    std::string name;
};

}  // namespace

struct PulseAudioHardware::Snapshot {
    PulseConnection connection;
    std::vector<AudioDeviceID> order;
    std::map<AudioDeviceID, DeviceEntry> devices;
    std::string defaultSinkName;
    std::optional<AudioDeviceID> defaultID;
    bool listing = false;

    static void onSink(pa_context*, const pa_sink_info* info, int eol, void* self) {
        auto* snapshot = static_cast<Snapshot*>(self);
        if (eol != 0 || !info) return;
        const AudioDeviceID id = info->index + 1;
        snapshot->order.push_back(id);
        snapshot->devices[id] =
            DeviceEntry{1, info->name ? info->name : "", info->description ? info->description : ""};
    }
    static void onSource(pa_context*, const pa_source_info* info, int eol, void* self) {
        auto* snapshot = static_cast<Snapshot*>(self);
        if (eol != 0 || !info || info->monitor_of_sink != PA_INVALID_INDEX) return;
        const AudioDeviceID id = sourceBase + info->index + 1;
        snapshot->order.push_back(id);
        snapshot->devices[id] =
            DeviceEntry{0, info->name ? info->name : "", info->description ? info->description : ""};
    }
    static void onServer(pa_context*, const pa_server_info* info, void* self) {
        auto* snapshot = static_cast<Snapshot*>(self);
        if (info && info->default_sink_name) snapshot->defaultSinkName = info->default_sink_name;
    }
};

PulseAudioHardware::PulseAudioHardware(std::optional<std::string> server, int timeoutMs)
    : server_(std::move(server)), timeoutMs_(timeoutMs), snapshot_(std::make_unique<Snapshot>()) {}

PulseAudioHardware::~PulseAudioHardware() = default;

std::optional<std::uint32_t> PulseAudioHardware::sinkIndex(AudioDeviceID id) {
    if (id == 0 || id > sourceBase) return std::nullopt;
    return id - 1;
}

std::optional<std::vector<AudioDeviceID>> PulseAudioHardware::deviceIDs() {
    Snapshot& s = *snapshot_;
    s.order.clear();
    s.devices.clear();
    s.defaultSinkName.clear();
    s.defaultID.reset();
    if (!s.connection.connected() && !s.connection.connect(server_, "Quorvel devices", timeoutMs_)) {
        return std::nullopt;
    }
    pa_operation* sinks = nullptr;
    pa_operation* sources = nullptr;
    pa_operation* server = nullptr;
    {
        PulseLock lock(s.connection.loop());
        pa_context* context = s.connection.context();
        sinks = pa_context_get_sink_info_list(context, &Snapshot::onSink, &s);
        sources = pa_context_get_source_info_list(context, &Snapshot::onSource, &s);
        server = pa_context_get_server_info(context, &Snapshot::onServer, &s);
    }
    const bool ok = s.connection.wait(sinks, timeoutMs_) & s.connection.wait(sources, timeoutMs_) &
                    s.connection.wait(server, timeoutMs_);
    if (!ok) {
        // A server that stopped answering: start afresh next time.
        s.connection.disconnect();
        s.order.clear();
        s.devices.clear();
        return std::nullopt;
    }
    for (const auto& [id, entry] : s.devices) {
        if (entry.outputStreams > 0 && entry.uid == s.defaultSinkName) s.defaultID = id;
    }
    return s.order;
}

std::optional<std::size_t> PulseAudioHardware::outputStreamCount(AudioDeviceID id) {
    auto it = snapshot_->devices.find(id);
    if (it == snapshot_->devices.end()) return std::nullopt;
    return it->second.outputStreams;
}

std::optional<std::string> PulseAudioHardware::deviceUID(AudioDeviceID id) {
    auto it = snapshot_->devices.find(id);
    if (it == snapshot_->devices.end() || it->second.uid.empty()) return std::nullopt;
    return it->second.uid;
}

std::optional<std::string> PulseAudioHardware::deviceName(AudioDeviceID id) {
    auto it = snapshot_->devices.find(id);
    if (it == snapshot_->devices.end() || it->second.name.empty()) return std::nullopt;
    return it->second.name;
}

std::optional<AudioDeviceID> PulseAudioHardware::defaultOutputDevice() { return snapshot_->defaultID; }

}  // namespace quorvel::audio
