#include "preparation/analysis/WaveformReader.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/media/AudioFile.hpp"

namespace quorvel::WaveformReader {

Result analyze(const std::filesystem::path& url, int bins, const async::CancellationToken& token) {
    media::AudioFile file(url);
    const std::int64_t length = file.length();
    if (length < 1) return {};
    auto block = media::PCMBuffer::make(file.processingFormat(), 16384);
    if (!block) return {};

    const std::int64_t n = std::min<std::int64_t>(length, std::max(bins, 1));
    std::vector<double> sums(static_cast<std::size_t>(n), 0.0);
    std::vector<std::int64_t> counts(static_cast<std::size_t>(n), 0);
    std::vector<float> peaks(static_cast<std::size_t>(n), 0.0f);
    const std::uint32_t channels = file.processingFormat().channelCount;
    const double binCount = static_cast<double>(n);
    const double frameCount = static_cast<double>(length);
    auto binOf = [&](std::int64_t frame) {
        return std::min<std::int64_t>(
            static_cast<std::int64_t>(static_cast<double>(frame) * binCount / frameCount), n - 1);
    };
    // First frame past `bin`; the estimate is corrected with the exact rule above.
    auto binEnd = [&](std::int64_t bin) {
        if (bin >= n - 1) return length;
        auto frame =
            static_cast<std::int64_t>(std::ceil(static_cast<double>(bin + 1) * frameCount / binCount));
        while (frame > 0 && binOf(frame - 1) > bin) --frame;
        while (frame < length && binOf(frame) <= bin) ++frame;
        return frame;
    };

    std::int64_t position = 0;
    while (position < length) {
        token.throwIfCancelled();
        file.read(*block);
        const std::int64_t frames = block->frameLength();
        if (frames == 0) break;
        // Frames of one bin are summed in one run, in frame order and channel order.
        for (std::int64_t j = 0; j < frames;) {
            const std::int64_t bin = binOf(position + j);
            const std::int64_t end = std::min(binEnd(bin) - position, frames);
            auto index = static_cast<std::size_t>(bin);
            double sum = sums[index];
            std::int64_t count = counts[index];
            float peak = peaks[index];
            auto add = [&](float sample) {
                if (!std::isfinite(sample)) return;
                sum += static_cast<double>(sample) * static_cast<double>(sample);
                ++count;
                peak = std::max(peak, std::fabs(sample));
            };
            if (channels == 2) {
                const float* left = block->floatChannelData(0);
                const float* right = block->floatChannelData(1);
                for (std::int64_t i = j; i < end; ++i) {
                    add(left[i]);
                    add(right[i]);
                }
            } else {
                for (std::int64_t i = j; i < end; ++i)
                    for (std::uint32_t c = 0; c < channels; ++c) add(block->floatChannelData(c)[i]);
            }
            sums[index] = sum;
            counts[index] = count;
            peaks[index] = peak;
            j = end;
        }
        position += frames;
    }

    Result result;
    result.rms.resize(static_cast<std::size_t>(n));
    for (std::size_t b = 0; b < sums.size(); ++b)
        result.rms[b] = static_cast<float>(
            std::sqrt(sums[b] / static_cast<double>(std::max<std::int64_t>(counts[b], 1))));
    result.peaks = std::move(peaks);
    return result;
}

}  // namespace quorvel::WaveformReader
