/*
 * Checks how errors become the one-line text shown for diagnosis: a stage, then for each error its
 * description, domain and code, joined by middle dots. Errors reach the formatter as exceptions,
 * as ErrorInfo values or as captured exception pointers, and are expected to render in the same
 * form. Nested errors follow from the outermost inwards. The status check and the mapping of
 * system errors are covered as sources of such values.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <stdexcept>
#include <system_error>

#include "platform/errors/AudioDiagnostics.hpp"

namespace quorvel {
namespace {

// Builds from the deepest level up, because each error holds a pointer to the one below it and
// that one must exist first. chainOf(2) makes E2, then E1 on top of it, and returns E1; a depth of
// 0 gives null.
std::shared_ptr<const ErrorInfo> chainOf(int depth) {
    std::shared_ptr<const ErrorInfo> below;
    for (int level = depth; level >= 1; --level) {
        below = std::make_shared<ErrorInfo>(
            ErrorInfo{"D" + std::to_string(level), -level, "E" + std::to_string(level), std::nullopt, below});
    }
    return below;
}

TEST(AudioDiagnostics, DescribesOwnErrorWithItsDomainAndCodeZero) {
    EXPECT_EQ(AudioDiagnostics::describe(QuorvelError("Файл не найден."), "Воспроизведение «A»"),
              "Воспроизведение «A» · Файл не найден. [Quorvel.QuorvelError, 0]");
}

TEST(AudioDiagnostics, RendersAtMostFourErrorsOfAChain) {
    // Six levels are two more than the limit, so E5 and E6 must vanish without a trace in the
    // text.
    const auto six = chainOf(6);
    EXPECT_EQ(AudioDiagnostics::describe(*six, "S"),
              "S · E1 [D1, -1] · E2 [D2, -2] · E3 [D3, -3] · E4 [D4, -4]");
    EXPECT_EQ(AudioDiagnostics::describe(*chainOf(1), "S"), "S · E1 [D1, -1]");
}

TEST(AudioDiagnostics, FailureReasonIsItsOwnPartAfterItsError) {
    // Both levels have a reason, so the test fixes the order as well: the outer reason comes
    // before the inner error, not gathered with the other reason at the end.
    ErrorInfo inner{"Inner", 7, "I", std::string("why inner"), nullptr};
    ErrorInfo outer{"Outer", -50, "O", std::string("why outer"), std::make_shared<ErrorInfo>(inner)};
    EXPECT_EQ(AudioDiagnostics::describe(PlatformError(outer), "S"),
              "S · O [Outer, -50] · why outer · I [Inner, 7] · why inner");
}

TEST(AudioDiagnostics, CheckPassesZeroAndThrowsStatusWithStageAsDescription) {
    EXPECT_NO_THROW(AudioDiagnostics::check(0, "S"));
    // The fields are examined one by one because EXPECT_THROW would show only the type. FAIL
    // covers the path where nothing is thrown.
    try {
        AudioDiagnostics::check(-43, "Открытие файла");
        FAIL() << "expected a throw";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.info().domain, "NSOSStatusErrorDomain");
        EXPECT_EQ(error.info().code, -43);
        EXPECT_EQ(error.info().description, "Открытие файла");
        EXPECT_FALSE(error.info().failureReason.has_value());
        EXPECT_EQ(error.info().underlying, nullptr);
    }
}

TEST(AudioDiagnostics, CapturedExceptionsKeepTheirForm) {
    // The pointer hides the static type, so the description has to be recovered by looking at the
    // exception it holds.
    const auto captured = std::make_exception_ptr(PlatformError("Quorvel.PCM", 3, "bad"));
    EXPECT_EQ(AudioDiagnostics::describe(captured, "S"), "S · bad [Quorvel.PCM, 3]");
    EXPECT_TRUE(isCancellation(std::make_exception_ptr(CancellationError())));
    EXPECT_FALSE(isCancellation(captured));
}

// A system call's failure that reached the user unmapped used to show as the exception's
// mangled type name with code 0.
TEST(AudioDiagnostics, SystemFailuresShowTheirErrorNumberInThePosixDomain) {
    // The expected text joins the error's message with the path and leaves out the "cannot create
    // directories" passed here. The 13 is EACCES on Linux.
    const std::filesystem::filesystem_error file("cannot create directories", "/data/Models",
                                                 std::make_error_code(std::errc::permission_denied));
    EXPECT_EQ(AudioDiagnostics::describe(file, "S"), "S · Permission denied: /data/Models [POSIX, 13]");
    // With a plain system_error there is no path, so the words given at construction stay in front
    // of the message. The 28 is ENOSPC on Linux.
    const std::system_error call(ENOSPC, std::generic_category(), "sync /data/x");
    EXPECT_EQ(AudioDiagnostics::describe(call, "S"), "S · sync /data/x: No space left on device [POSIX, 28]");
    // Errors of other categories are not error numbers.
    const std::system_error other(std::make_error_code(std::future_errc::no_state));
    // A future error also carries a small integer. Put in the POSIX domain, it would be read as an
    // unrelated error number.
    EXPECT_NE(errorInfo(other).domain, posixDomain);
}

}  // namespace
}  // namespace quorvel
