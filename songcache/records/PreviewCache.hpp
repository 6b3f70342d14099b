#pragma once

#include <filesystem>
#include <string>

namespace quorvel::PreviewCache {

// <temporary folder>/Quorvel-preview-<UUID>/: this run's decoded and separated audio.
// Chosen once per process on first use (thread-safe) and not created by itself.
const std::filesystem::path& root();

// A new UUID as upper-case hex in 8-4-4-4-12 groups.
std::string newUUIDText();

}  // namespace quorvel::PreviewCache
