#pragma once

#include <filesystem>
#include <string>

namespace quorvel::bench {

// Writes a song of `seconds` at 44.1 kHz stereo to `folder`: chords, a bass line, a kick and a
// hi-hat, so that the decoder and the model see music-like material. MP3 when libsndfile can
// encode it, else WAV, named `stem` plus the extension; returns the file.
std::filesystem::path writeSong(const std::filesystem::path& folder, double seconds,
                                const std::string& stem = "song");

}  // namespace quorvel::bench
