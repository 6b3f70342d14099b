#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// "analysis.json" inside its key folder of the analysis cache. The key folder and the record are
// reached without following a symbolic link: a link in their place (made by hand or by another
// program) would send records out of the cache, so it is never written through and never read.
namespace quorvel::RecordFile {

inline constexpr const char* recordName = "analysis.json";
// A write goes to "." + recordName + "." + a UUID text first and is then renamed over the record.
inline constexpr std::string_view temporaryPrefix = ".analysis.json.";
// A real record is under 100 KB (two envelopes of at most 2,400 values); one far larger is
// damaged and is neither read into memory nor reused.
inline constexpr std::size_t maxRecordBytes = std::size_t{1} << 20;
// A temporary file this much older than the cleanup was left by a write that never finished (a
// write takes milliseconds); a younger one may belong to another running instance.
inline constexpr std::chrono::minutes abandonedAfter{10};

// Creates the key folder `folder` (and the cache folders above it). A symbolic link or anything
// but a folder in its place is removed first (a link's target is not touched). Throws
// PlatformError ("POSIX") when the folder cannot be made.
void createFolder(const std::filesystem::path& folder);

// The bytes of `folder`/analysis.json; nothing when the folder or the record is missing, is a
// symbolic link, is not a regular file, is larger than maxRecordBytes or cannot be read.
std::optional<std::string> read(const std::filesystem::path& folder);

// Writes `bytes` as `folder`/analysis.json atomically (readers see the old or the new record),
// replacing a link in the record's place rather than writing through it. The folder must exist
// and must not be a link. Throws PlatformError ("POSIX") with the failing path.
void write(const std::filesystem::path& folder, std::string_view bytes);

// Whether `name` is the name of a temporary copy that write() makes.
bool isTemporaryName(std::string_view name);

// Removes the temporary copies in `folder` that interrupted writes left behind: regular files
// named as write() names them and last modified more than abandonedAfter before `now`. What
// cannot be removed stays (it costs only disk space) and is tried again at the next cleanup.
void removeAbandonedWrites(
    const std::filesystem::path& folder,
    std::filesystem::file_time_type now = std::filesystem::file_time_type::clock::now());

}  // namespace quorvel::RecordFile
