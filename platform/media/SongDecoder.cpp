#include "platform/media/SongDecoder.hpp"

#include <algorithm>
#include <atomic>
#include <numeric>
#include <thread>

#include "platform/media/FFmpegHandles.hpp"
#include "platform/media/SampleQueue.hpp"
#include "platform/media/SongIndex.hpp"

extern "C" {
#include <libavutil/opt.h>
}

namespace quorvel::media {

namespace {

// A lossy codec needs some packets before the seek point to rebuild its state (overlapping
// transforms; an MP3 frame may take its data from up to 511 bytes of the frames before it, which
// at the lowest bit rates is 11 frames back); the samples they give are dropped.
constexpr std::int64_t codecPrerollPackets = 16;
constexpr double codecPrerollSeconds = 0.4;  // when packets vary in length
// The resampler's filter starts from silence after a seek; this much input before the target
// lets it settle so the frames at the target match a decode from the start.
constexpr std::int64_t resamplerPrerollFrames = 4096;
// A seek this close ahead of the decoded position decodes on instead of moving the demuxer.
constexpr double decodeOnSeconds = 0.25;
// FFmpeg halves a stream's index beyond about 43,000 entries; a longer song gets every n-th.
constexpr std::size_t maximumIndexEntries = 32768;

// A packet index read on a thread of its own; `done` publishes `index` and `complete`.
struct BackgroundIndex {
    std::atomic<bool> done{false};
    bool complete = false;
    SongIndex index;
};

// A resampler from the decoder's output to float at `rate`, planar or interleaved: the stream's
// own channels, stereo mixed down from more, or a mono stream on both sides at full level.
int makeResampler(const AVChannelLayout& input, AVSampleFormat format, int inputRate, int rate, int channels,
                  bool interleaved, ffmpeg::ResamplerHandle& out) {
    AVChannelLayout from{};
    if (input.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&from, input.nb_channels);
    else if (int status = av_channel_layout_copy(&from, &input); status < 0)
        return status;
    AVChannelLayout to{};
    if (channels == from.nb_channels) {
        if (int status = av_channel_layout_copy(&to, &from); status < 0) {
            av_channel_layout_uninit(&from);
            return status;
        }
    } else {
        av_channel_layout_default(&to, channels);
    }
    SwrContext* raw = nullptr;
    int status = swr_alloc_set_opts2(&raw, &to, interleaved ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_FLTP, rate,
                                     &from, format, inputRate, 0, nullptr);
    const bool duplicated = from.nb_channels == 1 && channels == 2;
    av_channel_layout_uninit(&from);
    av_channel_layout_uninit(&to);
    ffmpeg::ResamplerHandle resampler(raw);
    if (status < 0) return status;
    if (duplicated) {
        // The mixer's own mono to stereo would lower the level by 3 dB; both sides carry it whole.
        const double unity[2] = {1.0, 1.0};
        if (status = swr_set_matrix(resampler.get(), unity, 1); status < 0) return status;
    }
    if (inputRate != rate) {
        av_opt_set(resampler.get(), "resampler", "soxr", 0);
        av_opt_set_double(resampler.get(), "precision", 28, 0);
    }
    if (status = swr_init(resampler.get()); status < 0) return status;
    out = std::move(resampler);
    return 0;
}

}  // namespace

struct SongDecoder::State {
    std::filesystem::path path;
    std::stop_token stop;  // before `format`, whose reads ask it
    ffmpeg::FormatHandle format;
    ffmpeg::CodecHandle codec;
    ffmpeg::FrameHandle frame;
    ffmpeg::PacketHandle packet;
    ffmpeg::ResamplerHandle resampler;
    int stream = -1;
    AudioFormat client;
    int clientRate = 0;
    // The stream as opened; every seek starts a resampler for it.
    AVChannelLayout streamLayout{};
    AVSampleFormat streamSampleFormat = AV_SAMPLE_FMT_NONE;
    int streamRate = 0;
    int streamChannels = 0;
    // What the current resampler takes (a stream may change its rate or sample type).
    AVSampleFormat inputSampleFormat = AV_SAMPLE_FMT_NONE;
    int inputRate = 0;
    // Seeks land on a grid where input and client frames meet exactly (147 client frames per
    // 160 input frames for 48 kHz to 44.1 kHz).
    std::int64_t inputStep = 1;
    std::int64_t clientStep = 1;
    std::int64_t prerollFrames = 0;  // input frames decoded before a seek target
    SampleQueue queue;
    std::vector<const std::uint8_t*> planes;
    // The block a read is filling, which the resampler may write into directly.
    struct Direct {
        PCMBuffer* block = nullptr;
        std::uint32_t filled = 0;
        std::uint32_t room = 0;
        std::vector<float*> pointers;
    } direct;
    bool draining = false;  // no more packets; the decoder is being emptied
    bool finished = false;  // decoder and resampler are empty

