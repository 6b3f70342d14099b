#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/errors/Error.hpp"
#include "songcache/records/CacheMaintenance.hpp"
#include "tests/support/MediaFixtures.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

const std::string uuid = "0A1B2C3D-4E5F-6789-abcd-ef0123456789";

TEST(CacheMaintenance, RemovesOnlyLegacyAudioInKeyFolders) {
    const auto root = testing::freshFolder("legacy");
    const auto key = root / std::string(64, 'e');
    fs::create_directories(key / ("stems-" + uuid) / "inner");
    testing::writeText(key / ("stems-" + uuid) / "inner" / "x.caf", "x");
    const char* removed[] = {"original.caf", "music.caf", "vocal.caf"};
    for (const char* name : removed) testing::writeText(key / name, "a");
    testing::writeText(key / ("original-" + uuid + ".caf"), "a");
    const std::string kept[] = {"analysis.json", "stems-notauuid", "original-" + uuid + ".wav", "Music.caf",
                                "stems-" + uuid + "x"};
    for (const auto& name : kept) testing::writeText(key / name, "k");
    // Not key folders: upper-case or short names, and a linked key folder.
    const auto upper = root / std::string(64, 'E');
    const auto shortName = root / std::string(63, 'e');
    const auto target = testing::freshFolder("linkTarget");
    for (const auto& folder : {upper, shortName}) {
        fs::create_directories(folder);
        testing::writeText(folder / "music.caf", "m");
    }
    testing::writeText(target / "music.caf", "m");
    fs::create_directory_symlink(target, root / std::string(64, 'f'));
    // A link named like legacy audio stays, and its target too.
    testing::writeText(target / "outside.caf", "o");
    fs::remove(key / "music.caf");
    fs::create_symlink(target / "outside.caf", key / "music.caf");

    CacheMaintenance::removeLegacyAudio(root);

    for (const char* name : {"original.caf", "vocal.caf"}) EXPECT_FALSE(fs::exists(key / name)) << name;
    EXPECT_FALSE(fs::exists(key / ("stems-" + uuid)));
    EXPECT_FALSE(fs::exists(key / ("original-" + uuid + ".caf")));
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(key / name)) << name;
    EXPECT_TRUE(fs::is_symlink(key / "music.caf"));
    EXPECT_TRUE(fs::exists(target / "outside.caf"));
    EXPECT_TRUE(fs::exists(upper / "music.caf"));
    EXPECT_TRUE(fs::exists(shortName / "music.caf"));
    EXPECT_TRUE(fs::exists(target / "music.caf"));
}

TEST(CacheMaintenance, MissingOrLinkedRootIsLeftAlone) {
    const auto base = testing::freshFolder("roots");
    EXPECT_NO_THROW(CacheMaintenance::removeLegacyAudio(base / "missing"));
    const auto real = base / "real";
    fs::create_directories(real / std::string(64, 'a'));
    testing::writeText(real / std::string(64, 'a') / "music.caf", "m");
    fs::create_directory_symlink(real, base / "link");
    CacheMaintenance::removeLegacyAudio(base / "link");
    EXPECT_TRUE(fs::exists(real / std::string(64, 'a') / "music.caf"));
}

// Makes `folder`'s entries impossible to remove: an immutable folder for the superuser, a
// read-only one otherwise. Returns false when the file system offers neither.
bool lockEntries(const fs::path& folder, bool locked) {
    if (geteuid() != 0) {
        fs::permissions(folder,
                        locked ? fs::perms::owner_read | fs::perms::owner_exec : fs::perms::owner_all);
        return true;
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = locked ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

TEST(CacheMaintenance, StopsAtTheFirstFailedRemoval) {
    const auto root = testing::freshFolder("stuck");
    const auto key = root / std::string(64, 'a');
    const auto stuck = key / ("stems-" + uuid);
    fs::create_directories(stuck);
    testing::writeText(stuck / "piece.caf", "p");
    if (!lockEntries(stuck, true)) GTEST_SKIP() << "no way to make a removal fail here";
    std::string text = "no error";
    try {
        CacheMaintenance::removeLegacyAudio(root);
    } catch (const PlatformError& error) {
        text = error.info().domain + " " + std::to_string(error.info().code) + " " + error.info().description;
    }
    lockEntries(stuck, false);
    EXPECT_EQ(text.rfind("POSIX ", 0), 0u) << text;
    EXPECT_NE(text.find(stuck.string()), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(stuck / "piece.caf"));
    EXPECT_TRUE(fs::exists(key));
}

TEST(CacheMaintenance, UUIDText) {
    EXPECT_TRUE(CacheMaintenance::isUUIDText(uuid));
    EXPECT_FALSE(CacheMaintenance::isUUIDText("0A1B2C3D4E5F6789abcdef0123456789"));
    EXPECT_FALSE(CacheMaintenance::isUUIDText("0A1B2C3D-4E5F-6789-abcd-ef012345678g"));
    EXPECT_FALSE(CacheMaintenance::isUUIDText("0A1B2C3D-4E5F-6789-abcd-ef012345678"));
}

}  // namespace
}  // namespace quorvel
