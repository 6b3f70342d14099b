/*
 * Reads a regular file into an anonymous memory mapping that a Content owns and unmaps. The
 * reading loop asks reserve() for room, fills it from the descriptor and sets the size only once
 * the end is reached, so a failed read leaves the Content empty. The string overload goes through
 * the same path and copies the result.
 */
#include "library/RegularFile.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "library/FileDescriptor.hpp"

namespace quorvel::RegularFile {

namespace {

constexpr std::size_t hugePage = std::size_t{2} << 20;

// Rounds up to whole pages: with 4096-byte pages, 4097 becomes 8192 and 4096 stays.
std::size_t pageRounded(std::size_t bytes) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

}  // namespace

// The source is left null and empty, so only one object ever unmaps the pages.
Content::Content(Content&& other) noexcept
    : pages_(std::exchange(other.pages_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

Content& Content::operator=(Content&& other) noexcept {
    if (this != &other) {
        release();
        pages_ = std::exchange(other.pages_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

Content::~Content() { release(); }

void Content::release() {
    if (pages_ != nullptr) ::munmap(pages_, mapped_);
    pages_ = nullptr;
    size_ = 0;
    mapped_ = 0;
}

// Capacity only grows here. If mremap fails, the old mapping stays valid and owned, and the caller
// must release it.
bool Content::reserve(std::size_t bytes) {
    const std::size_t wanted = pageRounded(bytes + readAhead);
    if (wanted <= mapped_) return true;
    void* pages = pages_ == nullptr
                      ? ::mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                      : ::mremap(pages_, mapped_, wanted, MREMAP_MAYMOVE);
    if (pages == MAP_FAILED) return false;
    // Refused without transparent huge pages; the content then lives in small pages.
    if (wanted >= hugePage) ::madvise(pages, wanted, MADV_HUGEPAGE);
    pages_ = static_cast<char*>(pages);
    mapped_ = wanted;
    return true;
}

int read(const std::filesystem::path& path, Content& content) {
    content.release();
    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for one, beyond any signal.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) return errno;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return errno;
    if (!S_ISREG(info.st_mode)) return notRegularFile;

    // Room for one byte more than expected, so that the end is seen without a second mapping.
    std::size_t room = static_cast<std::size_t>(info.st_size) + 1;
    if (!content.reserve(room)) return ENOMEM;
    std::size_t filled = 0;
    for (;;) {
        // Reached only when the file outgrew its reported size. For 5000 bytes, room is 5001: one
        // read can bring 5000, and the next, asking for 1, returns 0 and ends the loop.
        if (filled == room) {
            room *= 2;
            if (!content.reserve(room)) {
                content.release();
                return ENOMEM;
            }
        }
        const ssize_t count = ::read(fd.get(), content.pages_ + filled, room - filled);
        if (count < 0) {
            if (errno == EINTR) continue;
            // Saved first, since unmapping may change errno.
            const int error = errno;
            content.release();
            return error;
        }
        if (count == 0) break;
        filled += static_cast<std::size_t>(count);
    }
    content.size_ = filled;  // the read-ahead past it is the mapping's zeros
    return 0;
}

// On failure the content is empty, so `bytes` is cleared rather than keeping its old text.
int read(const std::filesystem::path& path, std::string& bytes) {
    Content content;
    const int error = read(path, content);
    bytes.assign(content.view());
    return error;
}

}  // namespace quorvel::RegularFile