    // The timeline. Input frames count from the stream's start time; after a move of the
    // demuxer the first decoded frame's timestamp tells where it landed.
    bool landing = true;
    bool fromStart = true;                      // decoding from the first packet on
    bool firstPending = false;                  // `packet` holds the stream's first packet, unsent
    bool noPackets = false;                     // the stream has no packet at all
    std::int64_t firstPacket = AV_NOPTS_VALUE;  // timestamp of the stream's first packet
    std::int64_t inputNext = 0;                 // input index of the next decoded frame's first sample
    std::int64_t inputFrom = 0;                 // first input frame given to the resampler
    std::int64_t queueFrame = 0;                // client frame at the front of the queue
    std::int64_t wanted = 0;                    // first client frame a read returns

    std::shared_ptr<BackgroundIndex> background;
    bool indexAdopted = false;
    std::int64_t exactInputFrames = -1;  // from a complete index
    // Last, so that it stops and joins before anything else goes.
    std::jthread scanner;

    ~State() { av_channel_layout_uninit(&streamLayout); }

    // Client frames that `input` stream frames convert to: the resampler rounds to the nearest
    // frame, halves down.
    std::int64_t convertedLength(std::int64_t input) const {
        return (input * clientRate + (streamRate - 1) / 2) / streamRate;
    }

    // Hands a finished background index to the demuxer.
    void adoptIndex() {
        if (!background || indexAdopted || !background->done.load(std::memory_order_acquire)) return;
        indexAdopted = true;
        if (!background->complete) return;
        // A container with an index of its own seeks as it always did; the scan only told its length.
        if (SongIndex::helpsSeeking(format->iformat->name)) {
            const std::vector<SongIndex::Entry>& entries = background->index.entries;
            const std::size_t stride = entries.size() / maximumIndexEntries + 1;
            AVStream* st = audio();
            // As the demuxer indexes packets it reads itself: keyframe, no size, no distance.
            for (std::size_t i = 0; i < entries.size(); i += stride)
                av_add_index_entry(st, entries[i].position, entries[i].timestamp, 0, 0, AVINDEX_KEYFRAME);
        }
        exactInputFrames = background->index.frames;
        background.reset();
    }

    AVStream* audio() const { return format->streams[stream]; }

    // The length of the stream in its own frames as the container states it; 0 when it does not.
    std::int64_t declaredInputFrames() const {
        const AVStream* st = audio();
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
            return av_rescale_q(st->duration, st->time_base, AVRational{1, streamRate});
        if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
            return av_rescale_q(format->duration, AV_TIME_BASE_Q, AVRational{1, streamRate});
        return 0;
    }

    // Whether reading the packets once is worth it: for seeking in a container without an index,
    // or for the length of one that does not state it (FLAC written to a pipe).
    bool wantsScan() const {
        return SongIndex::helpsSeeking(format->iformat->name) || declaredInputFrames() <= 0;
    }

    std::int64_t startTimestamp() const {
        const AVStream* st = audio();
        return st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    }

    int freshResampler() {
        inputSampleFormat = streamSampleFormat;
        inputRate = streamRate;
        return makeResampler(streamLayout, streamSampleFormat, streamRate, clientRate,
                             static_cast<int>(client.channelCount), client.interleaved, resampler);
    }

