#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/errors/Error.hpp"

// Errors of the libraries that read media files, said in Russian where the cause is known. The
// error keeps the library's domain and code; the library's own English text stays only where the
// cause is not known.
namespace quorvel::media::DecoderErrors {

inline constexpr const char* notFound = "Файл не найден";
inline constexpr const char* noAccess = "Нет доступа к файлу";
inline constexpr const char* folder = "Это папка, а не аудиофайл";
inline constexpr const char* notRegularFile = "Это не обычный файл";
inline constexpr const char* empty = "Файл пуст";
inline constexpr const char* notAudio = "Файл не является аудиофайлом";
inline constexpr const char* damaged = "Файл повреждён";
inline constexpr const char* noAudioStream = "В файле нет звуковой дорожки";
inline constexpr const char* unsupported = "Формат звука не поддерживается";

// Why FFmpeg gave `status` (a negative AVERROR) for the file at `path`, when the status and the
// file tell: a status that only says "invalid data" is told apart by what the file holds (no
// recognisable media format at all, or a damaged one). Looks at the file; never throws.
std::optional<std::string> ffmpegCause(int status, const std::filesystem::path& path);

// FFmpeg's `status` for `path` as an error of domain "FFmpeg": the cause as its description when
// it is known; otherwise `fallback` with FFmpeg's text as the failure reason, or FFmpeg's text
// alone when there is no fallback.
PlatformError ffmpegError(int status, const std::filesystem::path& path, const std::string& fallback = {});

// libsndfile's error number `code` from opening `path` as an error of domain "libsndfile": the
// cause as its description when it is known, else libsndfile's text.
PlatformError sndfileError(int code, const std::filesystem::path& path);

}  // namespace quorvel::media::DecoderErrors
