/*
 * Opens a record's cache files and builds the short faded heads that a start schedules before the
 * rest of a file. Heads at frame 0 are read once at construction and looked up by the file
 * object's address; other positions are read on demand.
 */
#include "playback/player/PlaybackAssets.hpp"

#include <algorithm>

#include "platform/errors/Error.hpp"

namespace quorvel {

PlaybackAssets::PlaybackAssets(const PreparedTrack& record)
    : key_(record.key),
      stemsReady_(record.stemsReady),
      original_(std::make_shared<PlaybackFile>(record.audioFolder() / "original.caf")) {
    if (stemsReady_) music_ = std::make_shared<PlaybackFile>(record.audioFolder() / "music.caf");
    heads_.emplace(original_.get(), head(*original_, 0));
    if (music_) heads_.emplace(music_.get(), head(*music_, 0));
}

const media::PCMBuffer* PlaybackAssets::head(const PlaybackFile* file) const {
    const auto found = heads_.find(file);
    return found == heads_.end() ? nullptr : &found->second;
}

media::PCMBuffer PlaybackAssets::head(PlaybackFile& file, std::int64_t at) {
    const std::int64_t remaining = file.length - at;
    // At frame 950 of 1000 this gives 50; at 1000 or beyond it gives 0, no buffer is made and the
    // call throws.
    const auto count = static_cast<std::uint32_t>(std::clamp<std::int64_t>(remaining, 0, headFrames));
    std::optional<media::PCMBuffer> buffer;
    if (remaining > 0) buffer = media::PCMBuffer::make(file.reader.processingFormat(), count);
    if (!buffer) throw QuorvelError("Пустой фрагмент воспроизведения.");

    file.reader.setFramePosition(at);
    file.reader.read(*buffer, count);
    const std::uint32_t channels = buffer->format().channelCount;
    if (buffer->frameLength() < count || channels == 0 || buffer->floatChannelData(0) == nullptr) {
        throw QuorvelError("Не удалось прочитать начало песни.");
    }
    // With 128 frames the divisor is 127, so the last frame gets gain 127/127 = 1 and meets the
    // unfaded rest without a step. A single frame would divide by zero.
    const float d = remaining == 1 ? 1.0f : static_cast<float>(count - 1);
    for (std::uint32_t c = 0; c < channels; ++c) {
        float* samples = buffer->floatChannelData(c);
        if (samples == nullptr) throw QuorvelError("Не удалось прочитать начало песни.");
        for (std::uint32_t i = 0; i < count; ++i) samples[i] *= static_cast<float>(i) / d;
    }
    return std::move(*buffer);
}

}  // namespace quorvel
