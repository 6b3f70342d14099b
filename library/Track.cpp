#include "library/Track.hpp"

#include <sys/stat.h>

#include "library/Bookmark.hpp"
#include "platform/errors/Error.hpp"

namespace quorvel {

namespace {

bool itemExists(const std::filesystem::path& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

// Only an absolute path names a file of its own: a relative one would be looked up from wherever
// the program runs, and a NUL byte would cut the path short where the system reads it.
bool usablePath(const std::string& path) {
    return path.starts_with('/') && path.find('\0') == std::string::npos;
}

}  // namespace

std::filesystem::path Track::resolveURL() const {
    // Bookmark::resolve drops its own failures, so a bad bookmark alone never fails here.
    if (std::optional<std::filesystem::path> resolved = Bookmark::resolve(bookmark);
        resolved && itemExists(*resolved))
        return *resolved;
    if (usablePath(fallbackPath)) {
        std::filesystem::path fallback(fallbackPath);
        if (itemExists(fallback)) return fallback;
    }
    throw QuorvelError("Файл «" + title + "» недоступен. Подключите диск или добавьте файл заново.");
}

}  // namespace quorvel
