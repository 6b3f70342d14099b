#include <gtest/gtest.h>

#include <QString>
#include <random>

#include "library/SearchText.hpp"
#include "library/TrackRows.hpp"
#include "library/TrackSearchIndex.hpp"
#include "tests/library/TestSupport.hpp"

namespace quorvel {
namespace {

// What the search promises: title + " " + artist contains the search text, ignoring case per
// character, both in composed form. Written with the platform's own comparison.
bool referenceMatch(const Track& track, const std::string& search) {
    const QString text =
        QString::fromStdString(track.title) + QLatin1Char(' ') + QString::fromStdString(track.artist);
    return text.normalized(QString::NormalizationForm_C)
        .contains(QString::fromStdString(search).normalized(QString::NormalizationForm_C),
                  Qt::CaseInsensitive);
}

std::string utf8(char32_t c) { return QString::fromUcs4(&c, 1).toStdString(); }

TEST(SearchText, EveryCharacterFoldsLikeThePlatformsCaseInsensitiveComparison) {
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const std::string folded = SearchText::folded(utf8(c));
        // The folded form matches the character itself, and folding it again changes nothing.
        const QString composed = QString::fromStdString(utf8(c)).normalized(QString::NormalizationForm_C);
        ASSERT_EQ(QString::compare(composed, QString::fromStdString(folded), Qt::CaseInsensitive), 0)
            << std::hex << static_cast<std::uint32_t>(c);
        ASSERT_EQ(SearchText::folded(folded), folded) << std::hex << static_cast<std::uint32_t>(c);
    }
}

TEST(SearchText, TheIndexFindsWhatThePlatformsComparisonFinds) {
    // Pieces that test case, composition and the fast and slow paths: Latin and Cyrillic in both
    // cases, letters spelt with combining marks, Greek final sigma, ß and ẞ, the Kelvin and Ångström
    // signs, Turkish dotted and dotless i, the micro sign, emoji, CJK, bytes that are not UTF-8, and
    // letters whose folded form is longer (Ⱥ) or shorter (ſ) in UTF-8.
    const std::vector<std::string> pieces = {
        "a",       "A", "z",       "Z", " ",  "-",  "ё",  "Ё",  "е\u0308", "Е\u0308", "й", "Й",  "и\u0306",
        "Ж",       "ж", "ẞ",       "ß", "ss", "SS", "Σ",  "σ",  "ς",       "\u212A",  "k", "K",  "\u212B",
        "å",       "Å", "a\u030A", "İ", "ı",  "i",  "I",  "µ",  "μ",       "Μ",       "😀", "中", "é",
        "e\u0301", "É", "\u0301",  "ǅ", "ǆ",  "Ǆ",  "ﬀ",  "ff", "\xff",    "\xc3",    "Я", "я",  "Ω",
        "\u2126",  "ω", "ѐ",       "Ѐ", "ӂ",  "Ӂ",  "Ԯ", "ԯ", "Ⱥ",       "ⱥ",       "ſ", "s"};
    std::mt19937 random(20261217);
    auto text = [&](int length) {
        std::string result;
        std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
        for (int i = 0; i < length; ++i) result += pieces[piece(random)];
        return result;
    };
    std::vector<Track> tracks;
    for (int i = 0; i < 400; ++i) tracks.push_back(testing::makeTrack(text(6), text(3)));
    const TrackSearchIndex index(tracks);
    int found = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::string search = text(1 + round % 3);
        const std::vector<std::size_t> positions = index.find(SearchText::folded(search));
        std::vector<std::size_t> expected;
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            if (referenceMatch(tracks[i], search)) expected.push_back(i);
        }
        ASSERT_EQ(positions, expected) << "search \"" << search << "\"";
        found += static_cast<int>(expected.size());
    }
    EXPECT_GT(found, 3000);  // the pieces are few, so many searches find songs
}

TEST(TrackRows, ReadsSongsInPlaceAndStopsAUseAfterAChange) {
    std::vector<Track> tracks = {testing::makeTrack("a"), testing::makeTrack("b"), testing::makeTrack("c")};
    std::uint64_t version = 7;
    const TrackRows all(tracks, version);
    EXPECT_EQ(all.size(), 3U);
    EXPECT_EQ(all.back().title, "c");
    const TrackRows some(tracks, {0, 2}, version);
    std::vector<std::string> titles;
    for (const Track& track : some) titles.push_back(track.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(some.copies(), (std::vector<Track>{tracks[0], tracks[2]}));
    EXPECT_TRUE(TrackRows().empty());
    ++version;
    EXPECT_DEATH((void)some[0], "used after the collections changed");
}

}  // namespace
}  // namespace quorvel
