#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

// Names and values of the PackageKit D-Bus API that the client uses, and the value types of one
// transaction's request and outcome.
namespace quorvel::PackageKit {

inline constexpr const char* service = "org.freedesktop.PackageKit";
inline constexpr const char* path = "/org/freedesktop/PackageKit";
inline constexpr const char* interface = "org.freedesktop.PackageKit";
inline constexpr const char* transactionInterface = "org.freedesktop.PackageKit.Transaction";

// Bitfields: the bit of each enum value is 1 << value.
namespace Filter {
inline constexpr std::uint64_t none = 1ULL << 1;
inline constexpr std::uint64_t installed = 1ULL << 2;
}  // namespace Filter

namespace TransactionFlag {
inline constexpr std::uint64_t none = 0;
inline constexpr std::uint64_t onlyTrusted = 1ULL << 1;
inline constexpr std::uint64_t onlyDownload = 1ULL << 3;
}  // namespace TransactionFlag

// The exit value of the Finished signal.
namespace Exit {
inline constexpr std::uint32_t success = 1;
inline constexpr std::uint32_t failed = 2;
inline constexpr std::uint32_t cancelled = 3;
}  // namespace Exit

// The info value of the Package signal (only those the client tells apart).
namespace Info {
inline constexpr std::uint32_t installed = 1;
inline constexpr std::uint32_t available = 2;
// An update that cannot be installed now.
inline constexpr std::uint32_t blocked = 9;
}  // namespace Info

// One Package signal. The id is "name;version;arch;data".
struct Package {
    std::uint32_t info = 0;
    QString id;
    QString summary;

    QString name() const { return id.section(u';', 0, 0); }
    QString version() const { return id.section(u';', 1, 1); }
};

struct Failure {
    enum class Kind {
        bus,        // a method call failed (service absent, access denied, bad arguments)
        errorCode,  // the transaction reported ErrorCode
        exit,       // the transaction finished without success and without an error code
        timeout,    // the transaction did not finish within its bound; it was cancelled
    };
    Kind kind = Kind::bus;
    // PackageKit's error code, or the exit value for Kind::exit.
    std::uint32_t code = 0;
    // The service's own text (D-Bus error message or ErrorCode details); may be empty.
    QString details;
};

struct Outcome {
    std::vector<Package> packages;
    std::optional<Failure> failure;

    bool succeeded() const { return !failure.has_value(); }
};

// One step: a method of the transaction interface with its arguments, run in a transaction of its
// own under the given hints and bounded by `timeout` from creation to Finished.
struct Request {
    QString method;
    QVariantList arguments;
    QStringList hints;
    std::chrono::milliseconds timeout{60'000};
};

}  // namespace quorvel::PackageKit
