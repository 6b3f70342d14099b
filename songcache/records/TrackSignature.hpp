#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvel::TrackPreparation {

// The cache key of a song file: 64 lowercase hex digits of SHA-256 over
// "v3|" + standardized path + "|" + size + "|" + modification time. The path is made absolute
// with "." and ".." segments removed lexically (links are not resolved); size and date are
// those of the file a link points to, so editing the target gives a new key. Reads only the
// file's size and date; throws PlatformError ("POSIX", errno) when they cannot be read.
std::string signature(const std::filesystem::path& url);

// The hashed text: "v3|<path>|<size or 0>|<seconds since 1970 or 0.0>", the seconds as the
// shortest decimal that reads back to the same double, always with a decimal point.
std::string signatureText(const std::string& standardizedPath, std::optional<std::uintmax_t> size,
                          std::optional<double> modified);

}  // namespace quorvel::TrackPreparation
