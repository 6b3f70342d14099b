/*
 * Reduces exceptions of any type to an ErrorInfo value and recognises cancellation. Types that
 * carry their own info are tried first, then system errors, then a general fallback.
 */
#include "platform/errors/Error.hpp"

#include <filesystem>
#include <system_error>
#include <typeinfo>

namespace quorvel {

PlatformError::PlatformError(ErrorInfo info) : info_(std::move(info)) {}

PlatformError::PlatformError(std::string domain, std::int64_t code, std::string description,
                             std::optional<std::string> failureReason,
                             std::shared_ptr<const ErrorInfo> underlying)
    : info_{std::move(domain), code, std::move(description), std::move(failureReason),
            std::move(underlying)} {}

ErrorInfo errorInfo(const std::exception& error) {
    if (auto* own = dynamic_cast<const QuorvelError*>(&error)) return own->info();
    if (auto* platform = dynamic_cast<const PlatformError*>(&error)) return platform->info();
    if (dynamic_cast<const CancellationError*>(&error)) return CancellationError::info();
    // A system call's failure that no caller put into words still shows its error number.
    if (auto* system = dynamic_cast<const std::system_error*>(&error);
        system != nullptr && (system->code().category() == std::generic_category() ||
                              system->code().category() == std::system_category())) {
        // The file-system exception's own text starts with "filesystem error:"; the form of
        // every other file error is the number's text and the path.
        std::string description = system->what();
        // For a missing file "/a" this gives the system's text for the number, then ": /a". Only
        // the first path is shown.
        if (auto* file = dynamic_cast<const std::filesystem::filesystem_error*>(&error))
            description = system->code().message() + ": " + file->path1().string();
        return ErrorInfo{posixDomain, system->code().value(), std::move(description), std::nullopt, nullptr};
    }
    // System errors of other categories, such as a stream failure, also end here, with the
    // implementation's type name as domain and code 0.
    return ErrorInfo{typeid(error).name(), 0, error.what(), std::nullopt, nullptr};
}

ErrorInfo errorInfo(const std::exception_ptr& error) {
    try {
        // Rethrowing is the way to reach the type behind the pointer. A null pointer skips it and,
        // like a thrown non-standard type, gives the unknown error below.
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorInfo(e);
    } catch (...) {
    }
    return ErrorInfo{"Quorvel.UnknownError", 0, "unknown error", std::nullopt, nullptr};
}

// Matches CancellationError and types derived from it; null and everything else give false.
bool isCancellation(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
    }
    return false;
}

}  // namespace quorvel
