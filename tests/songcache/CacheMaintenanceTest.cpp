/*
 * Checks what CacheMaintenance::removeLeftovers deletes from a cache root and, above all, what it
 * must leave. The tests build small trees in which each entry to be kept differs from a removable
 * one in a single respect, such as its name, its age or being a link, then run the cleanup once
 * and look at what is left. Removable are old audio files and stem folders inside key folders, and
 * aged temporary copies of records. Links are neither followed nor removed, and a removal that
 * fails ends the run with an error.
 */
#include <gtest/gtest.h>

#include "platform/errors/Error.hpp"
#include "songcache/records/CacheMaintenance.hpp"
#include "songcache/records/RecordFile.hpp"
#include "tests/support/LockedFolder.hpp"
#include "tests/support/MediaFixtures.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Mixes upper and lower case, since both count as a UUID.
const std::string uuid = "0A1B2C3D-4E5F-6789-abcd-ef0123456789";

TEST(CacheMaintenance, RemovesOnlyLegacyAudioInKeyFolders) {
    const auto root = testing::freshFolder("legacy");
    // A key folder has a name of 64 lower-case hexadecimal digits.
    const auto key = root / std::string(64, 'e');
    // The nested folder makes sure that a stem folder goes with its whole contents; a plain remove
    // would fail on it.
    fs::create_directories(key / ("stems-" + uuid) / "inner");
    testing::writeText(key / ("stems-" + uuid) / "inner" / "x.caf", "x");
    const char* removed[] = {"original.caf", "music.caf", "vocal.caf"};
    for (const char* name : removed) testing::writeText(key / name, "a");
    testing::writeText(key / ("original-" + uuid + ".caf"), "a");
    // Near misses, one for each part of the name rule: no UUID, another extension, a capital
    // letter, and an extra character after the UUID.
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
    // The plain file written above gives way to a link of the same name, which is why music.caf is
    // missing from the list of removed names below.
    fs::remove(key / "music.caf");
    fs::create_symlink(target / "outside.caf", key / "music.caf");

    CacheMaintenance::removeLeftovers(root);

    for (const char* name : {"original.caf", "vocal.caf"}) EXPECT_FALSE(fs::exists(key / name)) << name;
    EXPECT_FALSE(fs::exists(key / ("stems-" + uuid)));
    EXPECT_FALSE(fs::exists(key / ("original-" + uuid + ".caf")));
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(key / name)) << name;
    // is_symlink looks at the entry itself, whereas exists would follow the link and say nothing
    // about it.
    EXPECT_TRUE(fs::is_symlink(key / "music.caf"));
    EXPECT_TRUE(fs::exists(target / "outside.caf"));
    EXPECT_TRUE(fs::exists(upper / "music.caf"));
    EXPECT_TRUE(fs::exists(shortName / "music.caf"));
    EXPECT_TRUE(fs::exists(target / "music.caf"));
}

// A write of "analysis.json" killed part way leaves its temporary copy; the next start removes
// those whose write has surely ended, and nothing else.
TEST(CacheMaintenance, RemovesTheTemporaryCopiesOfInterruptedRecordWrites) {
    const auto root = testing::freshFolder("abandoned");
    const auto key = root / std::string(64, 'c');
    fs::create_directories(key);
    // One minute past the limit, so the copies count as abandoned without the test having to wait.
    const auto longAgo =
        fs::file_time_type::clock::now() - RecordFile::abandonedAfter - std::chrono::minutes(1);
    const auto age = [&](const fs::path& path) { fs::last_write_time(path, longAgo); };

    // The name rule is the record's name with a dot before it and a UUID after it, in either case.
    // The entries below break one condition each: too young, no UUID, a folder, a link.
    const auto abandoned = key / (".analysis.json." + uuid);
    const auto lowerCase = key / ".analysis.json.0a1b2c3d-4e5f-6789-abcd-ef0123456789";
    const auto writing = key / ".analysis.json.1A1B2C3D-4E5F-6789-ABCD-EF0123456789";
    const auto notOurs = key / ".analysis.json.backup";
    const auto asFolder = key / ".analysis.json.2A1B2C3D-4E5F-6789-ABCD-EF0123456789";
    const auto outside = testing::freshFolder("abandonedOutside") / "target.json";
    const auto asLink = key / ".analysis.json.3A1B2C3D-4E5F-6789-ABCD-EF0123456789";
    testing::writeText(key / "analysis.json", "{}");
    for (const auto& file : {abandoned, lowerCase, writing, notOurs, outside})
        testing::writeText(file, "{\"ver");
    fs::create_directory(asFolder);
    fs::create_symlink(outside, asLink);
    // Everything but the copy called writing is made old, so age cannot be what saves the others.
    // Setting the time of outside also covers asLink, because a time read through the link is that
    // of its target.
    for (const auto& path : {abandoned, lowerCase, notOurs, asFolder, outside, key / "analysis.json"})
        age(path);
    // A key folder that is a link is not entered.
    const auto linkedTarget = testing::freshFolder("abandonedLinked");
    // Name and age both fit here, so only the link above it can protect this file.
    testing::writeText(linkedTarget / (".analysis.json." + uuid), "{");
    age(linkedTarget / (".analysis.json." + uuid));
    fs::create_directory_symlink(linkedTarget, root / std::string(64, 'd'));

    CacheMaintenance::removeLeftovers(root);

    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_FALSE(fs::exists(lowerCase));
    EXPECT_TRUE(fs::exists(writing)) << "a write of another running instance may still be going on";
    for (const auto& kept :
         {notOurs, asFolder, key / "analysis.json", outside, linkedTarget / (".analysis.json." + uuid)})
        EXPECT_TRUE(fs::exists(kept)) << kept;
    EXPECT_TRUE(fs::is_symlink(asLink));
}

