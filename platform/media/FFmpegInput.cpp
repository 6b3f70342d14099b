#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "platform/media/FFmpegHandles.hpp"

namespace quorvel::media::ffmpeg {

namespace {

// Plain PCM whose header gives rate, channels and length (WAV, AIFF): probing its packets for
// other codecs hidden in it would read and scan several seconds of it, which takes longer than
// the rest of opening; its header is taken at its word.
bool describedByHeader(const AVFormatContext& context) {
    if (context.nb_streams != 1) return false;
    const AVStream* stream = context.streams[0];
    const AVCodecParameters* parameters = stream->codecpar;
    return parameters->codec_type == AVMEDIA_TYPE_AUDIO && av_get_bits_per_sample(parameters->codec_id) > 0 &&
           parameters->sample_rate > 0 && parameters->ch_layout.nb_channels > 0 &&
           stream->duration != AV_NOPTS_VALUE && stream->duration > 0;
}

int stopRequested(void* token) {
    return static_cast<const std::stop_token*>(token)->stop_requested() ? 1 : 0;
}

// Opens `url` for demuxing through the file protocol only, so that a file posing as a playlist
// or a name that looks like another protocol cannot reach anything but local files.
int open(const std::string& url, bool probePackets, const std::stop_token* stop, FormatHandle& out) {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    if (!probePackets) av_dict_set(&options, "max_probe_packets", "1", 0);
    AVFormatContext* raw = avformat_alloc_context();
    if (raw == nullptr) {
        av_dict_free(&options);
        return AVERROR(ENOMEM);
    }
    if (stop != nullptr) raw->interrupt_callback = {stopRequested, const_cast<std::stop_token*>(stop)};
    // On failure the context is freed.
    const int opened = avformat_open_input(&raw, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) return opened;
    out.reset(raw);
    return 0;
}

}  // namespace

void silenceLogging() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

int openInput(const char* path, FormatHandle& out, const std::stop_token* stop) {
    silenceLogging();
    // Only regular files: a FIFO would block and a device would never end.
    struct stat status {};
    if (::stat(path, &status) != 0) return AVERROR(errno);
    if (!S_ISREG(status.st_mode)) return AVERROR(EINVAL);
    const std::string url = std::string("file:") + path;
    FormatHandle context;
    if (int opened = open(url, true, stop, context); opened < 0) return opened;
    if (describedByHeader(*context)) {
        // Opened again without scanning packets: the stream keeps the count it was made with.
        context.reset();
        if (int opened = open(url, false, stop, context); opened < 0) return opened;
    } else if (int found = avformat_find_stream_info(context.get(), nullptr); found < 0) {
        return found;
    }
    out = std::move(context);
    return 0;
}

}  // namespace quorvel::media::ffmpeg
