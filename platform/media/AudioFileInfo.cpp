/*
 * Reports a song's rate, channels and length from what FFmpeg's demuxer knows of its best audio
 * stream, running no decoder of its own.
 */
#include "platform/media/AudioFileInfo.hpp"

#include <cmath>

#include "platform/errors/Error.hpp"
#include "platform/media/DecoderErrors.hpp"
#include "platform/media/FFmpegHandles.hpp"
#include "platform/media/SongDecoder.hpp"

namespace quorvel::media {

AudioFileInfo AudioFileInfo::read(const std::filesystem::path& path) {
    const auto check = [&path](int status) {
        if (status < 0) throw DecoderErrors::ffmpegError(status, path);
    };
    ffmpeg::FormatHandle format;
    check(ffmpeg::openInput(path.c_str(), format));
    // Asked for its decoder too: a stream this build cannot decode is no song.
    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    check(index);
    const AVStream* stream = format->streams[index];
    AudioFileInfo info;
    info.sampleRate = stream->codecpar->sample_rate;
    info.channelCount = static_cast<std::uint32_t>(std::max(stream->codecpar->ch_layout.nb_channels, 0));
    // The stream's own duration comes first, in ticks of its time base: 441000 ticks of 1/44100
    // are 10 seconds. The container's, in units of AV_TIME_BASE, is second choice. With neither,
    // duration and frames stay 0.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        info.duration = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    else if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        info.duration = static_cast<double>(format->duration) / AV_TIME_BASE;
    // Rounded rather than cut, since a product a hair below a whole number would lose a frame.
    info.frames = static_cast<std::int64_t>(std::llround(info.duration * info.sampleRate));
    return info;
}

}  // namespace quorvel::media
