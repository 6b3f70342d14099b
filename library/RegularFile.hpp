#pragma once

#include <cerrno>
#include <filesystem>
#include <string>

namespace quorvel::RegularFile {

// The errno value read() gives for an item that is not a regular file.
inline constexpr int notRegularFile = EINVAL;

// Reads the whole file at `path` into `bytes` (replacing what it held). Only a regular file is read:
// the item is opened without blocking and examined before the first read, so a FIFO, a device or a
// link to one is refused at once instead of hanging the caller or feeding it without end.
// Returns 0, or the errno value of the failure (notRegularFile for anything but a regular file).
// `bytes` keeps at least readAhead bytes of room after the content, for parsers that read ahead.
int read(const std::filesystem::path& path, std::string& bytes);

inline constexpr std::size_t readAhead = 64;

}  // namespace quorvel::RegularFile
