#pragma once

#include <filesystem>
#include <vector>

#include "platform/media/AudioFile.hpp"
#include "platform/media/PCMBuffer.hpp"

namespace quorvel {

// Creates one cache file (CAF, 32-bit float, 44,100 Hz, stereo, interleaved on disk) and
// appends blocks in PCMCache::format to it. Used by one task at a time; closes the file on
// destruction, ignoring the status.
class PCMCacheWriter {
public:
    // Erases any existing file at `path`. Throws PlatformError: libsndfile status with the
    // stage "Создание аудиокэша на диске", or "Quorvel.PCM" code 5.
    explicit PCMCacheWriter(const std::filesystem::path& path);
    PCMCacheWriter(PCMCacheWriter&&) noexcept = default;
    PCMCacheWriter& operator=(PCMCacheWriter&&) noexcept = default;
    ~PCMCacheWriter() = default;

    // Appends the block's frameLength frames synchronously. "Quorvel.PCM" code 6 for a block
    // in another format or after close; stage "Запись аудиокэша (проверьте свободное место)".
    void write(const media::PCMBuffer& block);
    // The same for a block already laid out as the file holds it (PCMCache::fileFormat): the
    // converter decodes straight into that layout. "Quorvel.PCM" code 6 for any other format.
    void writeInterleaved(const media::PCMBuffer& block);

    // Finishes the file; stage "Завершение записи аудиокэша" on failure (the writer counts as
    // closed either way). Closing a closed writer does nothing.
    void close();

    bool isOpen() const noexcept { return static_cast<bool>(file_); }

private:
    void writeFrames(const float* interleaved, std::uint32_t frames);

    media::SndFileHandle file_;
    std::vector<float> interleaved_;
};

}  // namespace quorvel
