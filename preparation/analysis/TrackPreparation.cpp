#include "preparation/analysis/TrackPreparation.hpp"

#include <algorithm>
#include <system_error>

#include "core/BeatTiming.hpp"
#include "platform/errors/Error.hpp"
#include "platform/media/AudioFile.hpp"
#include "playback/pcm/PCMCache.hpp"
#include "playback/pcm/StemPCMReader.hpp"
#include "preparation/analysis/BPMMetadata.hpp"
#include "preparation/analysis/WaveformReader.hpp"
#include "preparation/records/AnalysisCache.hpp"
#include "preparation/records/FileErrors.hpp"
#include "preparation/records/PreviewCache.hpp"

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
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }

    const fs::path& path() const noexcept { return path_; }
    void keep() noexcept { kept_ = true; }

private:
    fs::path path_;
    bool kept_ = false;
};

PreparedTrack analyze(const fs::path& url, const fs::path& copy, const std::string& key,
                      const async::CancellationToken& token) {
    std::int64_t frames = 0;
    {
        const media::AudioFile decoded(copy);
        frames = decoded.length();
    }
    if (frames < 1) throw QuorvelError("После декодирования файл пуст.");

    WaveformReader::Result waveform = WaveformReader::analyze(copy, waveformBins, token);

    std::optional<BeatTiming::Estimate> estimate;
    {
        StemPCMReader reader(copy);
        const StereoPCM window = reader.read(0, std::min(reader.totalFrames(), tempoWindowFrames), token);
        estimate = BeatTiming::estimate(window.left, window.right, 44100.0);
    }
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
    if (estimate) record.beatAnchor = estimate->anchor;
    record.tempoFromTag = tag.has_value();
    return record;
}

}  // namespace

PreparedTrack prepare(const fs::path& url, bool keepAudio, const async::CancellationToken& token) {
    const std::string key = signature(url);
    std::optional<PreparedTrack> stored = PreparedTrack::loadReusable(key);
    if (stored && !keepAudio) return *stored;

    createFolder(AnalysisCache::root() / key);
    SongFolder folder(PreviewCache::root() / PreviewCache::newUUIDText());
    const fs::path copy = folder.path() / decodedCopyName;
    PCMCache::convert(url, copy, token);

    PreparedTrack record = stored ? std::move(*stored) : analyze(url, copy, key, token);

    if (signature(url) != key) throw QuorvelError("Файл изменился во время анализа.");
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
