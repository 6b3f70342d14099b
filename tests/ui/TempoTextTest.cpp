// The tempo as the tempo button shows it and as the tempo field reads it.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "ui/TempoText.hpp"

namespace quorvel {
namespace {

// 126.5 and -0.5 tell the rules apart: rounding halves to even would give 126 and 0, and adding
// 0.5 and taking the floor would turn -0.5 into 0. 127.49 shows that anything short of a half goes
// down.
TEST(TempoText, HalvesRoundAwayFromZeroNotToEven) {
    struct Case {
        double bpm;
        long long shown;
    };
    for (const Case c : {Case{127.5, 128}, Case{126.5, 127}, Case{125.5, 126}, Case{127.49, 127},
                         Case{40, 40}, Case{239.5, 240}, Case{-0.5, -1}}) {
        EXPECT_EQ(TempoText::rounded(c.bpm), c.shown) << c.bpm;
    }
}

// The second argument says whether a tempo is known and the third whether it is an estimate. The
// first flag wins: without a known tempo the number and the estimate mark are both dropped.
TEST(TempoText, TheLabelMarksAnEstimateAndSaysWhenNoTempoIsKnown) {
    EXPECT_EQ(TempoText::label(127.5, true, true), QStringLiteral("≈128 BPM"));
    EXPECT_EQ(TempoText::label(127.5, true, false), QStringLiteral("128 BPM"));
    EXPECT_EQ(TempoText::label(126.5, true, true), QStringLiteral("≈127 BPM"));
    EXPECT_EQ(TempoText::label(125.5, true, false), QStringLiteral("126 BPM"));
    EXPECT_EQ(TempoText::label(120, false, false), QStringLiteral("— BPM"));
    EXPECT_EQ(TempoText::label(120, false, true), QStringLiteral("— BPM")) << "an estimate needs a tempo";
}

TEST(TempoText, TheFieldReadsCommasAsPointsAndOnlyWholeNumbers) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"128,5", 128.5},
        {"128.5", 128.5},
        {"1e2", 100.0},
        {"1.5E1", 15.0},
        {"500", 500.0},
        {"-5", -5.0},
        {"+7", 7.0},
        {".5", 0.5},
        {"0", 0.0},
        // Not a number as a whole.
        {" 120", std::nullopt},
        {"120 ", std::nullopt},
        {"\t120", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"12a", std::nullopt},
        {"1,2,3", std::nullopt},
        {"BPM", std::nullopt},
        {"120 BPM", std::nullopt},
        {"--1", std::nullopt},
        // Not finite.
        {"inf", std::nullopt},
        {"-infinity", std::nullopt},
        {"nan", std::nullopt},
        {"1e400", std::nullopt},
    };
    for (const Case& c : cases) {
        // The optionals are compared as a whole, so "0" must give a value of 0.0, which is not
        // equal to nullopt. The comparison is exact, with no tolerance for the parsed numbers.
        const auto parsed = TempoText::parse(QString::fromUtf8(c.text));
        EXPECT_EQ(parsed, c.value) << "\"" << c.text << "\"";
    }
}

// A Russian user's locale writes numbers with a decimal comma. Made from the system's locale
// sources into a folder of the test's own, so the test runs without the locale installed.
bool useRussianNumbers(const std::string& folder) {
    if (std::setlocale(LC_NUMERIC, "ru_RU.UTF-8")) return true;
    const std::string command = "localedef -i ru_RU -f UTF-8 '" + folder + "/ru_RU.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    // glibc looks for locales in LOCPATH when setlocale() runs, so the variable is needed only
    // around that call.
    setenv("LOCPATH", folder.c_str(), 1);
    const bool switched = std::setlocale(LC_NUMERIC, "ru_RU.UTF-8") != nullptr;
    unsetenv("LOCPATH");
    return switched;
}

TEST(TempoText, TheFieldIgnoresTheUsersLocale) {
    // A null locale only asks for the current name. The returned text may be overwritten by the
    // next setlocale() call, hence the copy.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    QTemporaryDir folder;
    if (!useRussianNumbers(folder.path().toStdString())) GTEST_SKIP() << "no Russian locale can be made";
    // Proves the comma is really in force; otherwise the two parses below would pass without
    // testing anything about the locale.
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
    EXPECT_EQ(TempoText::parse(QStringLiteral("128.5")), 128.5);
    EXPECT_EQ(TempoText::parse(QStringLiteral("128,5")), 128.5);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
}  // namespace quorvel
