#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "platform/media/FFmpegHandles.hpp"

namespace quorvel::media::ffmpeg {

void silenceLogging() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

int openInput(const char* path, FormatHandle& out) {
    silenceLogging();
    // Only regular files: a FIFO would block and a device would never end.
    struct stat status {};
    if (::stat(path, &status) != 0) return AVERROR(errno);
    if (!S_ISREG(status.st_mode)) return AVERROR(EINVAL);
    // Read through the file protocol only, so a file posing as a playlist or a name that
    // looks like another protocol cannot reach anything but local files.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const std::string url = std::string("file:") + path;
    AVFormatContext* raw = nullptr;
    const int opened = avformat_open_input(&raw, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) return opened;
    FormatHandle context(raw);
    if (int status = avformat_find_stream_info(context.get(), nullptr); status < 0) return status;
    out = std::move(context);
    return 0;
}

}  // namespace quorvel::media::ffmpeg
