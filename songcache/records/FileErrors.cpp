/*
 * Turns file-system failures into PlatformError; the exception overload passes its code and first
 * path to the other one.
 */
#include "songcache/records/FileErrors.hpp"

namespace quorvel {

PlatformError fileError(const std::error_code& code, const std::filesystem::path& path) {
    return PlatformError(posixDomain, code.value(), code.message() + ": " + path.string());
}

PlatformError fileError(const std::filesystem::filesystem_error& error) {
    return fileError(error.code(), error.path1());
}

}  // namespace quorvel
