#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/SoundFiles.hpp"

namespace quorvel::testing {

// The private folder of this test process; XDG_DATA_HOME, HOME and TMPDIR point inside it,
// set before any test runs.
const std::filesystem::path& sandbox();

// A fresh empty folder inside the sandbox.
std::filesystem::path freshFolder(const std::string& name);

// Encodes `wav` with the ffmpeg tool (MP4 audio: "aac" or "alac").
void encodeWithTool(const std::filesystem::path& wav, const std::filesystem::path& out,
                    const std::string& codec);

// Both channels of a cache file (or any file libsndfile reads) as arrays.
struct Sound {
    int sampleRate = 0;
    int channels = 0;
    std::vector<std::vector<float>> samples;
    std::int64_t frames() const { return samples.empty() ? 0 : static_cast<std::int64_t>(samples[0].size()); }
};
Sound readSound(const std::filesystem::path& path);

// Entries of a folder (none when it does not exist).
std::vector<std::filesystem::path> listFolder(const std::filesystem::path& folder);

void writeText(const std::filesystem::path& path, const std::string& text);
std::string readText(const std::filesystem::path& path);

}  // namespace quorvel::testing
