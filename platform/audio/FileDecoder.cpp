/*
 * Decodes one audio stream of a media file into interleaved stereo floats at a fixed sample rate,
 * with FFmpeg demuxing, decoding and resampling. Construction opens the file, picks the stream and
 * settles the length. After that read() takes frames from a pending buffer, which produce()
 * refills by passing packets through the codec and the resampler. seek() only moves the container
 * and records the wanted frame; the next read() finds out where decoding really resumed and drops
 * frames up to the target. Calls share one mutable state without a lock, so they must not overlap.
 */
#include "platform/audio/FileDecoder.hpp"

#include <algorithm>
#include <cmath>

#include "platform/audio/AudioClock.hpp"
#include "platform/errors/Error.hpp"
#include "platform/media/FFmpegHandles.hpp"
#include "platform/media/SongDecoder.hpp"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

namespace quorvel::audio {
namespace {

PlatformError ffmpegError(int code, const char* what) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return PlatformError(media::ffmpegDomain, code, what, std::string(text));
}

// Consecutive undecodable packets after which the file counts as broken.
constexpr int maxDamagedPackets = 64;

}  // namespace

// Everything that lives between calls. A negative `position` means a seek has happened and the
// landing point is still unknown; until land() runs, `skip` holds the whole target frame instead
// of a remainder.
struct FileDecoder::State {
    media::ffmpeg::FormatHandle format;
    media::ffmpeg::CodecHandle codec;
    media::ffmpeg::FrameHandle frame;
    media::ffmpeg::PacketHandle packet;
    media::ffmpeg::ResamplerHandle resampler;
    int stream = -1;
    bool draining = false;
    bool finished = false;
    std::int64_t position = 0;    // next output frame
    std::int64_t skip = 0;        // frames to drop after a seek to reach the exact frame
    std::vector<float> pending;   // converted frames not yet handed out
    std::size_t pendingHead = 0;  // in frames
    int channels = 2;             // of `pending`

    // FFmpeg reports failure as a negative number; zero and above pass, so a result such as a
    // stream index can be checked too.
    void check(int status, const char* what) {
        if (status < 0) throw ffmpegError(status, what);
    }

    // Runs at construction and again after each seek, because a used resampler still holds samples
    // from the old position that would leak into the new one.
    void makeResampler() {
        AVChannelLayout in{};
        // Some streams give only a channel count without an order, so the usual layout for that
        // count is assumed.
        if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            av_channel_layout_default(&in, codec->ch_layout.nb_channels);
        } else {
            check(av_channel_layout_copy(&in, &codec->ch_layout), "The audio channels cannot be read.");
        }
        // Mono stays mono here and is doubled on the way out, at full level on both sides.
        channels = codec->ch_layout.nb_channels == 1 ? 1 : 2;
        AVChannelLayout out{};
        av_channel_layout_default(&out, channels);
        SwrContext* raw = nullptr;
        const int status = swr_alloc_set_opts2(&raw, &out, AV_SAMPLE_FMT_FLT, static_cast<int>(sampleRate),
                                               &in, codec->sample_fmt, codec->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        // Ownership passes to the handle before the status is checked, so a throw leaves nothing
        // behind.
        resampler.reset(raw);
        check(status, "The audio cannot be converted.");
        check(swr_init(resampler.get()), "The audio cannot be converted.");
    }

    // Converts one decoded frame (or flushes with null) into `pending`.
    void convert(const AVFrame* input) {
        const int inFrames = input ? input->nb_samples : 0;
        // An upper bound that includes samples the resampler still holds. The buffer grows to it
        // and is cut back to what was made: in stereo, room for 1100 frames adds 2200 floats, and
        // 1000 made frames keep 2000 of them.
        const int room = swr_get_out_samples(resampler.get(), inFrames) + 32;
        if (room <= 0) return;
        const std::size_t base = pending.size();
        pending.resize(base + static_cast<std::size_t>(room) * channels);
        std::uint8_t* outPlanes[1] = {reinterpret_cast<std::uint8_t*>(pending.data() + base)};
        const int made =
            swr_convert(resampler.get(), outPlanes, room,
                        input ? const_cast<const std::uint8_t**>(input->extended_data) : nullptr, inFrames);
        pending.resize(base + static_cast<std::size_t>(std::max(made, 0)) * channels);
    }