    // Empties decoder, resampler and queue; the next decoded frame is placed by its timestamp.
    int restart() {
        avcodec_flush_buffers(codec.get());
        if (int status = freshResampler(); status < 0) return status;
        queue.clear();
        draining = false;
        finished = false;
        landing = true;
        return 0;
    }

    // Reads the stream's first packet, which the demuxer holds already since it probed the
    // file: its timestamp is where a decode from the start begins, and reading it indexes its
    // place, so a later rewind finds it. Nothing when the stream has no packet.
    void readFirstPacket() {
        while (av_read_frame(format.get(), packet.get()) >= 0) {
            if (packet->stream_index == stream) {
                firstPacket = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
                firstPending = true;
                return;
            }
            av_packet_unref(packet.get());
        }
        noPackets = true;
    }

    // Moves the demuxer to the packet at or before `timestamp`.
    int moveTo(std::int64_t timestamp) {
        if (firstPending) av_packet_unref(packet.get());
        firstPending = false;
        int status = avformat_seek_file(format.get(), stream, INT64_MIN, timestamp, timestamp, 0);
        if (status < 0) status = av_seek_frame(format.get(), stream, timestamp, AVSEEK_FLAG_BACKWARD);
        return status < 0 ? status : restart();
    }

    // Decoding from the first packet: priming samples the codec did not drop by itself lie
    // before the start time and are dropped here.
    int rewind() {
        fromStart = true;
        // Nowhere to move to (a file with a header and no audio): reading just ends.
        if (firstPending || noPackets) return restart();
        return moveTo(firstPacket != AV_NOPTS_VALUE ? firstPacket
                                                    : std::min<std::int64_t>(startTimestamp(), 0));
    }

