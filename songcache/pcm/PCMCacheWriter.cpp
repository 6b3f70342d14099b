/*
 * Writes stereo float audio to a CAF file through one libsndfile handle held from construction to
 * close(). Both write methods check the handle and the block's layout, then pass interleaved
 * samples to writeFrames, which turns an incomplete write into an error. Blocks with separate
 * channel arrays go through a scratch vector first, kept between calls so its memory is reused.
 */
#include "songcache/pcm/PCMCacheWriter.hpp"

#include <sndfile.h>

#include "core/FrameRate.hpp"
#include "platform/errors/AudioDiagnostics.hpp"
#include "songcache/pcm/PCMCache.hpp"
#include "songcache/pcm/PCMErrors.hpp"

namespace quorvel {

PCMCacheWriter::PCMCacheWriter(const std::filesystem::path& path) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(frameRate);
    info.channels = 2;
    info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE;
    SNDFILE* raw = sf_open(path.c_str(), SFM_WRITE, &info);
    if (raw == nullptr) {
        // With no handle to ask, sf_error(nullptr) tells why the open failed.
        const int status = sf_error(nullptr);
        if (status == SF_ERR_NO_ERROR) throw PCMErrors::make(PCMErrors::noCacheHandle);
        AudioDiagnostics::check(status, "Создание аудиокэша на диске", media::sndfileDomain);
    }
    file_.reset(raw);
    // No PEAK chunk: the file holds the audio description and data only.
    sf_command(raw, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
}

void PCMCacheWriter::write(const media::PCMBuffer& block) {
    if (!file_ || block.format() != PCMCache::format) throw PCMErrors::make(PCMErrors::wrongBufferFormat);
    const std::uint32_t frames = block.frameLength();
    if (frames == 0) return;
    // The file is interleaved on disk; blocks arrive one array per channel.
    interleaved_.resize(std::size_t{frames} * 2);
    const float* left = block.floatChannelData(0);
    const float* right = block.floatChannelData(1);
    for (std::uint32_t i = 0; i < frames; ++i) {
        // Frame 1 lands at indices 2 and 3, left before right.
        interleaved_[2 * i] = left[i];
        interleaved_[2 * i + 1] = right[i];
    }
    writeFrames(interleaved_.data(), frames);
}

void PCMCacheWriter::writeInterleaved(const media::PCMBuffer& block) {
    if (!file_ || block.format() != PCMCache::fileFormat) throw PCMErrors::make(PCMErrors::wrongBufferFormat);
    if (block.frameLength() > 0) writeFrames(block.data(), block.frameLength());
}

void PCMCacheWriter::writeFrames(const float* interleaved, std::uint32_t frames) {
    const sf_count_t written = sf_writef_float(file_.get(), interleaved, frames);
    if (written != static_cast<sf_count_t>(frames)) {
        int status = sf_error(file_.get());
        // A short write without a library status would pass the check as success, so it is
        // reported as a system error.
        if (status == SF_ERR_NO_ERROR) status = SF_ERR_SYSTEM;
        AudioDiagnostics::check(status, "Запись аудиокэша (проверьте свободное место)", media::sndfileDomain);
    }
}

void PCMCacheWriter::close() {
    if (!file_) return;
    // Released before closing, so the handle cannot close the file a second time and the writer
    // counts as closed even when the check throws.
    SNDFILE* raw = file_.release();
    AudioDiagnostics::check(sf_close(raw), "Завершение записи аудиокэша", media::sndfileDomain);
}

}  // namespace quorvel
