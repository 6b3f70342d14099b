/*
 * Checks the records and names by which a prepared song is found again. PreparedTrack is written
 * as JSON into a folder named by its key, and is read back only if strict rules on content, size
 * and file type hold; these tests damage one thing at a time and expect a refusal. TrackSignature
 * derives the key from a song's path, size and date, and PreviewCache gives one folder for the
 * whole process. Tests that touch the cache use AnalysisCache::root(), which lies in the test
 * sandbox, with a key of their own, so that they do not disturb each other.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include "platform/errors/Error.hpp"
#include "songcache/records/AnalysisCache.hpp"
#include "songcache/records/PreparedTrack.hpp"
#include "songcache/records/PreviewCache.hpp"
#include "songcache/records/RecordFile.hpp"
#include "songcache/records/TrackSignature.hpp"
#include "tests/support/MediaFixtures.hpp"

namespace quorvel {
namespace {

// Values near both ends of the float range are included on purpose, since they need exponents in
// the text and are the first to suffer from careless number formatting.
PreparedTrack sampleRecord(const std::string& key) {
    PreparedTrack record;
    record.key = key;
    record.frames = 441000;
    record.rms = {0.1f, 0.25f, 1e-7f};
    record.peaks = {0.5f, 1.0f, 3.4e38f};
    record.bpm = 98.5;
    record.beatAnchor = 0.23;
    record.tempoFromTag = true;
    return record;
}

// Keys have 64 characters, the length of a SHA-256 hash in hexadecimal.
const std::string keyA(64, 'a');

TEST(PreparedTrackFile, WritesCompactMembersInOrderWithoutRunState) {
    PreparedTrack record = sampleRecord(keyA);
    // These two members describe the current run only. The text below has stemsReady as false
    // although it is true here, and has no audioPath at all.
    record.stemsReady = true;
    record.audioPath = "/tmp/somewhere";
    // The whole text is compared, so the order of members and the number format are both fixed.
    // Floats use the shortest form that reads back the same: 0.1, not the longer decimal value of
    // the nearest float.
    EXPECT_EQ(record.encoded(),
              "{\"version\":3,\"key\":\"" + keyA +
                  "\",\"frames\":441000,\"rms\":[0.1,0.25,1e-07],\"peaks\":[0.5,1.0,3.4e+38],\"bpm\":98.5,"
                  "\"beatAnchor\":0.23,\"tempoFromTag\":true,\"stemsReady\":false}");

    // Absent optional values are left out of the text and not written as null, and decode must
    // turn the missing members back into empty ones.
    PreparedTrack bare = sampleRecord(keyA);
    bare.bpm.reset();
    bare.beatAnchor.reset();
    bare.tempoFromTag.reset();
    const std::string text = bare.encoded();
    EXPECT_EQ(text.find("bpm"), std::string::npos);
    EXPECT_EQ(text.find("beatAnchor"), std::string::npos);
    EXPECT_EQ(text.find("tempoFromTag"), std::string::npos);
    EXPECT_EQ(PreparedTrack::decode(text), bare);

    auto back = PreparedTrack::decode(record.encoded());
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->stemsReady);
    EXPECT_FALSE(back->audioPath);
    // Clearing the run state first lets one comparison cover the members that are meant to be
    // stored.
    record.stemsReady = false;
    record.audioPath.reset();
    EXPECT_EQ(*back, record);
}

TEST(PreparedTrackFile, EveryFloatReadsBackToTheSameValue) {
    // The fixed seed gives the same numbers on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_int_distribution<std::uint32_t> bits;
    PreparedTrack record = sampleRecord(keyA);
    record.rms.clear();
    // Random bit patterns spread over the whole range of float, including tiny subnormal values
    // that ordinary random numbers would hardly ever hit. NaN and infinities are dropped, because
    // JSON has no way to write them.
    while (record.rms.size() < 20000) {
        const std::uint32_t pattern = bits(random);
        float value;
        // memcpy is the well-defined way to view the same bits as a float; a pointer cast would
        // break the aliasing rules.
        std::memcpy(&value, &pattern, sizeof value);
        if (std::isfinite(value)) record.rms.push_back(value);
    }
    record.peaks = record.rms;
    // This double is 0.30000000000000004, which needs 17 digits, so writing fewer would change it.
    record.bpm = 0.1 + 0.2;
    auto back = PreparedTrack::decode(record.encoded());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->rms, record.rms);
    EXPECT_EQ(back->bpm, record.bpm);
}

TEST(PreparedTrackFile, SavesAtomicallyAndRefusesNonFiniteNumbers) {
    const std::string key(64, 'b');
    PreparedTrack record = sampleRecord(key);
    // The folder is made before the record is saved; see the link test below for what may stand in
    // its place.
    std::filesystem::create_directories(record.folder());
    record.save();
    const std::string saved = testing::readText(record.folder() / "analysis.json");
    EXPECT_EQ(saved, record.encoded());
    EXPECT_EQ(PreparedTrack::loadReusable(key), record);

    // The error must come before the old record is touched, so the saved text is compared again
    // after each attempt.
    for (double bad : {std::nan(""), static_cast<double>(INFINITY)}) {
        PreparedTrack broken = record;
        broken.bpm = bad;
        EXPECT_ANY_THROW(broken.save());
        EXPECT_EQ(testing::readText(record.folder() / "analysis.json"), saved);
    }
    PreparedTrack broken = record;
    // The same rule holds for values inside the envelopes, not only for single members.
    broken.rms[0] = NAN;
    EXPECT_ANY_THROW(broken.save());
    // Only "analysis.json" stays: no temporary files beside it.
    EXPECT_EQ(testing::listFolder(record.folder()).size(), 1u);
}

TEST(PreparedTrackFile, ReuseRule) {
    const std::string key(64, 'c');
    const std::string good = sampleRecord(key).encoded();
    // Swaps the first match only. If the text to be replaced is not there, find returns npos and
    // replace throws, so a case that no longer fits the format fails instead of silently testing
    // the unchanged record.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case {
        const char* name;
        std::string text;
        bool reusable;
    };
    // Each case changes one thing in a valid record. Dropping the first peak, for instance, leaves
    // 2 peaks against 3 rms values, and 1e300 is a valid JSON number but lies far beyond the float
    // limit of about 3.4e38.
    const Case cases[] = {
        {"valid", good, true},
        {"version 2", replaced("\"version\":3", "\"version\":2"), false},
        {"other key", replaced(key, std::string(64, 'd')), false},
        {"no frames", replaced("\"frames\":441000", "\"frames\":0"), false},
        {"unequal envelopes", replaced("\"peaks\":[0.5,", "\"peaks\":["), false},
        {"no stemsReady", replaced(",\"stemsReady\":false", ""), false},
        {"stemsReady true", replaced("\"stemsReady\":false", "\"stemsReady\":true"), true},
        {"extra member and audioPath", replaced("{", "{\"later\":[1,2],\"audioPath\":\"/x\","), true},
        {"audioPath null", replaced("{", "{\"audioPath\":null,"), true},
        {"audioPath not a string", replaced("{", "{\"audioPath\":5,"), false},
        {"bpm as text", replaced("\"bpm\":98.5", "\"bpm\":\"98.5\""), false},
        {"tempoFromTag as number", replaced("\"tempoFromTag\":true", "\"tempoFromTag\":1"), false},
        {"frames as text", replaced("\"frames\":441000", "\"frames\":\"441000\""), false},
        {"rms beyond Float", replaced("\"rms\":[0.1,", "\"rms\":[1e300,"), false},
        {"not json", "{\"version\":3,", false},
        {"empty", "", false},
    };
    const auto folder = AnalysisCache::root() / key;
    std::filesystem::create_directories(folder);
    for (const Case& c : cases) {
        testing::writeText(folder / "analysis.json", c.text);
        const auto record = PreparedTrack::loadReusable(key);
        EXPECT_EQ(record.has_value(), c.reusable) << c.name;
        if (record) {
            // Whatever the file claims, a loaded record starts without stems and without an audio
            // path; these have to be established again in each run.
            EXPECT_FALSE(record->stemsReady) << c.name;
            EXPECT_FALSE(record->audioPath) << c.name;
        }
    }
    // A missing file is an ordinary case and gives an empty result, not an error.
    std::filesystem::remove(folder / "analysis.json");
    EXPECT_FALSE(PreparedTrack::loadReusable(key));
}

TEST(PreparedTrackFile, OnlyARegularFileIsRead) {
    const std::string key(64, 'e');
    const auto folder = AnalysisCache::root() / key;
    std::filesystem::create_directories(folder);
    const auto file = folder / "analysis.json";
    // A FIFO without a writer would block a plain open for good; a device would feed zeros forever.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_FALSE(PreparedTrack::loadReusable(key));
    std::filesystem::remove(file);
    // This link leads to a device, so the call must refuse it without reading from it.
    std::filesystem::create_symlink("/dev/zero", file);
    EXPECT_FALSE(PreparedTrack::loadReusable(key));
    std::filesystem::remove(file);
    // Nor is a link to a regular file followed: the record is damaged, and rebuilt in its place.
    testing::writeText(folder / "elsewhere.json", sampleRecord(key).encoded());
    std::filesystem::create_symlink(folder / "elsewhere.json", file);
    EXPECT_FALSE(PreparedTrack::loadReusable(key));
    // Clears the extra file and the link as well, so the key folder does not outlive the test.
    std::filesystem::remove_all(folder);
}

// Peak resident memory of this process since the last reset, in bytes.
std::int64_t peakResidentBytes() {
    // The kernel reports this line in kB. substr(6) skips "VmHWM:", and stoll passes over the
    // spaces and stops before the unit, so a line with 2048 kB gives 2,097,152 bytes.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return 0;
}

// On Linux, writing 5 here sets the peak back to the present resident size. The temporary stream
// is destroyed at the end of the statement, which flushes the write.
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A real record is under 100 KB. One far larger is damaged: it is neither reused nor read whole.
TEST(PreparedTrackFile, ARecordFarLargerThanAnyRealOneIsDamaged) {
    const std::string key(64, '1');
    const auto folder = AnalysisCache::root() / key;
    std::filesystem::create_directories(folder);
    const auto file = folder / "analysis.json";
    // Spaces after the object keep it valid JSON, so only the size decides.
    const std::string good = sampleRecord(key).encoded();
    // The padding brings the file to exactly maxRecordBytes, the largest size still accepted; the
    // next write adds one more space.
    testing::writeText(file, good + std::string(RecordFile::maxRecordBytes - good.size(), ' '));
    EXPECT_EQ(PreparedTrack::loadReusable(key), sampleRecord(key)) << "at the limit";
    testing::writeText(file, good + std::string(RecordFile::maxRecordBytes - good.size() + 1, ' '));
    EXPECT_FALSE(PreparedTrack::loadReusable(key)) << "one byte past the limit";

    // 2 GiB that take no disk space: reading them whole took gigabytes of memory.
    testing::writeText(file, good);
    // Growing a file this way leaves a hole that reads as zeros, which on common Linux file
    // systems occupies no blocks.
    std::filesystem::resize_file(file, std::uintmax_t{2} << 30);
    // The peak only ever rises, so without the reset an earlier, higher value could hide the
    // memory used by this load.
    resetPeakResident();
    const std::int64_t before = peakResidentBytes();
    EXPECT_FALSE(PreparedTrack::loadReusable(key));
    // A margin of 64 MiB tolerates unrelated allocations, yet is far below the 2 GiB that reading
    // the whole file would need.
    EXPECT_LT(peakResidentBytes() - before, std::int64_t{64} << 20);
    std::filesystem::remove_all(folder);
}

// A link in the place of a key folder or of its record is never written through and never read:
// the record would land outside the cache.
TEST(PreparedTrackFile, LinksInPlaceOfTheFolderOrTheRecordAreNotFollowed) {
    const std::string key(64, '2');
    const PreparedTrack record = sampleRecord(key);
    const auto folder = AnalysisCache::root() / key;
    const auto outside = testing::freshFolder("outsideTheCache");
    // The record outside is valid and has the right key, so only the link can be the reason for
    // refusing it.
    const std::string foreign = sampleRecord(key).encoded();
    testing::writeText(outside / "analysis.json", foreign);

    // The link is placed inside the root, so the root itself has to exist first.
    std::filesystem::create_directories(AnalysisCache::root());
    std::filesystem::create_directory_symlink(outside, folder);
    EXPECT_FALSE(PreparedTrack::loadReusable(key));
    // save must neither write through the link nor repair it; it reports that the entry is not a
    // folder.
    try {
        record.save();
        ADD_FAILURE() << "wrote through the link";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.info().domain, "POSIX");
        EXPECT_EQ(error.info().code, ENOTDIR);
    }
    // The preparation makes the folder before it saves: the link gives way to a real folder.
    RecordFile::createFolder(record.folder());
    // symlink_status does not follow links, so this is true only for a real folder; is_directory
    // on the path alone would also accept the old link.
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(folder)));
    record.save();
    EXPECT_EQ(PreparedTrack::loadReusable(key), record);

    // A link in the place of the record is replaced, its target untouched.
    std::filesystem::remove(folder / "analysis.json");
    std::filesystem::create_symlink(outside / "analysis.json", folder / "analysis.json");
    EXPECT_FALSE(PreparedTrack::loadReusable(key));
    // A changed tempo makes the new record differ from the one outside, so the last checks can
    // tell whether the target was overwritten.
    PreparedTrack changed = record;
    changed.bpm = 140.0;
    changed.save();
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(folder / "analysis.json")));
    EXPECT_EQ(PreparedTrack::loadReusable(key), changed);

    // The folder outside still holds its single file with its first content, so neither of the
    // saves nor the replacement of the link reached it.
    EXPECT_EQ(testing::listFolder(outside), std::vector<std::filesystem::path>{outside / "analysis.json"});
    EXPECT_EQ(testing::readText(outside / "analysis.json"), foreign);
    // A file in the place of the folder gives way too.
    std::filesystem::remove_all(folder);
    testing::writeText(folder, "in the way");
    RecordFile::createFolder(folder);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    std::filesystem::remove_all(folder);
}

TEST(PreparedTrackFolders, FolderIsUnderTheAnalysisCacheAndAudioFolderFollowsAudioPath) {
    PreparedTrack record = sampleRecord(keyA);
    EXPECT_EQ(AnalysisCache::root(), testing::sandbox() / "data" / "Quorvel" / "Analysis-v3");
    // Joining with an empty name adds a trailing slash, and paths compare by their elements, so
    // the folder without the slash would not be equal.
    EXPECT_EQ(record.folder(), AnalysisCache::root() / keyA / "");
    // Without an audioPath the audio lies beside the record; once it is set, it takes the place of
    // the folder entirely.
    EXPECT_EQ(record.audioFolder(), record.folder());
    record.audioPath = "/tmp/song";
    EXPECT_EQ(record.audioFolder(), std::filesystem::path("/tmp/song"));
}

// The text is the version, path, size and date joined by bars. Its form must stay stable, because
// the key is a hash of it: any change of format would give each song a new key, and the records
// already saved would no longer be found.
TEST(TrackSignature, TextForm) {
    EXPECT_EQ(TrackPreparation::signatureText("/a/b.mp3", 5, 1700000000.0), "v3|/a/b.mp3|5|1700000000.0");
    EXPECT_EQ(TrackPreparation::signatureText("/a/b.mp3", 5, 1700000000.25), "v3|/a/b.mp3|5|1700000000.25");
    // A missing size or date counts as zero in the text.
    EXPECT_EQ(TrackPreparation::signatureText("/a", std::nullopt, std::nullopt), "v3|/a|0|0.0");
    EXPECT_EQ(TrackPreparation::signatureText("/a", 1, 0.1 + 0.2), "v3|/a|1|0.30000000000000004");
    EXPECT_EQ(TrackPreparation::signatureText("/a", 1, -0.5), "v3|/a|1|-0.5");
    // Far dates stay in plain decimal form, whole numbers ending in ".0".
    EXPECT_EQ(TrackPreparation::signatureText("/a", 1, 1e21), "v3|/a|1|1000000000000000000000.0");
    // 1e300 written out has 301 digits, and ".0" adds 2 more characters.
    EXPECT_EQ(TrackPreparation::signatureText("/a", 1, 1e300).size(),
              std::string("v3|/a|1|").size() + 301 + 2);
}

TEST(TrackSignature, FollowsPathSizeAndDate) {
    const auto folder = testing::freshFolder("signature");
    const auto song = folder / "song.mp3";
    testing::writeText(song, "12345");
    const std::string key = TrackPreparation::signature(song);
    EXPECT_EQ(key.size(), 64u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(TrackPreparation::signature(song), key);
    // The detour through "." and ".." names the same file, so it must give the same key.
    EXPECT_EQ(TrackPreparation::signature(folder / "." / ".." / folder.filename() / "song.mp3"), key);

    // Only the date moves here; path and size stay the same.
    std::filesystem::last_write_time(song, std::filesystem::last_write_time(song) + std::chrono::seconds(3));
    const std::string touched = TrackPreparation::signature(song);
    EXPECT_NE(touched, key);
    // Now the size changes too, from 5 to 6 bytes.
    testing::writeText(song, "123456");
    std::filesystem::last_write_time(song, std::filesystem::last_write_time(song) - std::chrono::seconds(10));
    EXPECT_NE(TrackPreparation::signature(song), touched);
    // The copy has the same content but another path, and the path is part of the key.
    std::filesystem::copy_file(song, folder / "copy.mp3");
    EXPECT_NE(TrackPreparation::signature(folder / "copy.mp3"), TrackPreparation::signature(song));

    // A song that is gone gives an error and not a key built from zeros, which signatureText would
    // allow.
    try {
        TrackPreparation::signature(folder / "gone.mp3");
        ADD_FAILURE() << "no error";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.info().domain, "POSIX");
        EXPECT_EQ(error.info().code, ENOENT);
    }
}

// Computes the expected key separately through Qt, so the tests check the hashed text itself and
// not just that keys differ.
std::string sha256Hex(const std::string& text) {
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// Sets access and modification time alike; the test depends only on the second. Nanoseconds are
// given directly so that the fraction in the key is known exactly.
void setModified(const std::filesystem::path& path, std::int64_t seconds, long nanoseconds) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The key hashes the lexically standardized path, the size and the content modification time
// in seconds since 1970 with its fraction; a link keeps its own path but the target's size and
// date.
TEST(TrackSignature, HashesPathSizeAndModificationTimeText) {
    const auto folder = testing::freshFolder("signatureText");
    const auto song = folder / "song.mp3";
    testing::writeText(song, "12345");
    // A quarter of a second is exact in binary, so the date must appear as 1700000000.25 with no
    // trailing digits.
    setModified(song, 1700000000, 250000000);
    const std::string expected = sha256Hex("v3|" + song.string() + "|5|1700000000.25");
    EXPECT_EQ(TrackPreparation::signature(song), expected);
    std::filesystem::create_directory(folder / "x");
    EXPECT_EQ(TrackPreparation::signature(folder / "x" / ".." / "." / "song.mp3"), expected);
    setModified(song, 1700000000, 0);
    EXPECT_EQ(TrackPreparation::signature(song), sha256Hex("v3|" + song.string() + "|5|1700000000.0"));

    std::filesystem::create_symlink(song, folder / "link.mp3");
    // The song is 5 bytes and dated 1700000000, and these values appear here beside the path of
    // the link.
    EXPECT_EQ(TrackPreparation::signature(folder / "link.mp3"),
              sha256Hex("v3|" + (folder / "link.mp3").string() + "|5|1700000000.0"));
    // A relative path counts from the working folder.
    const auto working = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    const std::string relative = TrackPreparation::signature("song.mp3");
    std::filesystem::current_path(working);
    EXPECT_EQ(relative, sha256Hex("v3|" + song.string() + "|5|1700000000.0"));
}

TEST(PreviewCache, OneRootPerProcessEvenUnderConcurrentFirstUse) {
    // The vector has its full size before the threads start, so each thread writes to its own
    // element and nothing is moved under them.
    std::vector<std::filesystem::path> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = PreviewCache::root(); });
    // The results may be read only after the threads have ended.
    for (auto& thread : threads) thread.join();
    for (const auto& root : seen) EXPECT_EQ(root, seen[0]);
    EXPECT_EQ(seen[0].parent_path(), testing::sandbox() / "tmp");
    const std::string name = seen[0].filename().string();
    // The name is the 16 characters of the prefix followed by a UUID of 36, so 52 in all.
    ASSERT_EQ(name.size(), std::string("Quorvel-preview-").size() + 36);
    EXPECT_EQ(name.rfind("Quorvel-preview-", 0), 0u);
    const std::string uuid = name.substr(16);
    // Only upper-case digits are allowed here, although cleanup of the song cache accepts both
    // cases.
    EXPECT_EQ(uuid.find_first_not_of("0123456789ABCDEF-"), std::string::npos);
    // Each call makes a new UUID, so the equal roots above show that the first one is kept and not
    // made anew.
    EXPECT_NE(PreviewCache::newUUIDText(), PreviewCache::newUUIDText());
}

}  // namespace
}  // namespace quorvel
