#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Reading and writing the library's files. Every failure is a PlatformError in the POSIX domain whose
// description names the file and the reason in Russian, ready to follow a fixed message prefix.
namespace quorvel::LibraryStorage {

// Creates the folder with any missing parents.
void createFolder(const std::filesystem::path& folder);

bool itemExists(const std::filesystem::path& path);

std::string readAll(const std::filesystem::path& file);

// Replaces the file with `bytes` as a whole or not at all, and durably: a temporary file in the same
// folder is written and flushed to disk, renamed over the file, and the folder is flushed too.
// On failure the previous file is left as it was and the temporary file is removed.
void writeAtomically(const std::filesystem::path& file, std::string_view bytes);

// Writes `bytes` to a new file at `file`, failing (EEXIST) if any item is already there; the file
// appears complete or not at all.
void writeNew(const std::filesystem::path& file, std::string_view bytes);

}  // namespace quorvel::LibraryStorage
