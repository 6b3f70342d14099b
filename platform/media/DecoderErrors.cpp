#include "platform/media/DecoderErrors.hpp"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/media/AudioFile.hpp"
#include "platform/media/FFmpegHandles.hpp"
#include "platform/media/SongDecoder.hpp"

namespace quorvel::media::DecoderErrors {

namespace fs = std::filesystem;

namespace {

// As much of a file as FFmpeg's own probe looks at before it gives up on a format.
constexpr std::size_t probeBytes = std::size_t{1} << 20;

std::optional<std::string> errnoCause(int code) {
    switch (code) {
        case ENOENT:
        case ENOTDIR:
            return notFound;
        case EACCES:
        case EPERM:
            return noAccess;
        case EISDIR:
            return folder;
        default:
            return std::nullopt;
    }
}

// What is wrong with the item at `path` itself, before its content is looked at.
std::optional<std::string> itemCause(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return errnoCause(errno);
    if (S_ISDIR(info.st_mode)) return folder;
    if (!S_ISREG(info.st_mode)) return notRegularFile;
    if (info.st_size == 0) return empty;
    return std::nullopt;
}

enum class Content { media, other, unreadable };

// Whether the first bytes of the file are those of any format FFmpeg knows, judged by the
// content alone (the name's extension is not given to the probe). `openError` is errno when the
// file cannot be opened.
Content probeContent(const fs::path& path, int& openError) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        openError = errno;
        return Content::unreadable;
    }
    std::vector<unsigned char> bytes(probeBytes + AVPROBE_PADDING_SIZE, 0);
    std::size_t filled = 0;
    while (filled < probeBytes) {
        const ssize_t count = ::read(fd, bytes.data() + filled, probeBytes - filled);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        filled += static_cast<std::size_t>(count);
    }
    ::close(fd);
    AVProbeData probe{};
    probe.filename = "";
    probe.buf = bytes.data();
    probe.buf_size = static_cast<int>(filled);
    int score = 0;
    return av_probe_input_format3(&probe, 1, &score) != nullptr && score > 0 ? Content::media
                                                                             : Content::other;
}

}  // namespace

std::optional<std::string> ffmpegCause(int status, const fs::path& path) {
    switch (status) {
        case AVERROR_DECODER_NOT_FOUND:
        case AVERROR_DEMUXER_NOT_FOUND:
        case AVERROR_PATCHWELCOME:
        case AVERROR(ENOSYS):
            return unsupported;
        case AVERROR(ENOENT):
        case AVERROR(ENOTDIR):
        case AVERROR(EACCES):
        case AVERROR(EPERM):
        case AVERROR(EISDIR):
            return errnoCause(AVUNERROR(status));
        case AVERROR_STREAM_NOT_FOUND:
        case AVERROR_INVALIDDATA:
        case AVERROR(EINVAL):
        case AVERROR_EOF:
            break;
        default:
            return std::nullopt;
    }
    // FFmpeg says the same for a text file and for a song cut short: the file tells them apart.
    if (auto cause = itemCause(path)) return cause;
    ffmpeg::silenceLogging();
    int openError = 0;
    switch (probeContent(path, openError)) {
        case Content::media:
            return status == AVERROR_STREAM_NOT_FOUND ? noAudioStream : damaged;
        case Content::other:
            return notAudio;
        case Content::unreadable:
            return errnoCause(openError);
    }
    return std::nullopt;
}

PlatformError ffmpegError(int status, const fs::path& path, const std::string& fallback) {
    if (auto cause = ffmpegCause(status, path)) return PlatformError(ffmpegDomain, status, *cause);
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    if (fallback.empty()) return PlatformError(ffmpegDomain, status, text);
    return PlatformError(ffmpegDomain, status, fallback, std::string(text));
}

PlatformError sndfileError(int code, const fs::path& path) {
    if (code == SF_ERR_NO_ERROR) code = SF_ERR_SYSTEM;
    std::optional<std::string> cause = itemCause(path);
    if (!cause) {
        switch (code) {
            case SF_ERR_UNRECOGNISED_FORMAT:
                cause = notAudio;
                break;
            case SF_ERR_MALFORMED_FILE:
                cause = damaged;
                break;
            case SF_ERR_UNSUPPORTED_ENCODING:
                cause = unsupported;
                break;
            default:
                break;
        }
    }
    return PlatformError(sndfileDomain, code, cause ? *cause : sf_error_number(code));
}

}  // namespace quorvel::media::DecoderErrors