    // Where the demuxer landed after a move, from the first decoded frame; false when that
    // cannot be told.
    bool land(const AVFrame* decoded) {
        landing = false;
        const std::int64_t pts = decoded->best_effort_timestamp;
        const std::int64_t landed =
            pts == AV_NOPTS_VALUE
                ? 0
                : av_rescale_q_rnd(pts - startTimestamp(), audio()->time_base, AVRational{1, streamRate},
                                   static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
        if (fromStart) {
            // A stream whose first timestamp lies after its start time still starts there.
            inputNext = std::min<std::int64_t>(landed, 0);
            return true;
        }
        inputNext = landed;
        return pts != AV_NOPTS_VALUE && landed <= inputFrom;
    }

    int convert(const std::uint8_t* const* input, int inputFrames) {
        SwrContext* context = resampler.get();
        // Straight into the reader's block when everything this frame gives fits there and
        // nothing is waiting or to be dropped before it: one copy less.
        if (input != nullptr && direct.room > 0 && queue.size() == 0 && queueFrame == wanted &&
            swr_get_out_samples(context, inputFrames) <= static_cast<int>(direct.room)) {
            pointTo(*direct.block, direct.filled, direct.pointers);
            const int made = swr_convert(context, reinterpret_cast<std::uint8_t**>(direct.pointers.data()),
                                         static_cast<int>(direct.room),
                                         const_cast<const std::uint8_t**>(input), inputFrames);
            if (made < 0) return made;
            direct.filled += static_cast<std::uint32_t>(made);
            direct.room -= static_cast<std::uint32_t>(made);
            queueFrame += made;
            wanted = queueFrame;
            return 0;
        }
        while (true) {
            const int room = std::max(swr_get_out_samples(context, inputFrames), 4096);
            const std::vector<float*>& out = queue.reserve(static_cast<std::size_t>(room));
            const int made =
                swr_convert(context, reinterpret_cast<std::uint8_t**>(const_cast<float**>(out.data())), room,
                            const_cast<const std::uint8_t**>(input), inputFrames);
            if (made < 0) return made;
            queue.commit(static_cast<std::size_t>(made));
            // Draining (no input) repeats until the resampler gives nothing more.
            if (input != nullptr || made == 0) return 0;
        }
    }

    // Where frame `frame` of `block` lies, per plane of the client format.
    void pointTo(PCMBuffer& block, std::uint32_t frame, std::vector<float*>& pointers) const {
        if (client.interleaved) {
            pointers.assign(1, block.data() + std::size_t{frame} * client.channelCount);
            return;
        }
        pointers.resize(client.channelCount);
        for (std::uint32_t c = 0; c < client.channelCount; ++c)
            pointers[c] = block.floatChannelData(c) + frame;
    }

    // One decoded frame onto the timeline: frames before `inputFrom` are dropped, the rest is
    // converted into the queue.
    int accept(AVFrame* decoded) {
        if (decoded->ch_layout.nb_channels != streamChannels) return AVERROR_INPUT_CHANGED;
        // The demuxer cannot tell where it landed, or went past the target: decode from the
        // start instead, which is slower but exact.
        if (landing && !land(decoded)) return rewind();
        const int frames = decoded->nb_samples;
        const auto skip = static_cast<int>(std::clamp<std::int64_t>(inputFrom - inputNext, 0, frames));
        inputNext += frames;
        if (skip == frames) return 0;

        if (decoded->format != inputSampleFormat || decoded->sample_rate != inputRate) {
            // The stream changed its rate or sample type (HE-AAC, joined MP3s): finish the old
            // resampler's output, then go on with one for the new input.
            int status = convert(nullptr, 0);
            if (status == 0)
                status = makeResampler(decoded->ch_layout, static_cast<AVSampleFormat>(decoded->format),
                                       decoded->sample_rate, clientRate,
                                       static_cast<int>(client.channelCount), client.interleaved, resampler);
            if (status < 0) return status;
            inputSampleFormat = static_cast<AVSampleFormat>(decoded->format);
            inputRate = decoded->sample_rate;
        }
        const auto sampleFormat = static_cast<AVSampleFormat>(decoded->format);
        const int bytes = av_get_bytes_per_sample(sampleFormat);
        const bool planar = av_sample_fmt_is_planar(sampleFormat) != 0;
        const int planeCount = planar ? streamChannels : 1;
        const std::size_t offset = static_cast<std::size_t>(skip) * bytes * (planar ? 1 : streamChannels);
        planes.resize(static_cast<std::size_t>(planeCount));
        for (int p = 0; p < planeCount; ++p) planes[p] = decoded->extended_data[p] + offset;
        return convert(planes.data(), frames - skip);
    }

    // Decodes until the queue grew or the song ended.
    int produce() {
        AVCodecContext* context = codec.get();
        AVFrame* decoded = frame.get();
        while (true) {
            int status = avcodec_receive_frame(context, decoded);
            if (status == 0) {
                status = accept(decoded);
                av_frame_unref(decoded);
                return status;
            }
            if (status == AVERROR_EOF) {
                finished = true;
                return convert(nullptr, 0);
            }
            if (status == AVERROR_INVALIDDATA) continue;
            if (status != AVERROR(EAGAIN)) return status;
            if (draining) {
                finished = true;
                return convert(nullptr, 0);
            }
            status = firstPending ? 0 : av_read_frame(format.get(), packet.get());
            firstPending = false;
            if (status == AVERROR_EOF) {
                draining = true;
                if (int sent = avcodec_send_packet(context, nullptr); sent < 0 && sent != AVERROR_EOF)
                    return sent;
                continue;
            }
            if (status < 0) return status;
            if (packet->stream_index == stream) {
                status = avcodec_send_packet(context, packet.get());
                av_packet_unref(packet.get());
                if (status < 0 && status != AVERROR_INVALIDDATA && status != AVERROR(EAGAIN)) return status;
            } else {
                av_packet_unref(packet.get());
            }
        }
    }
};

SongDecoder::SongDecoder(Key, std::unique_ptr<State> state) : state_(std::move(state)) {}
SongDecoder::~SongDecoder() = default;

int SongDecoder::open(const std::filesystem::path& path, std::unique_ptr<SongDecoder>& out,
                      std::stop_token stop) {
    auto state = std::make_unique<State>();
    state->path = path;
    state->stop = std::move(stop);
    const std::stop_token* interrupt = state->stop.stop_possible() ? &state->stop : nullptr;
    if (int status = ffmpeg::openInput(path.c_str(), state->format, interrupt); status < 0) return status;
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
    const AVStream* st = state->format->streams[stream];
    if (int status = avcodec_parameters_to_context(state->codec.get(), st->codecpar); status < 0)
        return status;
    // With the packets' time base the decoder moves timestamps past the priming samples it drops.
    state->codec->pkt_timebase = st->time_base;
    if (int status = avcodec_open2(state->codec.get(), decoder, nullptr); status < 0) return status;
    state->frame.reset(av_frame_alloc());
    state->packet.reset(av_packet_alloc());
    if (!state->frame || !state->packet) return AVERROR(ENOMEM);
    state->readFirstPacket();
    out = std::make_unique<SongDecoder>(Key{}, std::move(state));
    return 0;
}

int SongDecoder::fileFormat(SongFileFormat& out) const {
    const AVCodecParameters* parameters = state_->audio()->codecpar;
    out.sampleRate = parameters->sample_rate;
    out.channelCount = static_cast<std::uint32_t>(std::max(parameters->ch_layout.nb_channels, 0));
    return 0;
}

int SongDecoder::setClientFormat(const AudioFormat& client) {
    State& s = *state_;
    const AVCodecContext* codec = s.codec.get();
    const int channels = codec->ch_layout.nb_channels;
    const bool toStereo = channels != 2 && client.channelCount == 2;
    if (client.sampleType != SampleType::float32 ||
        (static_cast<int>(client.channelCount) != channels && !toStereo) || !(client.sampleRate > 0) ||
        client.sampleRate > 1e6 || codec->sample_rate <= 0)
        return AVERROR(EINVAL);
    av_channel_layout_uninit(&s.streamLayout);
    if (int status = av_channel_layout_copy(&s.streamLayout, &codec->ch_layout); status < 0) return status;
    s.client = client;
    s.clientRate = static_cast<int>(client.sampleRate);
    s.streamSampleFormat = codec->sample_fmt;
    s.streamRate = codec->sample_rate;
    s.streamChannels = channels;
    const std::int64_t common = std::gcd<std::int64_t, std::int64_t>(s.streamRate, s.clientRate);
    s.inputStep = s.streamRate / common;
    s.clientStep = s.clientRate / common;
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec->codec_id);
    // Lossless codecs (PCM, FLAC, ALAC) decode every packet on its own.
    const bool lossless = descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_LOSSLESS) != 0;
    const int packetFrames = s.audio()->codecpar->frame_size;
    const std::int64_t codecPreroll =
        lossless ? 0
                 : std::max<std::int64_t>(packetFrames > 0
                                              ? codecPrerollPackets * packetFrames
                                              : static_cast<std::int64_t>(codecPrerollSeconds * s.streamRate),
                                          s.audio()->codecpar->seek_preroll);
    s.prerollFrames = codecPreroll + (s.streamRate != s.clientRate ? resamplerPrerollFrames : 0);
    if (client.interleaved)
        s.queue.reset(1, client.channelCount);
    else
        s.queue.reset(client.channelCount, 1);
    s.wanted = 0;
    s.queueFrame = 0;
    s.inputFrom = 0;
    return s.rewind();
}

