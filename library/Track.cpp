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

}  // namespace

std::filesystem::path Track::resolveURL() const {
    // Bookmark::resolve drops its own failures, so a bad bookmark alone never fails here.
    if (std::optional<std::filesystem::path> resolved = Bookmark::resolve(bookmark);
        resolved && itemExists(*resolved))
        return *resolved;
    std::filesystem::path fallback(fallbackPath);
    if (itemExists(fallback)) return fallback;
    throw QuorvelError("Файл «" + title + "» недоступен. Подключите диск или добавьте файл заново.");
}

}  // namespace quorvel
