#include "preparation/analysis/WaveformReader.hpp"

#include <algorithm>
#include <cmath>

#include "platform/media/AudioFile.hpp"

namespace quorvel::WaveformReader {

namespace {

constexpr std::uint32_t readBlockFrames = 16384;

// One bin's running level.
struct Level {
    double sum;
    std::int64_t count;
    float peak;

    // A sample that is not finite adds nothing: +0.0 leaves the sum exactly as it was.
    void add(float sample) {
        const bool finite = std::isfinite(sample);
        const double value = finite ? static_cast<double>(sample) : 0.0;
        sum += value * value;
        count += finite ? 1 : 0;
        peak = std::max(peak, finite ? std::fabs(sample) : 0.0f);
    }
};

// One run of frames summed with every sample checked: the exact rule, for runs that hold a
// sample that is not finite.
void sumChecked(const float* frames, std::int64_t length, std::uint32_t channels, Level& level) {
    for (std::int64_t i = 0; i < length * channels; ++i) level.add(frames[i]);
}

// One run of frames summed without checking each sample, as below.
void sumOne(const float* frames, std::int64_t length, std::uint32_t channels, Level& level) {
    Level sum = level;
    const std::int64_t samples = length * channels;
    for (std::int64_t i = 0; i < samples; ++i) {
        const float x = frames[i];
        sum.sum += static_cast<double>(x) * static_cast<double>(x);
        sum.peak = std::max(sum.peak, std::fabs(x));
    }
    sum.count += samples;
    if (std::isfinite(sum.sum))
        level = sum;
    else
        sumChecked(frames, length, channels, level);
}

// Four runs of frames summed side by side, each in its own frame and channel order: the sums no
// longer wait on one another. No sample is checked: the square of a float is far from overflowing
// a double, so a run whose sum ends up finite held only finite samples. A run whose sum does not
// is summed again from its start with every sample checked.
void sumFour(const float* const* starts, const std::int64_t* lengths, std::uint32_t channels, Level* levels) {
    const std::int64_t common =
        std::min(std::min(lengths[0], lengths[1]), std::min(lengths[2], lengths[3])) * channels;
    const float *a = starts[0], *b = starts[1], *c = starts[2], *d = starts[3];
    double sa = levels[0].sum, sb = levels[1].sum, sc = levels[2].sum, sd = levels[3].sum;
    float pa = levels[0].peak, pb = levels[1].peak, pc = levels[2].peak, pd = levels[3].peak;
    for (std::int64_t i = 0; i < common; ++i) {
        const float xa = a[i], xb = b[i], xc = c[i], xd = d[i];
        sa += static_cast<double>(xa) * static_cast<double>(xa);
        sb += static_cast<double>(xb) * static_cast<double>(xb);
        sc += static_cast<double>(xc) * static_cast<double>(xc);
        sd += static_cast<double>(xd) * static_cast<double>(xd);
        pa = std::max(pa, std::fabs(xa));
        pb = std::max(pb, std::fabs(xb));
        pc = std::max(pc, std::fabs(xc));
        pd = std::max(pd, std::fabs(xd));
    }
    const double sums[4] = {sa, sb, sc, sd};
    const float peaks[4] = {pa, pb, pc, pd};
    for (int r = 0; r < 4; ++r) {
        Level level{sums[r], levels[r].count + common, peaks[r]};
        const std::int64_t samples = lengths[r] * channels;
        for (std::int64_t i = common; i < samples; ++i) {
            const float x = starts[r][i];
            level.sum += static_cast<double>(x) * static_cast<double>(x);
            level.peak = std::max(level.peak, std::fabs(x));
            ++level.count;
        }
        if (std::isfinite(level.sum))
            levels[r] = level;
        else
            sumChecked(starts[r], lengths[r], channels, levels[r]);
    }
}

}  // namespace

Bins::Bins(std::int64_t length, int bins)
    : length_(std::max<std::int64_t>(length, 0)),
      count_(std::min<std::int64_t>(length_, std::max(bins, 1))),
      sums_(static_cast<std::size_t>(count_), 0.0),
      counts_(static_cast<std::size_t>(count_), 0),
      peaks_(static_cast<std::size_t>(count_), 0.0f) {}

std::int64_t Bins::binOf(std::int64_t frame) const {
    return std::min<std::int64_t>(
        static_cast<std::int64_t>(static_cast<double>(frame) * static_cast<double>(count_) /
                                  static_cast<double>(length_)),
        count_ - 1);
}

std::int64_t Bins::binEnd(std::int64_t bin) const {
    if (bin >= count_ - 1) return length_;
    // An estimate, corrected with the exact rule of binOf.
    auto frame = static_cast<std::int64_t>(
        std::ceil(static_cast<double>(bin + 1) * static_cast<double>(length_) / static_cast<double>(count_)));
    while (frame > 0 && binOf(frame - 1) > bin) --frame;
    while (frame < length_ && binOf(frame) <= bin) ++frame;
    return frame;
}

void Bins::add(const float* samples, std::uint32_t channelCount, std::int64_t frames) {
    frames = std::min(frames, length_ - position_);
    if (frames <= 0 || channelCount == 0) return;
    // The runs of whole or partial bins in these frames.
    runs_.clear();
    for (std::int64_t j = 0; j < frames;) {
        const std::int64_t bin = binOf(position_ + j);
        const std::int64_t end = std::min(binEnd(bin) - position_, frames);
        runs_.push_back({bin, j, end});
        j = end;
    }
    for (std::size_t r = 0; r < runs_.size();) {
        const std::size_t n = runs_.size() - r >= 4 ? 4 : 1;
        const float* starts[4];
        std::int64_t lengths[4];
        Level levels[4];
        for (std::size_t g = 0; g < n; ++g) {
            const Run& run = runs_[r + g];
            const auto b = static_cast<std::size_t>(run.bin);
            starts[g] = samples + run.begin * channelCount;
            lengths[g] = run.end - run.begin;
            levels[g] = Level{sums_[b], counts_[b], peaks_[b]};
        }
        if (n == 4)
            sumFour(starts, lengths, channelCount, levels);
        else
            sumOne(starts[0], lengths[0], channelCount, levels[0]);
        for (std::size_t g = 0; g < n; ++g) {
            const auto b = static_cast<std::size_t>(runs_[r + g].bin);
            sums_[b] = levels[g].sum;
            counts_[b] = levels[g].count;
            peaks_[b] = levels[g].peak;
        }
        r += n;
    }
    position_ += frames;
}

Result Bins::result() const {
    Result result;
    result.rms.resize(sums_.size());
    for (std::size_t b = 0; b < sums_.size(); ++b)
        result.rms[b] = static_cast<float>(
            std::sqrt(sums_[b] / static_cast<double>(std::max<std::int64_t>(counts_[b], 1))));
    result.peaks = peaks_;
    return result;
}

Result analyze(const std::filesystem::path& url, int bins, const async::CancellationToken& token) {
    media::AudioFile file(url);
    const std::int64_t length = file.length();
    if (length < 1) return {};
    const std::uint32_t channels = file.processingFormat().channelCount;
    std::vector<float> block;
    try {
        block.resize(std::size_t{readBlockFrames} * channels);
    } catch (const std::exception&) {
        return {};
    }
    Bins levels(length, bins);
    while (levels.position() < length) {
        token.throwIfCancelled();
        const std::uint32_t frames = file.readInterleaved(block.data(), readBlockFrames);
        if (frames == 0) break;
        levels.add(block.data(), channels, frames);
    }
    return levels.result();
}

}  // namespace quorvel::WaveformReader
