#include "songcache/pcm/PCMCache.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/errors/AudioDiagnostics.hpp"
#include "platform/media/PCMBuffer.hpp"
#include "platform/media/SongDecoder.hpp"
#include "songcache/pcm/PCMCacheWriter.hpp"
#include "songcache/pcm/PCMErrors.hpp"

namespace quorvel::PCMCache {

namespace {

constexpr std::uint32_t blockFrames = 32768;
constexpr float fadeFrames = 220.0f;

// The song's first frames rise from silence: frame i of the song gets min(i / 220, 1). The block
// (interleaved) starts at song frame `written`; only its frames before 220 change.
void fadeIn(media::PCMBuffer& block, std::int64_t written) {
    if (written >= 220) return;
    const std::uint32_t faded =
        std::min<std::uint32_t>(block.frameLength(), static_cast<std::uint32_t>(220 - written));
    float* frames = block.data();
    for (std::uint32_t i = 0; i < faded; ++i) {
        const float gain = std::min(static_cast<float>(written + i) / fadeFrames, 1.0f);
        frames[2 * i] *= gain;
        frames[2 * i + 1] *= gain;
    }
}

// The song's last frames fall to silence within the final block.
void fadeOut(media::PCMBuffer& block) {
    const std::uint32_t count = block.frameLength();
    float* frames = block.data();
    const std::uint32_t first = count > 220 ? count - 220 : 0;
    for (std::uint32_t i = first; i < count; ++i) {
        const float gain = std::min(static_cast<float>(count - 1 - i) / fadeFrames, 1.0f);
        frames[2 * i] *= gain;
        frames[2 * i + 1] *= gain;
    }
}

void run(const std::filesystem::path& source, const std::filesystem::path& destination,
         const async::CancellationToken& token, ConversionObserver* observer) {
    using AudioDiagnostics::check;
    constexpr const char* domain = media::ffmpegDomain;

    std::unique_ptr<media::SongDecoder> decoder;
    check(media::SongDecoder::open(source, decoder), "Открытие исходной песни", domain);
    if (!decoder) throw PCMErrors::make(PCMErrors::noSourceHandle);

    media::SongFileFormat songFormat;
    check(decoder->fileFormat(songFormat), "Чтение формата песни", domain);
    if ((songFormat.channelCount != 1 && songFormat.channelCount != 2) || !(songFormat.sampleRate > 0))
        throw PCMErrors::make(PCMErrors::unsupportedChannels);

    // Decoded straight into the file's layout: the resampler interleaves the two sides (a mono
    // song on both at full level) in the pass it makes anyway. The two blocks take turns being
    // decoded into and waiting to be written.
    check(decoder->setClientFormat(fileFormat), "Настройка декодирования 44,1 кГц", domain);
    auto decodeBlock = media::PCMBuffer::make(fileFormat, blockFrames);
    auto outputBlock = media::PCMBuffer::make(fileFormat, blockFrames);
    if (!decodeBlock || !outputBlock) throw PCMErrors::make(PCMErrors::bufferAllocation);

    PCMCacheWriter writer(destination);
    token.throwIfCancelled();
    if (observer) observer->expect(decoder->measureLength());

    auto write = [&](media::PCMBuffer& block, std::int64_t start) {
        writer.writeInterleaved(block);
        if (observer) observer->written(block, start);
    };

    // Each block is written one pass after it was decoded, so the last one can fade out.
    media::PCMBuffer* decodeInto = &*decodeBlock;
    media::PCMBuffer* pending = nullptr;
    std::int64_t written = 0;
    while (true) {
        std::uint32_t frames = 0;
        check(decoder->read(*decodeInto, frames), "Декодирование исходной песни", domain);
        if (frames == 0) {
            std::int64_t total = written;
            if (pending) {
                fadeOut(*pending);
                write(*pending, written);
                total += pending->frameLength();
            }
            writer.close();
            if (total == 0) throw PCMErrors::make(PCMErrors::emptySong);
            return;
        }
        media::PCMBuffer* waiting = pending;
        if (pending) {
            write(*pending, written);
            written += pending->frameLength();
        }
        pending = decodeInto;
        // The block just written is free for the next decode.
        decodeInto = waiting ? waiting : &*outputBlock;
        fadeIn(*pending, written);
        token.throwIfCancelled();
    }
}

}  // namespace

void convert(const std::filesystem::path& source, const std::filesystem::path& destination,
             const async::CancellationToken& token) {
    run(source, destination, token, nullptr);
}

void convert(const std::filesystem::path& source, const std::filesystem::path& destination,
             const async::CancellationToken& token, ConversionObserver& observer) {
    run(source, destination, token, &observer);
}

}  // namespace quorvel::PCMCache
