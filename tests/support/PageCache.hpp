#pragma once

// Drops a file's pages from the page cache, so that its next read comes from the disk: a cold
// first read for tests and benchmarks. Header-only.

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

namespace quorvel::test {

inline void dropFromPageCache(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

}  // namespace quorvel::test
