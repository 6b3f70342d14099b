/*
 * Streams a song from the decoder into a stereo 44.1 kHz cache file, block by block, with a short
 * fade at both ends. One decoded buffer and one output buffer serve the whole song. A filled
 * output block waits until the next read shows whether it was the last, so the closing fade can
 * still be applied to it. Failures at each stage leave as exceptions.
 */
#include "playback/pcm/PCMCache.hpp"

#include <algorithm>
#include <memory>

#include "platform/errors/AudioDiagnostics.hpp"
#include "platform/media/PCMBuffer.hpp"
#include "platform/media/SongDecoder.hpp"
#include "playback/pcm/PCMCacheWriter.hpp"
#include "playback/pcm/PCMErrors.hpp"

namespace quorvel::PCMCache {

namespace {

constexpr std::uint32_t blockFrames = 32768;
constexpr float fadeFrames = 220.0f;

// Copies `frames` decoded frames into the stereo output block, duplicating a mono source,
// with the fade-in gain of the song's first frames (the block starts at song frame `written`).
void fillOutput(const media::PCMBuffer& decoded, std::uint32_t frames, std::int64_t written,
                media::PCMBuffer& output) {
    const float* sourceLeft = decoded.floatChannelData(0);
    const float* sourceRight = decoded.format().channelCount == 2 ? decoded.floatChannelData(1) : sourceLeft;
    float* left = output.floatChannelData(0);
    float* right = output.floatChannelData(1);
    // Frames of this block that still lie in the song's first 220. A first block of 100 frames
    // fades whole, and the next one (`written` = 100) fades 120 more. Testing `written` first
    // keeps the subtraction from going negative.
    const std::uint32_t faded =
        written >= 220 ? 0 : std::min<std::uint32_t>(frames, static_cast<std::uint32_t>(220 - written));
    for (std::uint32_t i = 0; i < faded; ++i) {
        const float gain = std::min(static_cast<float>(written + i) / fadeFrames, 1.0f);
        left[i] = sourceLeft[i] * gain;
        right[i] = sourceRight[i] * gain;
    }
    std::copy(sourceLeft + faded, sourceLeft + frames, left + faded);
    std::copy(sourceRight + faded, sourceRight + frames, right + faded);
    output.setFrameLength(frames);
}

// The song's last frames fall to silence within the final block.
void fadeOut(media::PCMBuffer& block) {
    const std::uint32_t frames = block.frameLength();
    float* left = block.floatChannelData(0);
    float* right = block.floatChannelData(1);
    // In a block of 1,000 frames the ramp covers frames 780 to 999, from a gain of 219/220 down to
    // 0.
    const std::uint32_t first = frames > 220 ? frames - 220 : 0;
    for (std::uint32_t i = first; i < frames; ++i) {
        const float gain = std::min(static_cast<float>(frames - 1 - i) / fadeFrames, 1.0f);
        left[i] *= gain;
        right[i] *= gain;
    }
}

}  // namespace

void convert(const std::filesystem::path& source, const std::filesystem::path& destination,
             const async::CancellationToken& token) {
    using AudioDiagnostics::check;
    constexpr const char* domain = media::ffmpegDomain;

    std::unique_ptr<media::SongDecoder> decoder;
    check(media::SongDecoder::open(source, decoder), "Открытие исходной песни", domain);
    if (!decoder) throw PCMErrors::make(PCMErrors::noSourceHandle);

    media::SongFileFormat fileFormat;
    check(decoder->fileFormat(fileFormat), "Чтение формата песни", domain);
    // The negated comparison also rejects a sample rate that is NaN.
    if ((fileFormat.channelCount != 1 && fileFormat.channelCount != 2) || !(fileFormat.sampleRate > 0))
        throw PCMErrors::make(PCMErrors::unsupportedChannels);

    // The source's channel count is kept here; fillOutput() makes the second channel of a mono
    // song.
    const media::AudioFormat client = media::standardFormat(44100.0, fileFormat.channelCount);
    check(decoder->setClientFormat(client), "Настройка декодирования 44,1 кГц", domain);

    auto decoded = media::PCMBuffer::make(client, blockFrames);
    auto output = media::PCMBuffer::make(format, blockFrames);
    if (!decoded || !output) throw PCMErrors::make(PCMErrors::bufferAllocation);

    // The destination is first touched here, so a song that cannot be opened or has an unsupported
    // format leaves an existing file as it was.
    PCMCacheWriter writer(destination);
    token.throwIfCancelled();

    // Each block is written one pass after it was decoded, so the last one can fade out.
    std::int64_t written = 0;
    bool pending = false;
    while (true) {
        std::uint32_t frames = 0;
        check(decoder->read(*decoded, frames), "Декодирование исходной песни", domain);
        if (frames == 0) {
            std::int64_t total = written;
            if (pending) {
                fadeOut(*output);
                writer.write(*output);
                total += output->frameLength();
            }
            writer.close();
            if (total == 0) throw PCMErrors::make(PCMErrors::emptySong);
            return;
        }
        // The waiting block must go out before fillOutput() reuses its buffer, and `written` must
        // then be the new block's first song frame: blocks of 32,768, 32,768 and 1,000 frames are
        // filled with `written` at 0, 32,768 and 65,536.
        if (pending) {
            writer.write(*output);
            written += output->frameLength();
        }
        fillOutput(*decoded, frames, written, *output);
        pending = true;
        token.throwIfCancelled();
    }
}

}  // namespace quorvel::PCMCache
