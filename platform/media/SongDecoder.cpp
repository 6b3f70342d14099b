#include "platform/media/SongDecoder.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/media/FFmpegHandles.hpp"

extern "C" {
#include <libavutil/opt.h>
}

namespace quorvel::media {

namespace ffmpeg {

void silenceLogging() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

int openInput(const char* path, FormatHandle& out) {
    silenceLogging();
    // Only regular files: a FIFO would block and a device would never end.
    struct stat status {};
    if (::stat(path, &status) != 0) return AVERROR(errno);
    if (!S_ISREG(status.st_mode)) return AVERROR(EINVAL);
    // Read through the file protocol only, so a file posing as a playlist or a name that
    // looks like another protocol cannot reach anything but local files.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const std::string url = std::string("file:") + path;
    AVFormatContext* raw = nullptr;
    const int opened = avformat_open_input(&raw, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) return opened;
    FormatHandle context(raw);
    if (int status = avformat_find_stream_info(context.get(), nullptr); status < 0) return status;
    out = std::move(context);
    return 0;
}

}  // namespace ffmpeg

// Converted samples wait here until a block takes them; one array per channel.
struct SampleQueue {
    std::vector<std::vector<float>> channels;
    std::size_t head = 0;
    std::size_t tail = 0;

    std::size_t size() const { return tail - head; }

