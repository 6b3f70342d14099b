/*
 * Turns errors into one line of text and status codes into exceptions. The exception overloads
 * convert to ErrorInfo first, so a single loop does the formatting.
 */
#include "platform/errors/AudioDiagnostics.hpp"

namespace quorvel::AudioDiagnostics {

std::string describe(const ErrorInfo& error, const std::string& stage) {
    static constexpr const char* joiner = " \u00B7 ";
    std::string text = stage;
    const ErrorInfo* current = &error;
    // The bound also ends a chain that loops back on itself.
    for (int depth = 0; depth < 4 && current != nullptr; ++depth) {
        text += joiner;
        text += current->description + " [" + current->domain + ", " + std::to_string(current->code) + "]";
        if (current->failureReason) {
            text += joiner;
            text += *current->failureReason;
        }
        current = current->underlying.get();
    }
    return text;
}

std::string describe(const std::exception& error, const std::string& stage) {
    return describe(errorInfo(error), stage);
}

std::string describe(const std::exception_ptr& error, const std::string& stage) {
    return describe(errorInfo(error), stage);
}

void check(std::int32_t status, const std::string& stage, const std::string& domain) {
    if (status == 0) return;
    // Status -50 at stage "open", later described with stage "play", reads "play · open
    // [NSOSStatusErrorDomain, -50]".
    throw PlatformError(domain, static_cast<std::int64_t>(status), stage);
}

}  // namespace quorvel::AudioDiagnostics
