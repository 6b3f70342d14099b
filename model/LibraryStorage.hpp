#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "library/RegularFile.hpp"

// Reading and writing the library's files. Every failure is a PlatformError in the POSIX domain whose
// description names the file and the reason in Russian, ready to follow a fixed message prefix.
namespace quorvel::LibraryStorage {

// Creates the folder with any missing parents.
void createFolder(const std::filesystem::path& folder);

bool itemExists(const std::filesystem::path& path);

// The whole content of a regular file; anything else (a FIFO, a device, a folder, a link to one) is
// refused at once without reading.
RegularFile::Content readAll(const std::filesystem::path& file);

// Replaces the file with `bytes` as a whole or not at all, and durably: a temporary file in the same
// folder is written and flushed to disk, renamed over the file, and the folder is flushed too.
// The file keeps its permission bits (a new file gets 0644). When `file` is a symbolic link, its
// final target is replaced in the target's own folder and the link stays as it is.
// On failure the previous file is left as it was and the temporary file is removed.
void writeAtomically(const std::filesystem::path& file, std::string_view bytes);

// Makes a file's content: calls its argument with each piece in order.
using Producer = std::function<void(const std::function<void(std::string_view)>&)>;

// The same with content made piece by piece while it is written; an exception from `produce`
// leaves the previous file as it was.
void writeAtomically(const std::filesystem::path& file, const Producer& produce);

// Writes `bytes` to a new file at `file`, failing (EEXIST) if any item is already there; the file
// appears complete or not at all.
void writeNew(const std::filesystem::path& file, std::string_view bytes);

// Removes the temporary files that writes of `fileName` left in `folder` when the process died
// before finishing them (only regular files with the temporary names of this module). When
// `folder`/`fileName` is a symbolic link, the link's target folder is cleaned the same way.
// Best effort: what cannot be removed stays.
void removeLeftoverTemporaries(const std::filesystem::path& folder, const std::string& fileName);

}  // namespace quorvel::LibraryStorage