    // Room for `frames` more after tail; returns the write pointers.
    void reserve(std::size_t frames, std::vector<float*>& pointers) {
        const std::size_t capacity = channels.front().size();
        if (tail + frames > capacity) {
            const std::size_t used = tail - head;
            for (auto& samples : channels) {
                if (used > 0) std::memmove(samples.data(), samples.data() + head, used * sizeof(float));
                if (used + frames > capacity) samples.resize(used + frames);
            }
            head = 0;
            tail = used;
        }
        pointers.resize(channels.size());
        for (std::size_t c = 0; c < channels.size(); ++c) pointers[c] = channels[c].data() + tail;
    }
};

struct SongDecoder::State {
    ffmpeg::FormatHandle format;
    ffmpeg::CodecHandle codec;
    ffmpeg::FrameHandle frame;
    ffmpeg::PacketHandle packet;
    ffmpeg::ResamplerHandle resampler;
    int stream = -1;
    AudioFormat client;
    AVSampleFormat inputSampleFormat = AV_SAMPLE_FMT_NONE;
    int inputRate = 0;
    SampleQueue queue;
    std::vector<float*> pointers;
    bool draining = false;  // no more packets; the decoder is being emptied
    bool finished = false;  // decoder and resampler are empty
};

SongDecoder::SongDecoder(Key, std::unique_ptr<State> state) : state_(std::move(state)) {}
SongDecoder::~SongDecoder() = default;

int SongDecoder::open(const std::filesystem::path& path, std::unique_ptr<SongDecoder>& out) {
    auto state = std::make_unique<State>();
    if (int status = ffmpeg::openInput(path.c_str(), state->format); status < 0) return status;
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(state->format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream < 0) return stream;
    if (decoder == nullptr) return AVERROR_DECODER_NOT_FOUND;
    state->stream = stream;
    // Other streams (cover art, video) are never read.
    for (unsigned i = 0; i < state->format->nb_streams; ++i)
        if (static_cast<int>(i) != stream) state->format->streams[i]->discard = AVDISCARD_ALL;
    state->codec.reset(avcodec_alloc_context3(decoder));
    if (!state->codec) return AVERROR(ENOMEM);
    if (int status =
            avcodec_parameters_to_context(state->codec.get(), state->format->streams[stream]->codecpar);
        status < 0)
        return status;
    state->codec->pkt_timebase = state->format->streams[stream]->time_base;
    if (int status = avcodec_open2(state->codec.get(), decoder, nullptr); status < 0) return status;
    state->frame.reset(av_frame_alloc());
    state->packet.reset(av_packet_alloc());
    if (!state->frame || !state->packet) return AVERROR(ENOMEM);
    out = std::make_unique<SongDecoder>(Key{}, std::move(state));
    return 0;
}

int SongDecoder::fileFormat(SongFileFormat& out) const {
    const AVCodecParameters* parameters = state_->format->streams[state_->stream]->codecpar;
    out.sampleRate = parameters->sample_rate;
    out.channelCount = static_cast<std::uint32_t>(std::max(parameters->ch_layout.nb_channels, 0));
    return 0;
}

namespace {

// A resampler from the decoder's output to float planar at `rate` with the same channels: it
// only converts rate and sample type, never mixes.
int makeResampler(const AVChannelLayout& input, AVSampleFormat format, int inputRate, int rate,
                  ffmpeg::ResamplerHandle& out) {
    AVChannelLayout layout{};
    if (input.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&layout, input.nb_channels);
    else if (int status = av_channel_layout_copy(&layout, &input); status < 0)
        return status;
    SwrContext* raw = nullptr;
    int status =
        swr_alloc_set_opts2(&raw, &layout, AV_SAMPLE_FMT_FLTP, rate, &layout, format, inputRate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    ffmpeg::ResamplerHandle resampler(raw);
    if (status < 0) return status;
    if (inputRate != rate) {
        av_opt_set(resampler.get(), "resampler", "soxr", 0);
        av_opt_set_double(resampler.get(), "precision", 28, 0);
    }
    if (status = swr_init(resampler.get()); status < 0) return status;
    out = std::move(resampler);
    return 0;
}

}  // namespace

int SongDecoder::setClientFormat(const AudioFormat& client) {
    AVCodecContext* codec = state_->codec.get();
    if (client.interleaved || client.sampleType != SampleType::float32 ||
        static_cast<int>(client.channelCount) != codec->ch_layout.nb_channels || !(client.sampleRate > 0) ||
        codec->sample_rate <= 0)
        return AVERROR(EINVAL);
    if (int status = makeResampler(codec->ch_layout, codec->sample_fmt, codec->sample_rate,
                                   static_cast<int>(client.sampleRate), state_->resampler);
        status < 0)
        return status;
    state_->client = client;
    state_->inputSampleFormat = codec->sample_fmt;
    state_->inputRate = codec->sample_rate;
    state_->queue.channels.assign(client.channelCount, {});
    state_->queue.head = state_->queue.tail = 0;
    return 0;
}

int SongDecoder::convert(const std::uint8_t* const* input, int inputFrames) {
    SwrContext* resampler = state_->resampler.get();
    while (true) {
        const int room = std::max(swr_get_out_samples(resampler, inputFrames), 4096);
        state_->queue.reserve(static_cast<std::size_t>(room), state_->pointers);
        const int made = swr_convert(resampler, reinterpret_cast<std::uint8_t**>(state_->pointers.data()),
                                     room, const_cast<const std::uint8_t**>(input), inputFrames);
        if (made < 0) return made;
        state_->queue.tail += static_cast<std::size_t>(made);
        // Draining (no input) repeats until the resampler gives nothing more.
        if (input != nullptr || made == 0) return 0;
    }
}

int SongDecoder::produce() {
    AVCodecContext* codec = state_->codec.get();
    AVFrame* frame = state_->frame.get();
    AVPacket* packet = state_->packet.get();
    while (true) {
        int status = avcodec_receive_frame(codec, frame);
        if (status == 0) {
            if (frame->ch_layout.nb_channels != static_cast<int>(state_->client.channelCount)) {
                av_frame_unref(frame);
                return AVERROR_INPUT_CHANGED;
            }
            if (frame->format != state_->inputSampleFormat || frame->sample_rate != state_->inputRate) {
                // The stream changed its rate or sample type (HE-AAC, joined MP3s): finish the
                // old resampler's output, then go on with one for the new input.
                status = convert(nullptr, 0);
                if (status == 0)
                    status = makeResampler(frame->ch_layout, static_cast<AVSampleFormat>(frame->format),
                                           frame->sample_rate, static_cast<int>(state_->client.sampleRate),
                                           state_->resampler);
                if (status < 0) {
                    av_frame_unref(frame);
                    return status;
                }
                state_->inputSampleFormat = static_cast<AVSampleFormat>(frame->format);
                state_->inputRate = frame->sample_rate;
            }
            status = convert(frame->extended_data, frame->nb_samples);
            av_frame_unref(frame);
            return status;
        }
        if (status == AVERROR_EOF) {
            state_->finished = true;
            return convert(nullptr, 0);
        }
        if (status == AVERROR_INVALIDDATA) continue;
        if (status != AVERROR(EAGAIN)) return status;
        if (state_->draining) {
            state_->finished = true;
            return convert(nullptr, 0);
        }
        status = av_read_frame(state_->format.get(), packet);
        if (status == AVERROR_EOF) {
            state_->draining = true;
            if (int sent = avcodec_send_packet(codec, nullptr); sent < 0 && sent != AVERROR_EOF) return sent;
            continue;
        }
        if (status < 0) return status;
        if (packet->stream_index == state_->stream) {
            status = avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
            if (status < 0 && status != AVERROR_INVALIDDATA && status != AVERROR(EAGAIN)) return status;
        } else {
            av_packet_unref(packet);
        }
    }
}

int SongDecoder::read(PCMBuffer& block, std::uint32_t& frames) {
    frames = 0;
    if (!state_->resampler || block.format() != state_->client) return AVERROR(EINVAL);
    const std::uint32_t capacity = block.frameCapacity();
    SampleQueue& queue = state_->queue;
    while (frames < capacity) {
        if (queue.size() > 0) {
            const std::size_t take = std::min<std::size_t>(queue.size(), capacity - frames);
            for (std::uint32_t c = 0; c < state_->client.channelCount; ++c)
                std::memcpy(block.floatChannelData(c) + frames, queue.channels[c].data() + queue.head,
                            take * sizeof(float));
            queue.head += take;
            frames += static_cast<std::uint32_t>(take);
            continue;
        }
        if (state_->finished) break;
        if (int status = produce(); status < 0) {
            block.setFrameLength(frames);
            return status;
        }
    }
    block.setFrameLength(frames);
    return 0;
}

}  // namespace quorvel::media
