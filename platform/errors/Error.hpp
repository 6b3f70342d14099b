#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace quorvel {

// Domain of errno codes from the file system and other system calls.
inline constexpr const char* posixDomain = "POSIX";

// The platform error object: what every failure of the system looks like when it is
// shown. An error may carry the error beneath it (the chain AudioDiagnostics renders).
struct ErrorInfo {
    std::string domain;
    std::int64_t code = 0;
    std::string description;
    std::optional<std::string> failureReason;
    std::shared_ptr<const ErrorInfo> underlying;
};

// Thrown for failures of platform libraries (FFmpeg, libsndfile, libpulse, libtorch) and
// for the system's own coded domains such as "Quorvel.PCM".
class PlatformError : public std::exception {
public:
    explicit PlatformError(ErrorInfo info);
    PlatformError(std::string domain, std::int64_t code, std::string description,
                  std::optional<std::string> failureReason = std::nullopt,
                  std::shared_ptr<const ErrorInfo> underlying = nullptr);

    const ErrorInfo& info() const noexcept { return info_; }
    const char* what() const noexcept override { return info_.description.c_str(); }

private:
    ErrorInfo info_;
};

// The application's own error: one Russian sentence for the user.
class QuorvelError : public std::exception {
public:
    static constexpr const char* domain = "Quorvel.QuorvelError";

    explicit QuorvelError(std::string message) : message_(std::move(message)) {}

    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }
    ErrorInfo info() const { return ErrorInfo{domain, 0, message_, std::nullopt, nullptr}; }

    friend bool operator==(const QuorvelError& a, const QuorvelError& b) { return a.message_ == b.message_; }

private:
    std::string message_;
};

// Cooperative cancellation passes through every layer and is never shown.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
    static ErrorInfo info() { return ErrorInfo{"Quorvel.CancellationError", 1, "cancelled", {}, {}}; }
};

// The error object of any exception: QuorvelError and PlatformError as themselves, a system
// call's failure (std::system_error, std::filesystem::filesystem_error) in the POSIX domain with
// its error number, any other standard exception under its own type's domain with code 0.
ErrorInfo errorInfo(const std::exception& error);
// Same for a captured exception; a non-standard one becomes "unknown error".
ErrorInfo errorInfo(const std::exception_ptr& error);

bool isCancellation(const std::exception_ptr& error);

}  // namespace quorvel
