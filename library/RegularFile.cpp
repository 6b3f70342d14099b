#include "library/RegularFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quorvel::RegularFile {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

int read(const std::filesystem::path& path, std::string& bytes) {
    bytes.clear();
    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for one, beyond any signal.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) return errno;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return errno;
    if (!S_ISREG(info.st_mode)) return notRegularFile;

    // One allocation of the expected size; a file that grows meanwhile is still read to its end.
    std::size_t filled = 0;
    bytes.reserve(static_cast<std::size_t>(info.st_size) + 1 + readAhead);
    bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
    for (;;) {
        if (filled == bytes.size()) {
            bytes.reserve(bytes.size() * 2 + readAhead);
            bytes.resize(bytes.size() * 2);
        }
        const ssize_t count = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (count < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            bytes.clear();
            return error;
        }
        if (count == 0) break;
        filled += static_cast<std::size_t>(count);
    }
    bytes.resize(filled);
    return 0;
}

}  // namespace quorvel::RegularFile
