#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "platform/media/PCMBuffer.hpp"
#include "platform/media/SongDecoder.hpp"

namespace quorvel::media {

// A song for a player: SongDecoder's 44.1 kHz samples, interleaved stereo (a mono song on both
// sides at full level, more channels mixed down), with frame-exact seeks. For a mono or stereo
// song these are the very samples the decoded-audio cache holds. Used by one thread at a time.
class SongReader {
public:
    // Throws PlatformError("FFmpeg", AVERROR) when the file is not playable audio, its
    // description saying why where the cause is known (DecoderErrors). The first read starts the
    // background index that makes seeks in MP3 files quick. A file whose container does not state
    // its length (FLAC or Matroska written to a pipe) takes `expectedFrames`, the length known
    // from elsewhere (the import, an analysis), until its background index has counted it; without
    // one, its packets are counted here, for lengthFrames(). A stop request through `stop` ends
    // the opening and that count early (AVERROR_EXIT is thrown).
    explicit SongReader(const std::filesystem::path& path,
                        std::optional<std::int64_t> expectedFrames = std::nullopt, std::stop_token stop = {});

    // Length in 44.1 kHz frames: from the container (or the expected length) until the background
    // index is complete (MP3: the container's figure counts the encoder's padding), exact afterwards.
    std::int64_t lengthFrames() const;

    // Next frames go from `frame` on. Throws PlatformError("FFmpeg") when the file cannot seek.
    void seek(std::int64_t frame);

    // Appends up to `maxFrames` frames (interleaved) to `out`; returns the count, 0 at the end.
    // Damaged packets are skipped; a read error of the file throws PlatformError("FFmpeg").
    std::size_t read(std::vector<float>& out, std::size_t maxFrames);

private:
    // Throws the error of a failed decoder call; `what` describes it when the cause is unknown.
    void check(int status, const char* what) const;

    std::filesystem::path path_;
    std::unique_ptr<SongDecoder> decoder_;
    std::optional<PCMBuffer> block_;
    std::optional<std::int64_t> expected_;  // for a container that does not state the length
    bool indexing_ = false;
};

}  // namespace quorvel::media