std::int64_t SongDecoder::lengthEstimate() const {
    const State& s = *state_;
    if (s.clientRate <= 0) return 0;
    return s.convertedLength(std::max<std::int64_t>(s.declaredInputFrames(), 0));
}

bool SongDecoder::declaresLength() const { return state_->declaredInputFrames() > 0; }

void SongDecoder::indexInBackground() {
    State& s = *state_;
    if (s.background || s.indexAdopted || !s.wantsScan()) return;
    s.background = std::make_shared<BackgroundIndex>();
    s.scanner = std::jthread([path = s.path, stream = s.stream, result = s.background](std::stop_token stop) {
        result->complete = SongIndex::scan(path, stream, stop, result->index);
        result->done.store(true, std::memory_order_release);
    });
}

std::int64_t SongDecoder::length() {
    State& s = *state_;
    s.adoptIndex();
    if (s.exactInputFrames < 0 || s.clientRate <= 0) return lengthEstimate();
    return s.convertedLength(s.exactInputFrames);
}

std::int64_t SongDecoder::measureLength() {
    State& s = *state_;
    if (!s.background && !s.indexAdopted && s.wantsScan()) {
        s.background = std::make_shared<BackgroundIndex>();
        s.background->complete = SongIndex::scan(s.path, s.stream, s.stop, s.background->index);
        s.background->done.store(true, std::memory_order_release);
    }
    if (s.background && !s.indexAdopted) {
        // A background scan already under way is waited for: it is the same work.
        if (s.scanner.joinable()) s.scanner.join();
    }
    return length();
}

