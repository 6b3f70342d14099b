/*
 * Stores the library's files through POSIX calls. Both ways of writing start in writeTemporary,
 * which fills and flushes a hidden file beside the goal. writeAtomically then renames it over the
 * old file, while writeNew links it to a name that must still be free; both flush the folder last.
 * A TemporaryFile owns the unfinished copy, so an exception unlinks it, and what a killed process
 * leaves is recognized by its name in removeLeftoverTemporaries. Errors meant for the caller go
 * through fail.
 */
#include "model/LibraryStorage.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>

#include "library/FileDescriptor.hpp"
#include "library/RegularFile.hpp"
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
        // This code comes from RegularFile::read by way of readAll. It must differ from the errno
        // values above, as case labels cannot repeat.
        case RegularFile::notRegularFile:
            return "это не обычный файл";
        default:
            return std::strerror(code);
    }
}

// For example, EACCES with "прочитать файл" and "/a/b.json" gives "Не удалось прочитать файл
// «b.json» (нет прав доступа)."; only the last path component is shown.
[[noreturn]] void fail(int code, const std::string& action, const std::filesystem::path& item) {
    throw PlatformError(
        "NSPOSIXErrorDomain", code,
        "Не удалось " + action + " «" + item.filename().string() + "» (" + reasonText(code) + ").",
        std::string(std::strerror(code)));
}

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
    // An empty path tells the destructor that there is nothing to unlink.
    void release() { path_.clear(); }

private:
    std::string path_;
};

// Returns 0 or the errno. write() may take only part of the bytes: if 4 of 10 are written, the
// next round sends the other 6. A call interrupted by a signal is repeated.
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

// Temporary files are named "." + the file's name + this marker + six random characters, so that
// leftovers of an interrupted write can be told apart from anything else in the folder.
constexpr std::string_view temporaryMarker = ".quorvel-";
// mkostemp needs at least six trailing "X"; isTemporaryName expects this same length.
constexpr std::size_t temporaryRandomLength = 6;

// Writes a complete, flushed temporary file beside `file` with the permission bits `mode` and
// returns its path. Failures name `shownFile`.
std::string writeTemporary(const std::filesystem::path& file, const Producer& produce, mode_t mode,
                           const std::filesystem::path& shownFile) {
    // The temporary file lies in the same folder because neither rename() nor link() works across
    // file systems. For "a.json" the pattern is ".a.json.quorvel-XXXXXX".
    std::string pattern =
        (file.parent_path() / ("." + file.filename().string() + std::string(temporaryMarker) +
                               std::string(temporaryRandomLength, 'X')))
            .string();
    // mkostemp writes the chosen name into `pattern`, which from here on is the real path.
    FileDescriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd.valid()) fail(errno, "записать файл", shownFile);
    // Created only after the file exists, so from here each failure unlinks it.
    TemporaryFile temporary(pattern);
    // mkostemp creates the file with mode 0600; fchmod sets the wanted bits without regard to the
    // umask.
    if (::fchmod(fd.get(), mode) != 0) fail(errno, "записать файл", shownFile);
    produce([&](std::string_view piece) {
        if (const int error = writeAll(fd.get(), piece)) fail(error, "записать файл", shownFile);
    });
    // The data must reach the disk before the file gets its final name, or a crash could leave
    // that name on incomplete content.
    if (::fsync(fd.get()) != 0) fail(errno, "записать файл", shownFile);
    if (const int error = fd.close()) fail(error, "записать файл", shownFile);
    // The caller now owns the file and has to rename or unlink it.
    temporary.release();
    return pattern;
}

bool isSymbolicLink(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The final target of a symbolic link, with every link on the way resolved; errno on failure.
std::filesystem::path linkTarget(const std::filesystem::path& link, int& error) {
    // realpath allocates the result with malloc when given a null buffer, hence free as the
    // deleter. A link whose target is missing fails here with ENOENT.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(link.c_str(), nullptr), &std::free);
    if (!resolved) {
        error = errno;
        return {};
    }
    error = 0;
    return std::filesystem::path(resolved.get());
}

// For "a.json", ".a.json.quorvel-x1Y2z3" matches, but ".a.json.quorvel-x1Y2z" does not: its random
// part has five characters instead of six.
bool isTemporaryName(const std::string& name, const std::string& fileName) {
    const std::string prefix = "." + fileName + std::string(temporaryMarker);
    if (name.size() != prefix.size() + temporaryRandomLength || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

void removeTemporariesIn(const std::filesystem::path& folder, const std::string& fileName) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) return;
    for (const std::filesystem::directory_entry& entry : entries) {
        if (!isTemporaryName(entry.path().filename().string(), fileName)) continue;
        struct stat info {};
        // lstat does not follow links, so a symbolic link with a matching name is left alone.
        if (::lstat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode))
            ::unlink(entry.path().c_str());
    }
}

