/*
 * Checks how the owning Debian package of a file is found, first as pure parsing of query output,
 * then by asking the real dpkg on the machine. The parser cases need no process or event loop. The
 * live ones go through an asynchronous query, so they pump the event loop until the callback has
 * run or a time limit passes. The context object passed to a query bounds its life: once it is
 * destroyed, the callback must stay silent.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <QTemporaryFile>
#include <optional>

#include "platform/async/MainThread.hpp"
#include "platform/desktop/DebianPackageOwner.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

struct OutputCase {
    const char* name;
    const char* output;
    const char* file;
    QStringList owners;
};

class DebianOwnerOutputTest : public ::testing::TestWithParam<OutputCase> {};

TEST_P(DebianOwnerOutputTest, OwnersAreReadFromTheLinesOfTheFile) {
    EXPECT_EQ(DebianPackageOwner::ownersFromQueryOutput(QString::fromUtf8(GetParam().output),
                                                        QString::fromUtf8(GetParam().file)),
              GetParam().owners);
}

// The case name becomes the test name suffix, so it must be unique and made of letters, digits or
// underscores. In severalWithArchitectures, libc6:amd64 and libc6:i386 both lose their
// architecture and collapse into a single libc6. Diversion lines name a package and a path too,
// yet must not count as ownership.
INSTANTIATE_TEST_SUITE_P(
    Outputs, DebianOwnerOutputTest,
    ::testing::Values(OutputCase{"single", "quorvel: /usr/bin/quorvel\n", "/usr/bin/quorvel", {"quorvel"}},
                      OutputCase{"severalWithArchitectures",
                                 "libc6:amd64, libc6:i386: /usr/share/doc/x\n",
                                 "/usr/share/doc/x",
                                 {"libc6"}},
                      OutputCase{"diversion",
                                 "diversion by dash from: /usr/bin/sh\ndiversion by dash to: "
                                 "/usr/bin/sh.distrib\ndash: /usr/bin/sh\n",
                                 "/usr/bin/sh",
                                 {"dash"}},
                      OutputCase{"otherPathOnly", "quorvel: /usr/bin/quorvel-old\n", "/usr/bin/quorvel", {}},
                      OutputCase{"empty", "", "/usr/bin/quorvel", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Turns the callback into a return value. An empty optional means no answer came within 20
// seconds, while an empty list is a real answer: no package owns the file. Callers therefore
// assert the optional before looking into it.
std::optional<QStringList> ownersOf(const QString& file, QObject* context) {
    std::optional<QStringList> owners;
    DebianPackageOwner::query(file, context, [&](QStringList found) { owners = std::move(found); });
    async::runEventLoopUntil([&] { return owners.has_value(); }, 20s);
    return owners;
}

TEST(DebianPackageOwnerTest, AskingDpkgNamesThePackageOfAnInstalledFile) {
    QObject context;
    const auto owners = ownersOf(QStringLiteral("/usr/bin/dpkg-query"), &context);
    ASSERT_TRUE(owners);
    EXPECT_EQ(*owners, QStringList{"dpkg"});
}

TEST(DebianPackageOwnerTest, AFileOfNoPackageHasNoOwner) {
    QObject context;
    QTemporaryFile file;
    // Opening is what creates the file on disk and gives it a name, so fileName() is useful only
    // after this.
    ASSERT_TRUE(file.open());
    const auto owners = ownersOf(file.fileName(), &context);
    ASSERT_TRUE(owners);
    EXPECT_TRUE(owners->isEmpty());
}

TEST(DebianPackageOwnerTest, NothingIsReportedAfterTheContextIsGone) {
    bool reported = false;
    {
        QObject context;
        DebianPackageOwner::query(QStringLiteral("/usr/bin/dpkg-query"), &context,
                                  [&](QStringList) { reported = true; });
    }
    // The condition never holds, so the loop runs the full 300 ms and gives a late answer time to
    // show itself.
    async::runEventLoopUntil([] { return false; }, 300ms);
    EXPECT_FALSE(reported);
}

}  // namespace
}  // namespace quorvel
