/*
 * Walks a song's packets once, without decoding them, to learn where they lie in the file and how
 * long the stream plays. helpsSeeking picks by demuxer name the formats that gain from such a
 * walk; scan does it on an input handle of its own. The result grows in a local index and moves to
 * `out` at the end, so a stop request, a read error or a stream without timestamps returns false
 * and leaves `out` untouched.
 */
#include "platform/media/SongIndex.hpp"

#include <algorithm>
#include <cstring>

#include "platform/media/FFmpegHandles.hpp"

extern "C" {
#include <libavutil/intreadwrite.h>
}

namespace quorvel::media {

bool SongIndex::helpsSeeking(const char* formatName) {
    if (formatName == nullptr) return false;
    for (const char* name : {"mp3", "aac", "ac3", "eac3"})
        if (std::strcmp(formatName, name) == 0) return true;
    return false;
}

bool SongIndex::scan(const std::filesystem::path& path, int stream, const std::stop_token& stop,
                     SongIndex& out) {
    ffmpeg::FormatHandle format;
    if (ffmpeg::openInput(path.c_str(), format, stop.stop_possible() ? &stop : nullptr) < 0) return false;
    if (stream < 0 || stream >= static_cast<int>(format->nb_streams)) return false;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (static_cast<int>(i) != stream) format->streams[i]->discard = AVDISCARD_ALL;
    const AVStream* st = format->streams[stream];
    const int rate = st->codecpar->sample_rate;
    if (rate <= 0) return false;
    ffmpeg::PacketHandle packet(av_packet_alloc());
    if (!packet) return false;

    SongIndex index;
    std::int64_t end = AV_NOPTS_VALUE;
    std::int64_t endPadding = 0;
    while (!stop.stop_requested()) {
        const int status = av_read_frame(format.get(), packet.get());
        if (status == AVERROR_EOF) break;
        if (status < 0) return false;
        if (packet->stream_index == stream) {
            const std::int64_t timestamp = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
            if (timestamp != AV_NOPTS_VALUE && packet->pos >= 0 && (packet->flags & AV_PKT_FLAG_KEY) != 0)
                index.entries.push_back({packet->pos, timestamp});
            // The length follows presentation time, so pts comes first here, while the entries
            // above prefer dts. Packets may come out of presentation order, hence the maximum.
            const std::int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : timestamp;
            if (pts != AV_NOPTS_VALUE)
                end = std::max(end == AV_NOPTS_VALUE ? pts : end, pts + packet->duration);
            std::size_t size = 0;
            // Skip data: 32-bit frames to drop at the start, then at the end, of this packet.
            if (const std::uint8_t* skip =
                    av_packet_get_side_data(packet.get(), AV_PKT_DATA_SKIP_SAMPLES, &size);
                skip != nullptr && size >= 8)
                endPadding += AV_RL32(skip + 4);
        }
        av_packet_unref(packet.get());
    }
    // A stop ends the loop like the end of the file does, but with a partial count that must not
    // pass for the length.
    if (stop.stop_requested() || end == AV_NOPTS_VALUE) return false;
    const std::int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    // At 44100 Hz with a 1/1000 time base, a span of 2000 ticks is 88200 frames; 1000 frames of
    // padding leave 87200.
    index.frames =
        std::max<std::int64_t>(av_rescale_q(end - start, st->time_base, AVRational{1, rate}) - endPadding, 0);
    out = std::move(index);
    return true;
}

}  // namespace quorvel::media
