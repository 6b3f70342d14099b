/*
 * Builds a song's analysis record from a decoded copy, or returns a stored one. prepare()
 * identifies the song by its file signature, decodes into a temporary folder while AnalysisPass
 * observes the blocks, and hands both to analyze(), which fills the record. The signature is
 * compared again before saving, and the folder's destructor removes the copy unless the caller
 * asked for the audio.
 */
#include "preparation/analysis/TrackPreparation.hpp"

#include <algorithm>
#include <system_error>

#include "core/BeatTiming.hpp"
#include "core/FrameRate.hpp"
#include "platform/errors/Error.hpp"
#include "platform/media/AudioFile.hpp"
#include "preparation/analysis/AnalysisPass.hpp"
#include "preparation/analysis/BPMMetadata.hpp"
#include "preparation/analysis/WaveformReader.hpp"
#include "songcache/pcm/PCMCache.hpp"
#include "songcache/records/AnalysisCache.hpp"
#include "songcache/records/FileErrors.hpp"
#include "songcache/records/PreviewCache.hpp"
#include "songcache/records/RecordFile.hpp"

namespace quorvel::TrackPreparation {

namespace fs = std::filesystem;

namespace {

void createFolder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw fileError(error, folder);
}

// Removes the temporary song folder on every way out unless it was kept.
class SongFolder {
public:
    explicit SongFolder(fs::path path) : path_(std::move(path)) { createFolder(path_); }
    SongFolder(const SongFolder&) = delete;
    SongFolder& operator=(const SongFolder&) = delete;
    ~SongFolder() {
        if (kept_) return;
        // The error_code overload reports a failed removal without throwing; an exception leaving
        // this destructor would end the program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }

    const fs::path& path() const noexcept { return path_; }
    void keep() noexcept { kept_ = true; }

private:
    fs::path path_;
    bool kept_ = false;
};

// The analysis of the decoded copy. The waveform and the tempo window come from the conversion's
// own pass over the song; a read of the copy gives the same values, and the waveform is read
// from it when that pass could not bin the song (its length was not known ahead).
PreparedTrack analyze(const fs::path& url, const fs::path& copy, const std::string& key,
                      const AnalysisPass& pass, const async::CancellationToken& token) {
    std::int64_t frames = 0;
    {
        const media::AudioFile decoded(copy);
        frames = decoded.length();
    }
    if (frames < 1) throw QuorvelError("После декодирования файл пуст.");

    std::optional<WaveformReader::Result> binned = pass.waveform(frames);
    WaveformReader::Result waveform =
        binned ? std::move(*binned) : WaveformReader::analyze(copy, waveformBins, token);

    // The pass takes consecutive frames only, so a gap in the blocks leaves its window short. A
    // song of 1,000,000 frames needs all of them here, one of 2,000,000 needs 1,764,000.
    if (pass.windowLength() != std::min(frames, tempoWindowFrames))
        throw QuorvelError("Кэш песни неполный. Повторите подготовку.");
    token.throwIfCancelled();
    const std::optional<BeatTiming::Estimate> estimate =
        BeatTiming::estimate(pass.left(), pass.right(), frameRate);
    const std::optional<double> tag = BPMMetadata::read(url);

    PreparedTrack record;
    record.version = PreparedTrack::currentVersion;
    record.key = key;
    record.frames = frames;
    record.rms = std::move(waveform.rms);
    record.peaks = std::move(waveform.peaks);
    if (tag)
        record.bpm = tag;
    else if (estimate)
        record.bpm = estimate->bpm;
    // The anchor comes from the estimate even when the tag supplies bpm.
    if (estimate) record.beatAnchor = estimate->anchor;
    record.tempoFromTag = tag.has_value();
    return record;
}

}  // namespace

PreparedTrack prepare(const fs::path& url, bool keepAudio, const async::CancellationToken& token) {
    const std::string key = signature(url);
    std::optional<PreparedTrack> stored = PreparedTrack::loadReusable(key);
    if (stored && !keepAudio) return *stored;

    RecordFile::createFolder(AnalysisCache::root() / key);
    SongFolder folder(PreviewCache::root() / PreviewCache::newUUIDText());
    const fs::path copy = folder.path() / decodedCopyName;
    PreparedTrack record;
    // A stored record lacks only the audio, so the song is decoded without an observer and nothing
    // is analysed again.
    if (stored) {
        PCMCache::convert(url, copy, token);
        record = std::move(*stored);
    } else {
        AnalysisPass pass(waveformBins, tempoWindowFrames);
        PCMCache::convert(url, copy, token, pass);
        record = analyze(url, copy, key, pass, token);
    }

    // If the file was replaced during decoding, key and copy may describe different contents;
    // throwing here keeps such a record out of the cache.
    if (signature(url) != key) throw QuorvelError("Файл изменился во время анализа.");
    // Saved before audioPath is set, so the path of this temporary folder is not written to the
    // cache, and before keep(), so a failed save still removes the folder.
    record.save();
    if (keepAudio) {
        record.audioPath = folder.path().string();
        folder.keep();
    }
    return record;
}

PreparedTrack prepare(const URLResolver& resolveURL, bool keepAudio, const async::CancellationToken& token) {
    return prepare(resolveURL(), keepAudio, token);
}

}  // namespace quorvel::TrackPreparation
