#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "platform/errors/Error.hpp"

namespace quorvel::AudioDiagnostics {

// The error domain of a plain status code; library-specific codes name their library.
inline constexpr const char* statusDomain = "NSOSStatusErrorDomain";

// One display line: the stage, then the error and up to three errors beneath it, each as
// "description [domain, code]" followed by its failure reason, joined with " · ".
std::string describe(const std::exception& error, const std::string& stage);
std::string describe(const std::exception_ptr& error, const std::string& stage);
std::string describe(const ErrorInfo& error, const std::string& stage);

// Returns for status 0; otherwise throws a PlatformError whose description is the stage.
void check(std::int32_t status, const std::string& stage, const std::string& domain = statusDomain);

}  // namespace quorvel::AudioDiagnostics
