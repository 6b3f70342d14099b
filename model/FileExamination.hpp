#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "library/Track.hpp"

// What an import learns of one file before it inserts it: its length and format, its artist and
// its bookmark. Reads the file, so it runs off the main thread; touches no model state.
namespace quorvel::FileExamination {

inline constexpr const char* unknownArtist = "Неизвестный исполнитель";
inline constexpr const char* notMonoOrStereoMessage = "Требуется непустой моно или стереофайл";

// Either the song to insert or the failure line for the summary.
struct Outcome {
    std::optional<Track> track;
    std::string failure;
};

// The path as text without trailing separators: a song's path, and the key that finds a song of
// the same file in a collection.
std::string filePath(const std::filesystem::path& url);
// The last component of a path, trailing separators ignored.
std::string lastPathComponent(const std::filesystem::path& path);

// Any thread. A new song (fresh id, no rating, no colour) for the audio file at `url`, or its
// failure line: the file name, ": " and the error's description. Never throws.
Outcome examine(const std::filesystem::path& url);

}  // namespace quorvel::FileExamination