    // First frame after a seek: where the decoder landed tells how much to drop.
    void land() {
        AVStream* st = format->streams[stream];
        std::int64_t landed = 0;
        const std::int64_t pts = frame->best_effort_timestamp;
        if (pts != AV_NOPTS_VALUE) {
            // Timestamps need not begin at zero, so frame 0 is the stream's start time; seek()
            // adds the same offset.
            const std::int64_t startTime = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
            landed =
                av_rescale_q(pts - startTime, st->time_base, AVRational{1, static_cast<int>(sampleRate)});
        }
        landed = std::max<std::int64_t>(landed, 0);
        // Example: after seek(48000) with a landing at 47000, `skip` becomes 1000 and `position`
        // 47000; dropping those frames in read() brings `position` to 48000.
        skip = std::max<std::int64_t>(skip - landed, 0);
        position = landed;
    }

    // Decodes until something is pending or the stream is over.
    void produce() {
        int damaged = 0;
        // One pass may yield nothing, since codec and resampler both buffer, so the loop goes on
        // until there are frames or the end is reached.
        while (pendingHead * channels >= pending.size() && !finished) {
            pending.clear();
            pendingHead = 0;
            const int received = avcodec_receive_frame(codec.get(), frame.get());
            if (received == 0) {
                // Only true for the first frame after a seek; a newly opened file starts at
                // position 0 and never lands.
                if (position < 0) land();
                convert(frame.get());
                av_frame_unref(frame.get());
                continue;
            }
            if (received == AVERROR_EOF) {
                convert(nullptr);  // the resampler's tail
                finished = true;
                break;
            }
            // EAGAIN only means the codec wants more input; other errors count as damage.
            if (received != AVERROR(EAGAIN)) {
                if (++damaged > maxDamagedPackets) throw ffmpegError(received, "The song cannot be decoded.");
                continue;
            }
            if (draining) {
                avcodec_send_packet(codec.get(), nullptr);
                continue;
            }
            const int status = av_read_frame(format.get(), packet.get());
            if (status == AVERROR_EOF) {
                // The container is at its end but the codec may still hold frames. The null packet
                // makes it release them, and its own EOF then ends the stream.
                draining = true;
                avcodec_send_packet(codec.get(), nullptr);
                continue;
            }
            check(status, "The song cannot be read.");
            if (packet->stream_index == stream) {
                const int sent = avcodec_send_packet(codec.get(), packet.get());
                if (sent < 0 && sent != AVERROR(EAGAIN)) {
                    // A damaged packet: skipped, as players do.
                    if (++damaged > maxDamagedPackets) {
                        av_packet_unref(packet.get());
                        throw ffmpegError(sent, "The song cannot be decoded.");
                    }
                } else {
                    // An accepted packet breaks the run, so scattered damage is tolerated while
                    // the 65th failure in a row throws.
                    damaged = 0;
                }
            }
            av_packet_unref(packet.get());
        }
    }
};