int SongDecoder::seek(std::int64_t frame) {
    State& s = *state_;
    if (!s.resampler) return AVERROR(EINVAL);
    s.adoptIndex();
    frame = std::max<std::int64_t>(frame, 0);
    // Within what is decoded, or a little ahead of it: decode on.
    const auto decodedEnd = s.queueFrame + static_cast<std::int64_t>(s.queue.size());
    if (frame >= s.queueFrame &&
        frame <= decodedEnd + static_cast<std::int64_t>(decodeOnSeconds * s.clientRate)) {
        s.wanted = frame;
        return 0;
    }
    // The input frame at the target, less the preroll, down to the grid.
    const std::int64_t target = av_rescale_rnd(frame, s.streamRate, s.clientRate, AV_ROUND_DOWN);
    const std::int64_t from = std::max<std::int64_t>(target - s.prerollFrames, 0) / s.inputStep * s.inputStep;
    s.wanted = frame;
    s.inputFrom = from;
    s.queueFrame = from / s.inputStep * s.clientStep;
    if (from == 0) return s.rewind();
    s.fromStart = false;
    const std::int64_t timestamp = s.startTimestamp() + av_rescale_q_rnd(from, AVRational{1, s.streamRate},
                                                                         s.audio()->time_base, AV_ROUND_DOWN);
    // A container that cannot seek is read from the start.
    if (s.moveTo(timestamp) < 0) return s.rewind();
    return 0;
}

int SongDecoder::read(PCMBuffer& block, std::uint32_t& frames) {
    return read(block, block.frameCapacity(), frames);
}

int SongDecoder::read(PCMBuffer& block, std::uint32_t maxFrames, std::uint32_t& frames) {
    State& s = *state_;
    frames = 0;
    if (!s.resampler || block.format() != s.client) return AVERROR(EINVAL);
    const std::uint32_t capacity = std::min(block.frameCapacity(), maxFrames);
    State::Direct& direct = s.direct;
    int status = 0;
    while (frames < capacity) {
        if (const auto queued = static_cast<std::int64_t>(s.queue.size()); queued > 0) {
            if (s.queueFrame < s.wanted) {
                const std::int64_t dropped = std::min(queued, s.wanted - s.queueFrame);
                s.queue.drop(static_cast<std::size_t>(dropped));
                s.queueFrame += dropped;
                continue;
            }
            const auto take = static_cast<std::uint32_t>(std::min<std::int64_t>(queued, capacity - frames));
            s.pointTo(block, frames, direct.pointers);
            for (std::size_t p = 0; p < s.queue.planeCount(); ++p)
                std::copy_n(s.queue.front(p), std::size_t{take} * s.queue.width(), direct.pointers[p]);
            s.queue.drop(take);
            s.queueFrame += take;
            s.wanted = s.queueFrame;
            frames += take;
            continue;
        }
        if (s.finished) break;
        direct.block = &block;
        direct.filled = frames;
        direct.room = capacity - frames;
        status = s.produce();
        frames = direct.filled;
        direct.block = nullptr;
        direct.room = 0;
        if (status < 0) break;
    }
    block.setFrameLength(frames);
    return status;
}

}  // namespace quorvel::media