TEST(CacheMaintenance, MissingOrLinkedRootIsLeftAlone) {
    const auto base = testing::freshFolder("roots");
    // Before the first song is prepared there may be no cache folder, and cleanup must not fail on
    // that.
    EXPECT_NO_THROW(CacheMaintenance::removeLeftovers(base / "missing"));
    const auto real = base / "real";
    fs::create_directories(real / std::string(64, 'a'));
    testing::writeText(real / std::string(64, 'a') / "music.caf", "m");
    fs::create_directory_symlink(real, base / "link");
    // The folder behind the link holds a file that would be removed under a real root, so its
    // survival shows that the link was not entered.
    CacheMaintenance::removeLeftovers(base / "link");
    EXPECT_TRUE(fs::exists(real / std::string(64, 'a') / "music.caf"));
}

TEST(CacheMaintenance, StopsAtTheFirstFailedRemoval) {
    const auto root = testing::freshFolder("stuck");
    const auto key = root / std::string(64, 'a');
    const auto stuck = key / ("stems-" + uuid);
    fs::create_directories(stuck);
    testing::writeText(stuck / "piece.caf", "p");
    // Stays as it is if nothing is thrown, and then fails the check for the POSIX prefix with a
    // readable text.
    std::string text = "no error";
    {
        // The lock lives only inside this block, so it has ended before the checks below look into
        // the folder.
        const testing::LockedFolder lock(stuck);
        // Where the lock cannot take effect the removal would succeed, and the test would prove
        // nothing.
        if (!lock) GTEST_SKIP() << "no way to make a removal fail here";
        try {
            CacheMaintenance::removeLeftovers(root);
        } catch (const PlatformError& error) {
            text = error.info().domain + " " + std::to_string(error.info().code) + " " +
                   error.info().description;
        }
    }
    // rfind with position 0 tests for a prefix: the result is 0 only if the text starts with it.
    EXPECT_EQ(text.rfind("POSIX ", 0), 0u) << text;
    // The error has to name the folder that could not be removed, or the user could not find it.
    EXPECT_NE(text.find(stuck.string()), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(stuck / "piece.caf"));
    EXPECT_TRUE(fs::exists(key));
}

// Hyphens, hexadecimal digits and the full length of 36 characters are all required; the refused
// texts lack the hyphens, end in a "g", or are one digit short.
TEST(CacheMaintenance, UUIDText) {
    EXPECT_TRUE(CacheMaintenance::isUUIDText(uuid));
    EXPECT_FALSE(CacheMaintenance::isUUIDText("0A1B2C3D4E5F6789abcdef0123456789"));
    EXPECT_FALSE(CacheMaintenance::isUUIDText("0A1B2C3D-4E5F-6789-abcd-ef012345678g"));
    EXPECT_FALSE(CacheMaintenance::isUUIDText("0A1B2C3D-4E5F-6789-abcd-ef012345678"));
}

}  // namespace
}  // namespace quorvel