int syncFolder(const std::filesystem::path& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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
    // Checks the outcome itself; is_directory follows links, so a link to a folder is accepted.
    if (!std::filesystem::is_directory(folder, error)) fail(ENOTDIR, "создать папку", folder);
}

bool itemExists(const std::filesystem::path& path) {
    struct stat info {};
    // lstat looks at the link itself, so a link with a missing target still counts as an item.
    return ::lstat(path.c_str(), &info) == 0;
}

RegularFile::Content readAll(const std::filesystem::path& file) {
    RegularFile::Content content;
    if (const int error = RegularFile::read(file, content)) fail(error, "прочитать файл", file);
    return content;
}

void writeAtomically(const std::filesystem::path& file, std::string_view bytes) {
    // Passes the bytes on as a single piece; the view is used only during this call.
    writeAtomically(file, [bytes](const std::function<void(std::string_view)>& write) { write(bytes); });
}

void writeAtomically(const std::filesystem::path& file, const Producer& produce) {
    // A library kept elsewhere through a link: the link stays, its target gets the new content.
    std::filesystem::path target = file;
    if (isSymbolicLink(file)) {
        int error = 0;
        target = linkTarget(file, error);
        if (error != 0) fail(error, "записать файл", file);
    }
    mode_t mode = 0644;
    struct stat info {};
    // The target's permission bits carry over to the replacement; the mask 0777 drops setuid,
    // setgid and sticky bits.
    if (::stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) mode = info.st_mode & 0777;

    TemporaryFile temporary(writeTemporary(target, produce, mode, file));
    // rename() swaps the name in one step, so a reader opens either the old content or the new.
    // The temporary file is released only after this succeeds.
    if (::rename(temporary.path().c_str(), target.c_str()) != 0) fail(errno, "записать файл", file);
    temporary.release();
    // Flushing the folder makes the new name itself last through a crash.
    if (const int error = syncFolder(target.parent_path())) fail(error, "записать файл", file);
}

void writeNew(const std::filesystem::path& file, std::string_view bytes) {
    // Spares the work of writing when the name is taken; the link() or O_EXCL below still decides
    // if an item appears in the meantime.
    if (itemExists(file)) fail(EEXIST, "записать файл", file);
    // Never released: after link() the content has two names, and the destructor removes the
    // temporary one.
    TemporaryFile temporary(writeTemporary(
        file, [bytes](const std::function<void(std::string_view)>& write) { write(bytes); }, 0644, file));
    // link() never replaces an existing item, unlike rename().
    if (::link(temporary.path().c_str(), file.c_str()) != 0) {
        // Saved at once, because later calls may overwrite errno.
        const int error = errno;
        if (error != EPERM && error != EOPNOTSUPP && error != ENOSYS) fail(error, "записать файл", file);
        // A file system without hard links: create exclusively and write in place.
        FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (!fd.valid()) fail(errno, "записать файл", file);
        // Each step runs only if the one before it succeeded, so the first error is the one
        // reported.
        int failure = writeAll(fd.get(), bytes);
        if (failure == 0 && ::fsync(fd.get()) != 0) failure = errno;
        if (failure == 0) failure = fd.close();
        if (failure != 0) {
            ::unlink(file.c_str());
            // The partial file is unlinked first; otherwise the next attempt would find the name
            // taken and fail with EEXIST.
            fail(failure, "записать файл", file);
        }
    }
    if (const int error = syncFolder(file.parent_path())) fail(error, "записать файл", file);
}

void removeLeftoverTemporaries(const std::filesystem::path& folder, const std::string& fileName) {
    // A leftover costs only disk space, so what cannot be removed is left for the next start.
    removeTemporariesIn(folder, fileName);
    // Writes through a link put their temporary file beside the target and name it after the
    // target, so that folder is searched with the target's file name.
    const std::filesystem::path file = folder / fileName;
    if (!isSymbolicLink(file)) return;
    int error = 0;
    const std::filesystem::path target = linkTarget(file, error);
    if (error == 0) removeTemporariesIn(target.parent_path(), target.filename().string());
}

}  // namespace quorvel::LibraryStorage
