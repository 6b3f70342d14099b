/*
 * Checks how a song record finds its file, and the small value types around it: equality, colour
 * tags and time labels. The file tests create real files in a temporary folder, make a bookmark
 * from one, then rename, remove or replace files before asking for the song again. Resolution goes
 * through the bookmark first and the fallback path second, and throws when neither leads to a
 * file. The order of steps matters in these tests, since a bookmark can only be made while its
 * file exists.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "library/Bookmark.hpp"
#include "library/TimeLabel.hpp"
#include "library/Track.hpp"
#include "platform/errors/Error.hpp"
#include "tests/library/TestSupport.hpp"

namespace quorvel {
namespace {

// GoogleTest builds a new fixture object for each test, so every test starts with an empty folder
// and file names can repeat between tests.
class TrackFiles : public ::testing::Test {
protected:
    std::filesystem::path folder() const { return std::filesystem::path(dir_.path().toStdString()); }

    std::filesystem::path makeFile(const std::string& name, const std::string& bytes = "audio") const {
        const std::filesystem::path path = folder() / name;
        testing::writeFile(path, bytes);
        return path;
    }

    // Replaces the placeholder bookmark and path that makeTrack fills in, so the two arguments
    // alone decide what the song resolves to.
    static Track trackFor(const QByteArray& bookmark, const std::filesystem::path& fallback) {
        Track track = testing::makeTrack("Песня");
        track.bookmark = bookmark;
        track.fallbackPath = fallback.string();
        return track;
    }

private:
    QTemporaryDir dir_;
};

TEST_F(TrackFiles, ResolvesByBookmarkThenByPath) {
    const auto song = makeFile("song.mp3");
    const auto other = makeFile("other.mp3");
    // The bookmark wins over the fallback path while its file exists.
    EXPECT_EQ(trackFor(Bookmark::create(song), other).resolveURL(), song);
    // A bookmark that cannot be read falls back to the path without failing.
    EXPECT_EQ(trackFor(QByteArray("garbage"), other).resolveURL(), other);
    EXPECT_EQ(trackFor(QByteArray(), other).resolveURL(), other);
}

TEST_F(TrackFiles, ARenamedFileIsFoundInItsFolder) {
    const auto song = makeFile("before.mp3", "some audio bytes");
    const QByteArray bookmark = Bookmark::create(song);
    const auto renamed = folder() / "after.mp3";
    // A rename within the folder keeps the inode and the size, which is what lets the bookmark
    // recognise the file under its new name.
    std::filesystem::rename(song, renamed);
    EXPECT_EQ(Bookmark::resolve(bookmark), renamed);
    // The fallback still holds the old name, where nothing exists now, so this result can only
    // come from the bookmark.
    EXPECT_EQ(trackFor(bookmark, song).resolveURL(), renamed);
}

TEST_F(TrackFiles, AnotherFileInTheFolderIsNotMistakenForTheRenamedOne) {
    const auto song = makeFile("gone.mp3", "first");
    const QByteArray bookmark = Bookmark::create(song);
    std::filesystem::remove(song);
    // Whatever inode the new file gets, its size differs, so it is not the bookmarked file.
    makeFile("new.mp3", "a different and longer content");
    EXPECT_EQ(Bookmark::resolve(bookmark), std::nullopt);
}

TEST_F(TrackFiles, ABookmarkToAVanishedFileStillTriesTheFallbackPath) {
    const auto gone = makeFile("gone.mp3");
    const QByteArray bookmark = Bookmark::create(gone);
    std::filesystem::remove(gone);
    // The size differs from that of the removed file, so the bookmark cannot match this one even
    // if the inode is reused; the song has to be found through its path.
    const auto fallback = makeFile("fallback.mp3", "different size content");
    EXPECT_EQ(trackFor(bookmark, fallback).resolveURL(), fallback);
}

TEST_F(TrackFiles, NeitherBookmarkNorPathThrowsTheUserMessage) {
    Track track = trackFor(QByteArray("bad"), folder() / "missing.mp3");
    // The title appears in the expected message, so it is set to a known text.
    track.title = "Ёлка";
    try {
        track.resolveURL();
        // FAIL returns from the test instead of throwing, so the handler below sees only what
        // resolveURL throws.
        FAIL() << "expected QuorvelError";
    } catch (const QuorvelError& error) {
        EXPECT_EQ(error.message(), "Файл «Ёлка» недоступен. Подключите диск или добавьте файл заново.");
    }
    // An empty path is treated like a missing file: it throws as well.
    track.fallbackPath.clear();
    EXPECT_THROW(track.resolveURL(), QuorvelError);
}

// A path that is not absolute, or that holds a NUL byte, names no file of its own however the
// system would read it: not the file before the NUL, nor a file of that name where the program runs.
TEST_F(TrackFiles, APathThatIsNotAbsoluteOrHoldsANulFindsNothing) {
    const auto song = makeFile("good.wav");
    // The NUL is added as a character because a string literal passed as a C string would end
    // there and lose the rest.
    const auto cutAtNul = folder() / (std::string("good.wav") + '\0' + "junk");
    const auto here = std::filesystem::current_path();
    // From inside the folder, "good.wav" and "./good.wav" would open a real file, so the throws
    // below show that relative paths are refused and not merely missing.
    std::filesystem::current_path(folder());
    for (const std::string& path : {cutAtNul.string(), std::string("good.wav"), std::string("./good.wav"),
                                    std::string("host") + song.string()}) {
        Track track = trackFor(QByteArray(), std::filesystem::path());
        track.fallbackPath = path;
        EXPECT_THROW(track.resolveURL(), QuorvelError) << path;
    }
    // The current folder belongs to the whole process, so it is put back for later tests and
    // before the temporary folder is removed. The checks in the loop do not return early, so this
    // line is reached when one fails.
    std::filesystem::current_path(here);
    EXPECT_EQ(trackFor(QByteArray(), song).resolveURL(), song);
}

TEST_F(TrackFiles, BookmarkOfAMissingFileCannotBeMade) {
    EXPECT_THROW(Bookmark::create(folder() / "missing.mp3"), PlatformError);
}

TEST_F(TrackFiles, TruncatedOrAlteredTokensResolveToNothing) {
    const auto song = makeFile("song.mp3");
    const QByteArray bookmark = Bookmark::create(song);
    // Tries every proper prefix, from the empty token to the one that lacks just its last byte.
    for (qsizetype length = 0; length < bookmark.size(); ++length)
        EXPECT_EQ(Bookmark::resolve(bookmark.left(length)), std::nullopt) << length;
    EXPECT_EQ(Bookmark::resolve(bookmark + "x"), std::nullopt);
    QByteArray otherVersion = bookmark;
    // Changes one byte in place, so the length stays right and the token has to be refused for its
    // content.
    otherVersion[4] = 9;
    EXPECT_EQ(Bookmark::resolve(otherVersion), std::nullopt);
}

TEST(TrackRecord, EqualityComparesEveryField) {
    const Track base = testing::makeTrack("a", "b");
    // Each entry changes one field of a fresh copy. A field added to Track needs an entry here, or
    // a comparison that forgets it would go unnoticed.
    const std::vector<std::function<void(Track&)>> changes = {
        [](Track& t) { t.id = QUuid::createUuid(); },
        [](Track& t) { t.bookmark = "x"; },
        [](Track& t) { t.fallbackPath = "/other"; },
        [](Track& t) { t.title = "c"; },
        [](Track& t) { t.artist = "d"; },
        [](Track& t) { t.duration = 1; },
        [](Track& t) { t.rating = 3; },
        [](Track& t) { t.color = TrackColor::blue; },
    };
    EXPECT_EQ(base, base);
    for (const auto& change : changes) {
        Track changed = base;
        change(changed);
        EXPECT_NE(changed, base);
    }
}

TEST(TrackColorTag, RawStringsAndOrder) {
    std::vector<std::string> raw;
    for (TrackColor color : TrackColor::allCases) raw.emplace_back(color.rawValue());
    // The order is compared too, so reordering allCases fails here even if the strings stay the
    // same.
    EXPECT_EQ(raw, (std::vector<std::string>{"none", "green", "blue", "orange", "yellow", "purple", "red",
                                             "gray"}));
    for (TrackColor color : TrackColor::allCases) EXPECT_EQ(TrackColor::fromRaw(color.rawValue()), color);
    EXPECT_EQ(TrackColor::fromRaw("Red"), std::nullopt);
}

TEST(TimeLabel, FormatsMinutesAndHours) {
    const double infinity = std::numeric_limits<double>::infinity();
    // Fractions are cut, not rounded: 59.9 stays 0:59. 3723.4 is 1 hour, 2 minutes and 3 seconds,
    // so 1:02:03. Negative and non-finite values give 0:00, and 1e30, beyond the range of a 64-bit
    // integer, gives the same label as 9.2e18.
    const std::vector<std::pair<double, std::string>> cases = {
        {0, "0:00"},
        {59.9, "0:59"},
        {60, "1:00"},
        {3599.99, "59:59"},
        {3600, "1:00:00"},
        {36000, "10:00:00"},
        {-0.5, "0:00"},
        {-5, "0:00"},
        {std::nan(""), "0:00"},
        {infinity, "0:00"},
        {-infinity, "0:00"},
        {3723.4, "1:02:03"},
        {1e30, timeLabel(9.2e18)},
    };
    for (const auto& [seconds, label] : cases) EXPECT_EQ(timeLabel(seconds), label) << seconds;
}

}  // namespace
}  // namespace quorvel
