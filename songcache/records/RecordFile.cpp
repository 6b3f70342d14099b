#include "songcache/records/RecordFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "library/FileDescriptor.hpp"
#include "songcache/records/CacheMaintenance.hpp"
#include "songcache/records/FileErrors.hpp"
#include "songcache/records/PreviewCache.hpp"

namespace quorvel::RecordFile {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(int code, const fs::path& path) {
    throw fileError(std::error_code(code, std::generic_category()), path);
}

// "a/b/" names the folder b too, but a trailing separator makes the system follow a link there.
fs::path withoutTrailingSeparator(const fs::path& folder) {
    return folder.has_filename() ? folder : folder.parent_path();
}

// The folder itself, never a link in its place.
int openFolder(const fs::path& folder) {
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

}  // namespace

void createFolder(const fs::path& requested) {
    const fs::path folder = withoutTrailingSeparator(requested);
    std::error_code error;
    fs::create_directories(folder.parent_path(), error);
    if (error) throw fileError(error, folder.parent_path());
    if (::mkdir(folder.c_str(), 0755) == 0) return;
    if (errno != EEXIST) fail(errno, folder);
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) fail(errno, folder);
    if (S_ISDIR(info.st_mode)) return;
    // Not ours to follow: the link goes (its target stays), and so does a file in the folder's place.
    if (::unlink(folder.c_str()) != 0) fail(errno, folder);
    if (::mkdir(folder.c_str(), 0755) != 0) fail(errno, folder);
}

std::optional<std::string> read(const fs::path& requested) {
    const FileDescriptor folder(openFolder(withoutTrailingSeparator(requested)));
    if (!folder.valid()) return std::nullopt;
    // O_NONBLOCK: a FIFO without a writer would otherwise hold the preparation up for good.
    const FileDescriptor file(
        ::openat(folder.get(), recordName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) return std::nullopt;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (info.st_size < 0 || static_cast<std::size_t>(info.st_size) > maxRecordBytes) return std::nullopt;

    // Read once into the text the decoder takes. Room for one byte more than the file holds shows
    // its end; a file that grows meanwhile is read only up to one byte past the limit.
    std::string bytes(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > maxRecordBytes) return std::nullopt;
            bytes.resize(std::min(filled * 2, maxRecordBytes + 1));
        }
        const ssize_t count = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (count == 0) break;
        filled += static_cast<std::size_t>(count);
    }
    bytes.resize(filled);
    return bytes;
}

void write(const fs::path& requested, std::string_view bytes) {
    const fs::path folderPath = withoutTrailingSeparator(requested);
    const FileDescriptor folder(openFolder(folderPath));
    if (!folder.valid()) fail(errno, folderPath);

    const std::string temporary = std::string(temporaryPrefix) + PreviewCache::newUUIDText();
    FileDescriptor file(::openat(folder.get(), temporary.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file.valid()) fail(errno, folderPath / temporary);
    int failure = writeAll(file.get(), bytes);
    if (const int closed = file.close(); failure == 0) failure = closed;
    if (failure != 0) {
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        fail(failure, folderPath / temporary);
    }
    // rename() replaces a link in the record's place; it never writes through one.
    if (::renameat(folder.get(), temporary.c_str(), folder.get(), recordName) != 0) {
        const int renameFailure = errno;
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        fail(renameFailure, folderPath / recordName);
    }
}

bool isTemporaryName(std::string_view name) {
    return name.starts_with(temporaryPrefix) &&
           CacheMaintenance::isUUIDText(name.substr(temporaryPrefix.size()));
}

void removeAbandonedWrites(const fs::path& folder, fs::file_time_type now) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::path path = entries->path();
        if (!isTemporaryName(path.filename().string())) continue;
        std::error_code ignored;
        if (!fs::is_regular_file(fs::symlink_status(path, ignored))) continue;
        const auto modified = fs::last_write_time(path, ignored);
        if (ignored || now - modified <= abandonedAfter) continue;
        fs::remove(path, ignored);
    }
}

}  // namespace quorvel::RecordFile
