/*
 * Turns a song file's path, size and modification time into a key of fixed length. signature()
 * asks the file system for size and time, signatureText() joins them with the path into one line
 * of text, and the SHA-256 of that text is the key. The song's content is not read.
 */
#include "songcache/records/TrackSignature.hpp"

#include <sys/stat.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <cerrno>
#include <charconv>

#include "songcache/records/FileErrors.hpp"

namespace quorvel::TrackPreparation {

namespace {

// Shortest decimal that reads back to the same double, always with a decimal point.
std::string secondsText(double seconds) {
    // Fixed notation of the largest double needs 309 digits.
    char text[400];
    // Without a precision argument to_chars picks the shortest exact digits. It writes no
    // terminating null, so the string is built from the two pointers.
    auto result = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed);
    if (result.ec != std::errc()) return "0.0";
    std::string value(text, result.ptr);
    // A whole number of seconds comes out bare: 1700000000 becomes "1700000000.0", while
    // 1700000000.5 stays as it is.
    if (value.find('.') == std::string::npos) value += ".0";
    return value;
}

}  // namespace

std::string signatureText(const std::string& standardizedPath, std::optional<std::uintmax_t> size,
                          std::optional<double> modified) {
    // Every character here counts: a changed separator, order or number format gives every song a
    // new key.
    return "v3|" + standardizedPath + "|" + std::to_string(size.value_or(0)) + "|" +
           secondsText(modified.value_or(0.0));
}

std::string signature(const std::filesystem::path& url) {
    const std::filesystem::path standardized = std::filesystem::absolute(url).lexically_normal();
    struct stat status {};
    if (::stat(url.c_str(), &status) != 0)
        throw fileError(std::error_code(errno, std::generic_category()), url);
    const double modified =
        static_cast<double>(status.st_mtim.tv_sec) + static_cast<double>(status.st_mtim.tv_nsec) / 1e9;
    const std::string text =
        signatureText(standardized.string(), static_cast<std::uintmax_t>(status.st_size), modified);
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256);
    return digest.toHex().toStdString();
}

}  // namespace quorvel::TrackPreparation
