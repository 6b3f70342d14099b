#include "platform/media/SongReader.hpp"

#include <algorithm>
#include <string>

#include "core/FrameRate.hpp"
#include "platform/errors/Error.hpp"
#include "platform/media/FFmpegHandles.hpp"

namespace quorvel::media {

namespace {

constexpr std::uint32_t blockFrames = 4096;

void check(int status, const char* what) {
    if (status >= 0) return;
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    throw PlatformError(ffmpegDomain, status, what, std::string(text));
}

}  // namespace

SongReader::SongReader(const std::filesystem::path& path) {
    check(SongDecoder::open(path, decoder_), "The file cannot be opened as audio.");
    SongFileFormat format;
    check(decoder_->fileFormat(format), "The file cannot be opened as audio.");
    if (format.channelCount == 0 || !(format.sampleRate > 0))
        check(AVERROR_INVALIDDATA, "The file has no audio.");
    const AudioFormat client{frameRate, 2, true, SampleType::float32};
    check(decoder_->setClientFormat(client), "The file cannot be opened as audio.");
    block_ = PCMBuffer::make(client, blockFrames);
    if (!block_) check(AVERROR(ENOMEM), "The file cannot be opened as audio.");
    // A player needs the length from the start; a container that does not state it (a FLAC file
    // written to a pipe) is measured now, by reading its packets once. Rare, and quick from a file.
    if (!decoder_->declaresLength()) {
        decoder_->measureLength();
        indexing_ = true;
    }
}

std::int64_t SongReader::lengthFrames() const { return decoder_->length(); }

void SongReader::seek(std::int64_t frame) { check(decoder_->seek(frame), "The song cannot seek."); }

std::size_t SongReader::read(std::vector<float>& out, std::size_t maxFrames) {
    std::size_t produced = 0;
    while (produced < maxFrames) {
        std::uint32_t got = 0;
        const auto wanted =
            static_cast<std::uint32_t>(std::min<std::size_t>(maxFrames - produced, blockFrames));
        PCMBuffer& block = *block_;
        // A short read keeps the decoder's position exact: the rest stays queued inside it.
        check(decoder_->read(block, wanted, got), "The song cannot be decoded.");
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
