#pragma once

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel::RegularFile {

// The errno value read() gives for an item that is not a regular file.
inline constexpr int notRegularFile = EINVAL;

// Zero bytes that follow every Content, for parsers that read ahead.
inline constexpr std::size_t readAhead = 64;

// A whole file's bytes in pages of their own, given back to the system when the content is
// dropped: a large library read at start-up is neither zero-filled first nor kept in the heap
// afterwards. Large contents are advised for huge pages, so reading them faults once per 2 MB.
class Content {
public:
    Content() = default;
    Content(Content&& other) noexcept;
    Content& operator=(Content&& other) noexcept;
    Content(const Content&) = delete;
    Content& operator=(const Content&) = delete;
    ~Content();

    const char* data() const { return size_ == 0 ? "" : pages_; }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {data(), size_}; }
    operator std::string_view() const { return view(); }

private:
    friend int read(const std::filesystem::path& path, Content& content);

    // Room for `bytes` plus the read-ahead; keeps what was read. False when the system refuses.
    bool reserve(std::size_t bytes);
    void release();

    char* pages_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;
};

// Reads the whole file at `path` into `content` (replacing what it held). Only a regular file is
// read: the item is opened without blocking and examined before the first read, so a FIFO, a
// device or a link to one is refused at once instead of hanging the caller or feeding it without
// end. A file that grows meanwhile is still read to its end.
// Returns 0, or the errno value of the failure (notRegularFile for anything but a regular file).
int read(const std::filesystem::path& path, Content& content);

// The same into a string.
int read(const std::filesystem::path& path, std::string& bytes);

}  // namespace quorvel::RegularFile
