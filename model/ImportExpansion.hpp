#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Which files an import tries: folders become the audio files inside them. Touches nothing but the
// file system and may run on any thread.
namespace quorvel::ImportExpansion {

// The extensions, in lower case and without the point, that are taken from folders.
const std::vector<std::string>& audioExtensions();

// Folders (at any depth, hidden entries skipped) become their entries whose extension in lower
// case is an audio extension; anything else given, existing or not, is kept as it is. Repeats are
// dropped by their normalized path, keeping the first as given; the result is sorted by path in
// code-point order.
std::vector<std::filesystem::path> expandedAudioURLs(const std::vector<std::filesystem::path>& urls);

}  // namespace quorvel::ImportExpansion
