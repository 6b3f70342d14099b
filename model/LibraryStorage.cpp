#include "model/LibraryStorage.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/errors/Error.hpp"

namespace quorvel::LibraryStorage {

namespace {

std::string reasonText(int code) {
    switch (code) {
        case ENOSPC:
            return "на диске нет свободного места";
        case EDQUOT:
            return "превышена дисковая квота";
        case EACCES:
        case EPERM:
            return "нет прав доступа";
        case EROFS:
            return "диск доступен только для чтения";
        case ENOENT:
            return "нет такого файла или папки";
        case EISDIR:
            return "на этом месте находится папка";
        case ENOTDIR:
            return "часть пути не является папкой";
        case EEXIST:
            return "файл уже существует";
        case EFBIG:
            return "файл слишком велик";
        case EIO:
            return "ошибка ввода-вывода";
        default:
            return std::strerror(code);
    }
}

[[noreturn]] void fail(int code, const std::string& action, const std::filesystem::path& item) {
    throw PlatformError(
        "NSPOSIXErrorDomain", code,
        "Не удалось " + action + " «" + item.filename().string() + "» (" + reasonText(code) + ").",
        std::string(std::strerror(code)));
}

// Closes a descriptor on every path out of a function.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and reports the error that close may carry (delayed write errors on some file systems).
    int close() {
        const int result = ::close(std::exchange(fd_, -1));
        return result == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// Removes the temporary file unless it was handed over.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& path() const { return path_; }
    void release() { path_.clear(); }

private:
    std::string path_;
};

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

// Writes a complete, flushed temporary file beside `file` and returns its path.
std::string writeTemporary(const std::filesystem::path& file, std::string_view bytes) {
    std::string pattern = (file.parent_path() / ("." + file.filename().string() + "-XXXXXX")).string();
    Descriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd.valid()) fail(errno, "записать файл", file);
    TemporaryFile temporary(pattern);
    if (::fchmod(fd.get(), 0644) != 0) fail(errno, "записать файл", file);
    if (const int error = writeAll(fd.get(), bytes)) fail(error, "записать файл", file);
    if (::fsync(fd.get()) != 0) fail(errno, "записать файл", file);
    if (const int error = fd.close()) fail(error, "записать файл", file);
    temporary.release();
    return pattern;
}

int syncFolder(const std::filesystem::path& folder) {
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return errno;
    // Some file systems cannot flush a folder; the rename itself has happened then.
    if (::fsync(fd.get()) != 0 && errno != EINVAL) return errno;
    return 0;
}

}  // namespace

void createFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) fail(error.value(), "создать папку", folder);
    if (!std::filesystem::is_directory(folder, error)) fail(ENOTDIR, "создать папку", folder);
}

bool itemExists(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::string readAll(const std::filesystem::path& file) {
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) fail(errno, "прочитать файл", file);
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            fail(errno, "прочитать файл", file);
        }
        if (count == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return bytes;
}

void writeAtomically(const std::filesystem::path& file, std::string_view bytes) {
    TemporaryFile temporary(writeTemporary(file, bytes));
    if (::rename(temporary.path().c_str(), file.c_str()) != 0) fail(errno, "записать файл", file);
    temporary.release();
    if (const int error = syncFolder(file.parent_path())) fail(error, "записать файл", file);
}

void writeNew(const std::filesystem::path& file, std::string_view bytes) {
    if (itemExists(file)) fail(EEXIST, "записать файл", file);
    TemporaryFile temporary(writeTemporary(file, bytes));
    // link() never replaces an existing item, unlike rename().
    if (::link(temporary.path().c_str(), file.c_str()) != 0) {
        const int error = errno;
        if (error != EPERM && error != EOPNOTSUPP && error != ENOSYS) fail(error, "записать файл", file);
        // A file system without hard links: create exclusively and write in place.
        Descriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (!fd.valid()) fail(errno, "записать файл", file);
        int failure = writeAll(fd.get(), bytes);
        if (failure == 0 && ::fsync(fd.get()) != 0) failure = errno;
        if (failure == 0) failure = fd.close();
        if (failure != 0) {
            ::unlink(file.c_str());
            fail(failure, "записать файл", file);
        }
    }
    if (const int error = syncFolder(file.parent_path())) fail(error, "записать файл", file);
}

}  // namespace quorvel::LibraryStorage
