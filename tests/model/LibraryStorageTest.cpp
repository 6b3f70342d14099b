/*
 * Calls the storage functions directly, without a model or an event loop, and checks the files
 * they leave and the errors they throw. Each test works in a temporary folder of its own, so a
 * listing of that folder shows everything a call left behind.
 */
#include <gtest/gtest.h>

#include "model/LibraryStorage.hpp"
#include "platform/errors/Error.hpp"
#include "tests/model/ModelFixture.hpp"

namespace quorvel {
namespace {

class LibraryStorageFiles : public ::testing::Test {
protected:
    std::filesystem::path folder() const { return std::filesystem::path(dir_.path().toStdString()); }

private:
    // Deletes the folder when the fixture is destroyed, after each test.
    QTemporaryDir dir_;
};

TEST_F(LibraryStorageFiles, AtomicWriteReplacesTheFileAndLeavesNothingElse) {
    const auto file = folder() / "library.json";
    LibraryStorage::writeAtomically(file, "first");
    LibraryStorage::writeAtomically(file, "second, longer");
    EXPECT_EQ(testing::readFile(file), "second, longer");
    EXPECT_EQ(testing::folderEntries(folder()), std::vector<std::string>{"library.json"});
}

TEST_F(LibraryStorageFiles, WriteNewNeverReplacesAnExistingItem) {
    const auto file = folder() / "backup.json";
    LibraryStorage::writeNew(file, "original");
    try {
        LibraryStorage::writeNew(file, "other");
        // FAIL records the failure and returns from the test without throwing, so the handler
        // below cannot take it for the expected error.
        FAIL() << "expected a failure";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.info().code, EEXIST);
    }
    EXPECT_EQ(testing::readFile(file), "original");
    // The refused write must also clean up after itself: the listing would show any temporary
    // copy.
    EXPECT_EQ(testing::folderEntries(folder()), std::vector<std::string>{"backup.json"});
}

TEST_F(LibraryStorageFiles, FailuresNameTheFileInTheirDescription) {
    try {
        LibraryStorage::readAll(folder() / "missing.json");
        FAIL() << "expected a failure";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.info().domain, "NSPOSIXErrorDomain");
        EXPECT_EQ(error.info().code, ENOENT);
        EXPECT_EQ(error.info().description,
                  "Не удалось прочитать файл «missing.json» (нет такого файла или папки).");
    }
    testing::writeFile(folder() / "plain", "x");
    // A regular file already has this name, so the folder cannot be made.
    EXPECT_THROW(LibraryStorage::createFolder(folder() / "plain"), PlatformError);
    // The parent folder is not created on the way; a caller has to make it before writing.
    EXPECT_THROW(LibraryStorage::writeAtomically(folder() / "absent" / "library.json", "x"), PlatformError);
}

}  // namespace
}  // namespace quorvel
