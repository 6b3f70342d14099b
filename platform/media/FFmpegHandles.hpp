#pragma once

#include <memory>
#include <stop_token>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

namespace quorvel::media::ffmpeg {

// Owners of FFmpeg handles; each releases its handle with the library's own function.
struct FormatCloser {
    void operator()(AVFormatContext* context) const noexcept { avformat_close_input(&context); }
};
struct CodecCloser {
    void operator()(AVCodecContext* context) const noexcept { avcodec_free_context(&context); }
};
struct FrameCloser {
    void operator()(AVFrame* frame) const noexcept { av_frame_free(&frame); }
};
struct PacketCloser {
    void operator()(AVPacket* packet) const noexcept { av_packet_free(&packet); }
};
struct ResamplerCloser {
    void operator()(SwrContext* context) const noexcept { swr_free(&context); }
};

using FormatHandle = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecHandle = std::unique_ptr<AVCodecContext, CodecCloser>;
using FrameHandle = std::unique_ptr<AVFrame, FrameCloser>;
using PacketHandle = std::unique_ptr<AVPacket, PacketCloser>;
using ResamplerHandle = std::unique_ptr<SwrContext, ResamplerCloser>;

// FFmpeg prints nothing: the system writes no log. Idempotent and thread-safe.
void silenceLogging();

// Opens the regular file at `path` for demuxing (file protocol only) and reads its stream
// information; returns an AVERROR status. With `stop`, a stop request ends the opening, and every
// later read of the file, at its next input operation (AVERROR_EXIT); the token must outlive `out`.
int openInput(const char* path, FormatHandle& out, const std::stop_token* stop = nullptr);

}  // namespace quorvel::media::ffmpeg
