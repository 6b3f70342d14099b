/*
 * Packs a file's path and identity into a binary token and later follows that token back to a
 * path. create() writes a marker, a version byte, the identity numbers and the path; decode()
 * reads the same fields in the same order through Reader, so the two must change together.
 * resolve() tries the stored path first and searches its folder by identity only when nothing
 * exists there.
 */
#include "library/Bookmark.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/errors/Error.hpp"

namespace quorvel::Bookmark {

namespace {

constexpr char magic[4] = {'Q', 'V', 'B', 'M'};
// decode() refuses any other value, so tokens already saved stop resolving once this changes.
constexpr std::uint8_t currentVersion = 1;
// A path longer than this is no path of this system.
constexpr std::uint32_t maximumPathLength = 1U << 16;

// Compared as a whole: one differing field, such as the modification time after an edit, makes it
// another file. A rename leaves these values as they were.
struct Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;

    friend bool operator==(const Identity&, const Identity&) = default;
};

Identity identityOf(const struct stat& info) {
    return Identity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                    static_cast<std::int64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec),
                    static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

template <class Integer>
void append(QByteArray& out, Integer value) {
    // Low byte first whatever the host's byte order: a 32-bit length of 300 becomes 2C 01 00 00.
    // The unsigned type lets a negative time survive the round trip.
    auto bits = static_cast<std::make_unsigned_t<Integer>>(value);
    for (std::size_t i = 0; i < sizeof(Integer); ++i) {
        out.append(static_cast<char>(bits & 0xFF));
        bits >>= 8;
    }
}

// Little-endian reader over the token; any read past the end marks it failed.
class Reader {
public:
    // Keeps a reference, so the data must outlive the reader.
    explicit Reader(const QByteArray& data) : data_(data) {}

    template <class Integer>
    Integer read() {
        std::make_unsigned_t<Integer> bits = 0;
        // take() has already moved at_ past the value, so its bytes begin at at_ -
        // sizeof(Integer). Once failed, each read gives 0, which lets decode() check failed() once
        // after a run of fields.
        if (!take(sizeof(Integer))) return 0;
        for (std::size_t i = 0; i < sizeof(Integer); ++i)
            bits |= static_cast<std::make_unsigned_t<Integer>>(
                        static_cast<std::uint8_t>(data_[at_ - sizeof(Integer) + i]))
                    << (8 * i);
        return static_cast<Integer>(bits);
    }

    std::string readBytes(std::size_t count) {
        if (!take(count)) return {};
        return std::string(data_.constData() + at_ - count, count);
    }

    bool failed() const { return failed_; }
    bool atEnd() const { return at_ == static_cast<std::size_t>(data_.size()); }

private:
    bool take(std::size_t count) {
        // at_ never passes the end, so the subtraction cannot wrap; at_ + count could overflow for
        // a huge count.
        if (failed_ || static_cast<std::size_t>(data_.size()) - at_ < count) {
            failed_ = true;
            return false;
        }
        at_ += count;
        return true;
    }

    const QByteArray& data_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

struct Token {
    std::filesystem::path path;
    Identity identity;
};

std::optional<Token> decode(const QByteArray& data) {
    Reader reader(data);
    if (reader.readBytes(sizeof magic) != std::string(magic, sizeof magic)) return std::nullopt;
    if (reader.read<std::uint8_t>() != currentVersion) return std::nullopt;
    Token token;
    token.identity.device = reader.read<std::uint64_t>();
    token.identity.inode = reader.read<std::uint64_t>();
    token.identity.size = reader.read<std::int64_t>();
    token.identity.modifiedSeconds = reader.read<std::int64_t>();
    token.identity.modifiedNanoseconds = reader.read<std::int64_t>();
    const auto length = reader.read<std::uint32_t>();
    // The length is checked before that many bytes are copied. The fields up to here take 4 + 1 +
    // 40 + 4 = 49 bytes.
    if (reader.failed() || length == 0 || length > maximumPathLength) return std::nullopt;
    std::string path = reader.readBytes(length);
    // failed() comes first: a failed read leaves the string empty, and front() needs a character.
    // A NUL inside would cut the path short at c_str().
    if (reader.failed() || !reader.atEnd() || path.front() != '/' || path.find('\0') != std::string::npos)
        return std::nullopt;
    token.path = std::move(path);
    return token;
}

bool itemExists(const std::filesystem::path& path) {
    // stat follows symbolic links, and any error, a denied folder included, counts as absent.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The renamed file: same identity, same folder. The size and date guard against an inode that the
// file system handed to another file after the original was deleted.
std::optional<std::filesystem::path> findByIdentity(const Token& token) {
    std::error_code error;
    // `error` covers only opening the folder; an error while stepping through it throws and ends
    // in resolve()'s catch.
    std::filesystem::directory_iterator entries(token.path.parent_path(), error);
    if (error) return std::nullopt;
    for (const auto& entry : entries) {
        struct stat info {};
        // Skips entries that vanished during the scan and links that lead nowhere.
        if (::stat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (identityOf(info) == token.identity) return entry.path();
    }
    return std::nullopt;
}

}  // namespace

QByteArray create(const std::filesystem::path& file) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(file, error);
    struct stat info {};
    if (error || ::stat(absolute.c_str(), &info) != 0) {
        // errno is saved before the message is built, since the calls made there may overwrite it.
        const int code = error ? error.value() : errno;
        throw PlatformError("NSPOSIXErrorDomain", code,
                            "Не удалось создать закладку файла «" + file.filename().string() + "».",
                            std::string(std::strerror(code)));
    }
    const std::string& path = absolute.native();
    const Identity identity = identityOf(info);
    QByteArray token;
    token.append(magic, sizeof magic);
    append(token, currentVersion);
    append(token, identity.device);
    append(token, identity.inode);
    append(token, identity.size);
    append(token, identity.modifiedSeconds);
    append(token, identity.modifiedNanoseconds);
    append(token, static_cast<std::uint32_t>(path.size()));
    token.append(path.data(), static_cast<qsizetype>(path.size()));
    return token;
}

std::optional<std::filesystem::path> resolve(const QByteArray& token) noexcept {
    try {
        const std::optional<Token> decoded = decode(token);
        if (!decoded) return std::nullopt;
        // The identity is not compared here, so a file replaced under the same path is still
        // found.
        if (itemExists(decoded->path)) return decoded->path;
        return findByIdentity(*decoded);
    } catch (...) {
        // Resolution failures are dropped; the caller falls back to the stored path.
        return std::nullopt;
    }
}

}  // namespace quorvel::Bookmark
