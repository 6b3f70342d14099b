#pragma once

#include <filesystem>
#include <functional>

#include "platform/async/CancellationToken.hpp"
#include "songcache/records/PreparedTrack.hpp"
#include "songcache/records/TrackSignature.hpp"

namespace quorvel::TrackPreparation {

// Waveform bins of a record, the tempo window (40 s) and the decoded copy's name.
inline constexpr int waveformBins = 2400;
inline constexpr std::int64_t tempoWindowFrames = 1764000;
inline constexpr const char* decodedCopyName = "original.caf";

// Finds a song's file; throws when the file cannot be found.
using URLResolver = std::function<std::filesystem::path()>;

// The analysis record of the song at `url`, reused from the analysis cache when its record is
// valid, else computed from a decoded copy and stored. Blocks the calling (background) thread.
// With `keepAudio` the record's audioPath names a temporary song folder under the preview root
// holding a complete "original.caf"; without it no audio is left behind. Every failure and
// cancellation (CancellationError, checked at every decode and waveform block and the window
// read) removes the temporary folder and passes the error on.
PreparedTrack prepare(const std::filesystem::path& url, bool keepAudio,
                      const async::CancellationToken& token = {});

// Same, resolving the song's file first (its error passes on).
PreparedTrack prepare(const URLResolver& resolveURL, bool keepAudio,
                      const async::CancellationToken& token = {});

}  // namespace quorvel::TrackPreparation
