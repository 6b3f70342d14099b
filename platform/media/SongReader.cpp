#include "platform/media/SongReader.hpp"

#include <algorithm>
#include <string>

#include "core/FrameRate.hpp"
#include "platform/errors/Error.hpp"
#include "platform/media/DecoderErrors.hpp"
#include "platform/media/FFmpegHandles.hpp"

namespace quorvel::media {

namespace {

constexpr std::uint32_t blockFrames = 4096;
constexpr const char* cannotOpenText = "Файл не открывается как аудио";
constexpr const char* cannotSeekText = "Не удалось перейти к месту в песне";
constexpr const char* cannotDecodeText = "Не удалось декодировать песню";

}  // namespace

void SongReader::check(int status, const char* what) const {
    if (status < 0) throw DecoderErrors::ffmpegError(status, path_, what);
}

SongReader::SongReader(const std::filesystem::path& path, std::optional<std::int64_t> expectedFrames,
                       std::stop_token stop)
    : path_(path) {
    check(SongDecoder::open(path, decoder_, stop), cannotOpenText);
    SongFileFormat format;
    check(decoder_->fileFormat(format), cannotOpenText);
    if (format.channelCount == 0 || !(format.sampleRate > 0))
        throw PlatformError(ffmpegDomain, AVERROR_INVALIDDATA, DecoderErrors::noAudioStream);
    const AudioFormat client{frameRate, 2, true, SampleType::float32};
    check(decoder_->setClientFormat(client), cannotOpenText);
    block_ = PCMBuffer::make(client, blockFrames);
    if (!block_) check(AVERROR(ENOMEM), cannotOpenText);
    // A player needs the length from the start; a container that does not state it (a FLAC file
    // written to a pipe) takes the one known already, or is measured now, by reading its packets
    // once: a second for a song of hours.
    if (!decoder_->declaresLength()) {
        if (expectedFrames && *expectedFrames > 0) {
            expected_ = expectedFrames;
        } else {
            decoder_->measureLength();
            if (stop.stop_requested()) check(AVERROR_EXIT, cannotOpenText);
            indexing_ = true;
        }
    }
}

std::int64_t SongReader::lengthFrames() const {
    const std::int64_t counted = decoder_->length();
    return counted == 0 && expected_ ? *expected_ : counted;
}

void SongReader::seek(std::int64_t frame) { check(decoder_->seek(frame), cannotSeekText); }

std::size_t SongReader::read(std::vector<float>& out, std::size_t maxFrames) {
    std::size_t produced = 0;
    while (produced < maxFrames) {
        std::uint32_t got = 0;
        const auto wanted =
            static_cast<std::uint32_t>(std::min<std::size_t>(maxFrames - produced, blockFrames));
        PCMBuffer& block = *block_;
        // A short read keeps the decoder's position exact: the rest stays queued inside it.
        check(decoder_->read(block, wanted, got), cannotDecodeText);
        if (got == 0) break;
        // Once the first sound is out, not competing with it.
        if (!indexing_) {
            indexing_ = true;
            decoder_->indexInBackground();
        }
        out.insert(out.end(), block.data(), block.data() + std::size_t{got} * 2);
        produced += got;
    }
    return produced;
}

}  // namespace quorvel::media