FileDecoder::FileDecoder(const std::filesystem::path& path) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.check(media::ffmpeg::openInput(path.c_str(), s.format), "The file cannot be opened as audio.");
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(s.format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    s.check(stream, "The file has no audio.");
    if (!decoder) throw ffmpegError(AVERROR_DECODER_NOT_FOUND, "The file has no audio.");
    s.stream = stream;
    // Lets the demuxer drop packets of other streams, such as cover art, early; produce() still
    // checks the index.
    for (unsigned i = 0; i < s.format->nb_streams; ++i) {
        if (static_cast<int>(i) != stream) s.format->streams[i]->discard = AVDISCARD_ALL;
    }
    s.codec.reset(avcodec_alloc_context3(decoder));
    if (!s.codec) throw ffmpegError(AVERROR(ENOMEM), "The file cannot be opened as audio.");
    AVStream* st = s.format->streams[stream];
    s.check(avcodec_parameters_to_context(s.codec.get(), st->codecpar),
            "The file cannot be opened as audio.");
    s.codec->pkt_timebase = st->time_base;
    s.check(avcodec_open2(s.codec.get(), decoder, nullptr), "The file cannot be opened as audio.");
    if (s.codec->sample_rate <= 0 || s.codec->ch_layout.nb_channels <= 0) {
        throw ffmpegError(AVERROR_INVALIDDATA, "The file has no audio.");
    }
    s.frame.reset(av_frame_alloc());
    s.packet.reset(av_packet_alloc());
    if (!s.frame || !s.packet) throw ffmpegError(AVERROR(ENOMEM), "The file cannot be opened as audio.");
    s.makeResampler();

    double seconds = -1;
    // The stream's own duration is preferred and counts in its time base: 441000 units of 1/44100
    // are 10 seconds. The container's duration uses AV_TIME_BASE units.
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
        seconds = static_cast<double>(st->duration) * av_q2d(st->time_base);
    } else if (s.format->duration != AV_NOPTS_VALUE && s.format->duration > 0) {
        seconds = static_cast<double>(s.format->duration) / AV_TIME_BASE;
    }
    if (seconds >= 0) {
        length_ = static_cast<std::int64_t>(std::llround(seconds * sampleRate));
    } else {
        // The container does not say: count by decoding once.
        std::vector<float> scratch;
        std::int64_t frames = 0;
        while (std::size_t got = read(scratch, 65536)) {
            frames += static_cast<std::int64_t>(got);
            scratch.clear();
        }
        length_ = frames;
        // Counting has used up the stream, so decoding goes back to the start before the first
        // real read.
        seek(0);
    }
}

// Defined here because destroying the state needs its complete type.
FileDecoder::~FileDecoder() = default;

void FileDecoder::seek(std::int64_t frame) {
    State& s = *state_;
    frame = std::max<std::int64_t>(frame, 0);
    AVStream* st = s.format->streams[s.stream];
    const std::int64_t target =
        av_rescale_q(frame, AVRational{1, static_cast<int>(sampleRate)}, st->time_base);
    const std::int64_t startTime = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    // The target is also the upper limit, asking for a landing at or before it; only then can
    // dropping frames reach the exact one.
    int status = avformat_seek_file(s.format.get(), s.stream, INT64_MIN, startTime + target,
                                    startTime + target, AVSEEK_FLAG_BACKWARD);
    if (status < 0)
        status = av_seek_frame(s.format.get(), s.stream, startTime + target, AVSEEK_FLAG_BACKWARD);
    s.check(status, "The song cannot seek.");
    // Discards frames buffered from the old position and lets a codec that was drained to its end
    // accept packets again.
    avcodec_flush_buffers(s.codec.get());
    s.makeResampler();
    s.pending.clear();
    s.pendingHead = 0;
    s.draining = false;
    s.finished = false;
    // The first decoded frame's timestamp tells where the decoder landed.
    s.position = -1;
    s.skip = frame;
}

// Appends to `out` without clearing it. A count below `maxFrames` means the stream has ended, and
// 0 means nothing was left.
std::size_t FileDecoder::read(std::vector<float>& out, std::size_t maxFrames) {
    State& s = *state_;
    std::size_t produced = 0;
    while (produced < maxFrames) {
        s.produce();
        const std::size_t available = s.pending.size() / s.channels - s.pendingHead;
        if (available == 0) break;
        // The drop may span several refills, so the loop starts over until `skip` is used up;
        // dropped frames advance `position` but do not count as produced.
        if (s.skip > 0) {
            const std::size_t dropped = std::min<std::size_t>(available, static_cast<std::size_t>(s.skip));
            s.pendingHead += dropped;
            s.skip -= static_cast<std::int64_t>(dropped);
            s.position += static_cast<std::int64_t>(dropped);
            continue;
        }
        const std::size_t count = std::min(available, maxFrames - produced);
        const float* from = s.pending.data() + s.pendingHead * s.channels;
        if (s.channels == 2) {
            out.insert(out.end(), from, from + count * 2);
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                out.push_back(from[i]);
                out.push_back(from[i]);
            }
        }
        s.pendingHead += count;
        s.position += static_cast<std::int64_t>(count);
        produced += count;
    }
    return produced;
}

}  // namespace quorvel::audio
