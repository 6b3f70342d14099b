/*
 * Reads sound files through libsndfile as 32-bit floats, either split into one array per channel
 * or left interleaved. The constructor opens the file and fixes the format that read() later
 * demands of the buffer it fills. The cursor that reads advance lives inside the libsndfile
 * handle; position_ mirrors it, moved on by the frames delivered and set by a seek.
 */
#include "platform/media/AudioFile.hpp"

#include <sndfile.h>

#include <algorithm>

#include "platform/errors/Error.hpp"
#include "platform/media/DecoderErrors.hpp"

namespace quorvel::media {

namespace {

// A failed call can leave no error number behind; it then becomes a system error, so that no
// thrown error carries the code for success.
PlatformError sndfileError(int code) {
    if (code == SF_ERR_NO_ERROR) code = SF_ERR_SYSTEM;
    return PlatformError(sndfileDomain, code, sf_error_number(code));
}

}  // namespace

void SndFileCloser::operator()(SNDFILE* file) const noexcept {
    if (file != nullptr) sf_close(file);
}

AudioFile::AudioFile(const std::filesystem::path& path) {
    SF_INFO info{};
    SNDFILE* raw = sf_open(path.c_str(), SFM_READ, &info);
    // There is no handle to ask after a failed open, so libsndfile is asked for its last open
    // error with a null one.
    if (raw == nullptr) throw DecoderErrors::sndfileError(sf_error(nullptr), path);
    // Owned from here on, so the throw below still closes the file.
    handle_.reset(raw);
    if (info.channels <= 0 || info.samplerate <= 0)
        throw DecoderErrors::sndfileError(SF_ERR_MALFORMED_FILE, path);
    frames_ = info.frames;
    format_ = standardFormat(info.samplerate, static_cast<std::uint32_t>(info.channels));
}

void AudioFile::setFramePosition(std::int64_t frame) {
    if (sf_seek(handle_.get(), frame, SEEK_SET) < 0) throw sndfileError(sf_error(handle_.get()));
    position_ = frame;
}

void AudioFile::read(PCMBuffer& buffer, std::uint32_t frames) {
    if (buffer.format() != format_) throw sndfileError(SF_ERR_UNSUPPORTED_ENCODING);
    if (frames > buffer.frameCapacity()) frames = buffer.frameCapacity();
    const std::uint32_t channels = format_.channelCount;
    std::uint32_t done = 0;
    if (channels == 1) {
        const sf_count_t got = sf_readf_float(handle_.get(), buffer.floatChannelData(0), frames);
        // A short count by itself is the end of the file; it is a failure only when the handle
        // also holds an error.
        if (got < frames && sf_error(handle_.get()) != SF_ERR_NO_ERROR)
            throw sndfileError(sf_error(handle_.get()));
        done = static_cast<std::uint32_t>(got);
    } else {
        // Through a small interleaved stretch at a time: a read of any size touches no fresh
        // memory beyond the caller's buffer.
        interleaved_.resize(std::size_t{scratchFrames} * channels);
        while (done < frames) {
            // A stereo read of 10000 frames goes in stretches of 4096, 4096 and 1808.
            const std::uint32_t wanted = std::min(frames - done, scratchFrames);
            const sf_count_t got = sf_readf_float(handle_.get(), interleaved_.data(), wanted);
            if (got < wanted && sf_error(handle_.get()) != SF_ERR_NO_ERROR)
                throw sndfileError(sf_error(handle_.get()));
            // Sample i of channel c lies at i * channels + c: in stereo, frame 2 of channel 1
            // comes from index 5.
            for (std::uint32_t c = 0; c < channels; ++c) {
                float* out = buffer.floatChannelData(c) + done;
                const float* in = interleaved_.data() + c;
                for (sf_count_t i = 0; i < got; ++i) out[i] = in[i * channels];
            }
            done += static_cast<std::uint32_t>(got);
            if (got < wanted) break;
        }
    }
    buffer.setFrameLength(done);
    position_ += done;
}

std::uint32_t AudioFile::readInterleaved(float* out, std::uint32_t frames) {
    const sf_count_t got = sf_readf_float(handle_.get(), out, frames);
    if (got < frames && sf_error(handle_.get()) != SF_ERR_NO_ERROR)
        throw sndfileError(sf_error(handle_.get()));
    position_ += got;
    return static_cast<std::uint32_t>(got);
}

}  // namespace quorvel::media
