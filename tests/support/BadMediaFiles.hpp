#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::testing {

// A file no decoder can take, and the cause the user must be told, as the program says it.
struct BadMediaFile {
    std::filesystem::path path;
    std::string cause;
};

// One file for each cause the program names, written into `folder` (created as needed): text
// under an audio name, an empty file, cut-off MP4 and FLAC files, a video without sound, a
// container of subtitles only, a WAV in an unknown encoding, a folder under an audio name (alone
// in a folder of its own) and a path with nothing there. The containers are made with the ffmpeg tool.
std::vector<BadMediaFile> writeBadMediaFiles(const std::filesystem::path& folder);

}  // namespace quorvel::testing
