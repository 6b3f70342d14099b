/*
 * Pins down the library file format: which values are read, which are clamped or defaulted, which
 * make the whole file fail, and the exact text written. Most reading tests start from one valid
 * document, change a single thing in it, and pass its text to the decoder, so a failure points at
 * that change. Round trips go the other way, from a state through text and back, and compare exact
 * values or bits. Failures in both directions must surface as PlatformError.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>

#include "library/LibraryCodec.hpp"
#include "platform/errors/Error.hpp"
#include "tests/library/TestSupport.hpp"

namespace quorvel {
namespace {

using Json = nlohmann::json;

// Written in upper case, the form the encoder produces, so they can be compared with written text
// as they stand. Decoding accepts lower case too.
const char* const songA = "0F8FAD5B-D9CB-469F-A165-70867728950E";
const char* const songB = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";
const char* const collectionA = "16FD2706-8BAF-433B-82EB-8C7FADA847DA";
const char* const collectionB = "886313E1-3B8A-5372-9B90-0C9AEE199E5D";

// A valid file with every key present; the failure cases change one thing in it.
Json validLibrary() {
    // The raw string is broken wherever an id is spliced in, and the leading std::string makes the
    // + operators join text rather than pointers. The second song leaves out "rating" and "color"
    // on purpose, since those two keys are optional. Other tests rely on this shape: two
    // collections, the first with two songs and the second empty.
    return Json::parse(std::string(R"({
      "playlists": [
        {"id": ")") + collectionA +
                       R"(", "name": "Вечер", "tracks": [
          {"artist": "Кино", "bookmark": "AAEC/w==", "color": "red", "duration": 215.25,
           "fallbackPath": "/music/Группа крови.mp3", "id": ")" +
                       songA + R"(", "rating": 5, "title": "Группа крови"},
          {"artist": "", "bookmark": "", "duration": 61, "fallbackPath": "/music/b.flac",
           "id": ")" + songB +
                       R"(", "title": "b"}
        ]},
        {"id": ")" + collectionB +
                       R"(", "name": "Пусто", "tracks": []}
      ],
      "preferences": {"appearance": "dark", "autoStop": true, "countdownFontSize": 30.5,
                      "outputDeviceUID": "alsa_output.usb", "pinned": true, "repeatMode": "all",
                      "shuffle": true, "volume": 0.25},
      "schemaVersion": 1,
      "selectedID": ")" +
                       collectionB + R"("
    })");
}

// Goes through text, so a changed document takes the same route as a real file's content.
LibraryState decodeJson(const Json& json) { return LibraryCodec::decode(json.dump()); }

TEST(LibraryCodec, ReadsEveryFieldOfAValidFile) {
    const LibraryState state = decodeJson(validLibrary());
    EXPECT_EQ(state.schemaVersion, 1);
    // The size checks use ASSERT because the lines after them index into the lists.
    ASSERT_EQ(state.playlists.size(), 2U);
    EXPECT_EQ(state.selectedID, QUuid::fromString(QString(collectionB)));
    const Playlist& first = state.playlists[0];
    EXPECT_EQ(first.id, QUuid::fromString(QString(collectionA)));
    EXPECT_EQ(first.name, "Вечер");
    ASSERT_EQ(first.tracks.size(), 2U);
    const Track& track = first.tracks[0];
    EXPECT_EQ(track.id, QUuid::fromString(QString(songA)));
    // The length is given because the first byte is zero and would otherwise end the literal. In
    // the Base64 text, AAEC holds 00 01 02 and /w== holds the single byte FF.
    EXPECT_EQ(track.bookmark, QByteArray("\x00\x01\x02\xff", 4));
    EXPECT_EQ(track.fallbackPath, "/music/Группа крови.mp3");
    EXPECT_EQ(track.title, "Группа крови");
    EXPECT_EQ(track.artist, "Кино");
    // 215.25 has an exact binary form, so plain equality is enough here.
    EXPECT_EQ(track.duration, 215.25);
    EXPECT_EQ(track.rating, 5);
    EXPECT_EQ(track.color, TrackColor::red);
    // A song without "rating" and "color" reads with 0 and none.
    EXPECT_EQ(first.tracks[1].rating, 0);
    EXPECT_EQ(first.tracks[1].color, TrackColor::none);
    EXPECT_TRUE(first.tracks[1].bookmark.isEmpty());

    const Preferences& preferences = state.preferences;
    EXPECT_EQ(preferences.appearance, "dark");
    EXPECT_TRUE(preferences.autoStop);
    EXPECT_EQ(preferences.countdownFontSize, 30.5);
    EXPECT_EQ(preferences.outputDeviceUID, "alsa_output.usb");
    EXPECT_TRUE(preferences.pinned);
    EXPECT_EQ(preferences.repeatMode, RepeatMode::all);
    EXPECT_TRUE(preferences.shuffle);
    EXPECT_EQ(preferences.volume, 0.25F);
}

// Uses values that a careless writer or reader would alter: quotes and a line feed in text, zero
// bytes in a bookmark, the lowest 64-bit rating, an unnamed collection and an unknown appearance.
// Encoding the decoded state again must give the same bytes, so reading and saving an unchanged
// library leaves its text as it was.
TEST(LibraryCodec, RoundTripKeepsEveryValueAndTheBytesAreStable) {
    LibraryState state;
    Playlist playlist = Playlist::make("Ёлка и песни");
    Track track = testing::makeTrack("Песня «Ёлка»", "Артист \"в кавычках\"\n");
    // Eleven bytes: three leading ones, a space, the six letters and a final 01. Without the count
    // the leading zero would make this empty.
    track.bookmark = QByteArray("\x00\xff\x10 binary\x01", 11);
    track.duration = 0.1 + 0.2;  // needs all 17 digits to come back exactly
    // -9223372036854775808 has no positive counterpart in 64 bits, so a reader that parses the
    // digits first and negates afterwards could overflow.
    track.rating = std::numeric_limits<std::int64_t>::min();
    track.color = TrackColor::gray;
    playlist.tracks.push_back(track);
    playlist.tracks.push_back(testing::makeTrack("second"));
    state.playlists = {playlist, Playlist::make("")};
    state.selectedID = playlist.id;
    state.preferences.volume = 0.7F;
    state.preferences.appearance = "something else";
    state.preferences.repeatMode = RepeatMode::one;
    // Just under the upper limit of 48, so reading must return it without clamping.
    state.preferences.countdownFontSize = 47.999;

    const std::string bytes = LibraryCodec::encode(state);
    const LibraryState read = LibraryCodec::decode(bytes);
    ASSERT_EQ(read.playlists.size(), 2U);
    EXPECT_EQ(read.playlists[0].id, playlist.id);
    EXPECT_EQ(read.playlists[0].name, playlist.name);
    // Compares whole songs, and in order, so the list order is part of what must survive.
    EXPECT_EQ(read.playlists[0].tracks, playlist.tracks);
    EXPECT_TRUE(read.playlists[1].tracks.empty());
    EXPECT_EQ(read.selectedID, state.selectedID);
    EXPECT_EQ(read.preferences, state.preferences);
    EXPECT_EQ(LibraryCodec::encode(read), bytes);
}

// Fixes the layout byte by byte, so any change in indent, key order or number format shows up
// here. The ids go in as lower case and must come out as upper case.
TEST(LibraryCodec, WritesSortedKeysUpperCaseIdsAndBase64) {
    LibraryState state;
    Playlist playlist{*parseUuid("16fd2706-8baf-433b-82eb-8c7fada847da"), "A", {}};
    // Colour and rating are left at their defaults, which must still be written, as "none" and 0.
    Track track;
    track.id = *parseUuid("0f8fad5b-d9cb-469f-a165-70867728950e");
    track.bookmark = QByteArray("\x00\x01\x02\xff", 4);
    track.fallbackPath = "/m/a.mp3";
    track.title = "a";
    track.artist = "x";
    track.duration = 2.5;
    playlist.tracks.push_back(track);
    state.playlists.push_back(playlist);

    // Two number forms matter here. The volume is a 32-bit 0.7F and must appear as 0.7, not as its
    // widened digits, and the whole font size 22 keeps its point as 22.0. The text ends with a
    // line feed after the closing brace.
    const std::string expected = R"({
  "playlists": [
    {
      "id": "16FD2706-8BAF-433B-82EB-8C7FADA847DA",
      "name": "A",
      "tracks": [
        {
          "artist": "x",
          "bookmark": "AAEC/w==",
          "color": "none",
          "duration": 2.5,
          "fallbackPath": "/m/a.mp3",
          "id": "0F8FAD5B-D9CB-469F-A165-70867728950E",
          "rating": 0,
          "title": "a"
        }
      ]
    }
  ],
  "preferences": {
    "appearance": "system",
    "autoStop": false,
    "countdownFontSize": 22.0,
    "outputDeviceUID": "",
    "pinned": false,
    "repeatMode": "off",
    "shuffle": false,
    "volume": 0.7
  },
  "schemaVersion": 1
}
)";
    // No selection: no "selectedID" key at all.
    EXPECT_EQ(LibraryCodec::encode(state), expected);

    state.schemaVersion = 7;  // the written version is always 1
    state.selectedID = playlist.id;
    // Parsed rather than compared as text, since only two keys matter now that the layout has been
    // checked.
    const Json written = Json::parse(LibraryCodec::encode(state));
    EXPECT_EQ(written["schemaVersion"], 1);
    EXPECT_EQ(written["selectedID"], "16FD2706-8BAF-433B-82EB-8C7FADA847DA");
}

TEST(LibraryCodec, NumbersReadBackToTheSameBits) {
    // Volumes: the shortest decimal of a 32-bit value, read back through a 64-bit number. The first
    // value is one where that double rounding goes astray unless the writer takes care.
    std::vector<float> volumes = {0x1.5c87fap-84F,
                                  0.7F,
                                  0.1F,
                                  1.0F,
                                  0.0F,
                                  1e-45F,
                                  std::nextafter(1.0F, 0.0F),
                                  std::numeric_limits<float>::min()};
    std::mt19937 random(20261217);
    // For floats that are not negative, the order of bit patterns is the order of values, so this
    // range covers everything from 0.0F to 1.0F, tiny subnormals included. Values outside it would
    // be clamped on reading and could not come back unchanged.
    std::uniform_int_distribution<std::uint32_t> floatBits(0, 0x3F800000U);  // [0, 1]
    for (int i = 0; i < 20000; ++i) volumes.push_back(std::bit_cast<float>(floatBits(random)));
    // Durations and font sizes: any finite 64-bit value.
    std::vector<double> durations = {0.1 + 0.2, 5e-324, std::numeric_limits<double>::max(), 1e21, 215.25};
    std::uniform_int_distribution<std::uint64_t> doubleBits;
    // Patterns for infinities and NaNs are dropped because the writer refuses them. The count
    // includes the five fixed values, so the list ends at exactly 20000.
    while (durations.size() < 20000) {
        const double value = std::bit_cast<double>(doubleBits(random));
        if (std::isfinite(value)) durations.push_back(value);
    }

    LibraryState state;
    state.playlists.push_back(Playlist::make("A"));
    for (const double duration : durations) {
        Track track = testing::makeTrack("t");
        track.duration = duration;
        state.playlists[0].tracks.push_back(track);
    }
    for (const float volume : volumes) {
        state.preferences.volume = volume;
        // Maps volumes 0 to 1 onto sizes 10 to 48, the range that reading leaves alone. A volume
        // of 0.5 would give 29.
        state.preferences.countdownFontSize = 10 + 38 * static_cast<double>(volume);
        // Only one set of songs needs the slow check; the preferences change every round.
        if (volume != volumes.front()) state.playlists[0].tracks.resize(1);
        const LibraryState read = LibraryCodec::decode(LibraryCodec::encode(state));
        // Comparing bits is stricter than comparing values: it would tell 0.0 from -0.0, and a
        // mismatch in the last digit cannot hide.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(read.preferences.volume), std::bit_cast<std::uint32_t>(volume))
            << std::hexfloat << volume;
        ASSERT_EQ(read.preferences.countdownFontSize, state.preferences.countdownFontSize);
        // Covers all 20000 durations in the first round and a single one in the rounds after it.
        for (std::size_t t = 0; t < state.playlists[0].tracks.size(); ++t)
            ASSERT_EQ(std::bit_cast<std::uint64_t>(read.playlists[0].tracks[t].duration),
                      std::bit_cast<std::uint64_t>(state.playlists[0].tracks[t].duration))
                << std::hexfloat << state.playlists[0].tracks[t].duration;
    }
}

// One row of the table below: the change is applied to a fresh valid document, and the check runs
// on the state decoded from it. The name appears in the failure message.
struct ReadingCase {
    const char* name;
    std::function<void(Json&)> change;
    std::function<void(const LibraryState&)> check;
};

TEST(LibraryCodec, ReadingRulesForOptionalKeysAndClamps) {
    // The return types of both helpers are spelled out so that they yield references into the
    // state rather than copies. The table's functions capture the helpers by reference, so both
    // must stay in scope while the cases run.
    auto preferences = [](const LibraryState& s) -> const Preferences& { return s.preferences; };
    auto firstTrack = [](const LibraryState& s) -> const Track& { return s.playlists[0].tracks[0]; };
    const std::vector<ReadingCase> cases = {
        {"empty preferences read as defaults", [](Json& j) { j["preferences"] = Json::object(); },
         [&](const LibraryState& s) { EXPECT_EQ(preferences(s), Preferences{}); }},
        {"null preference values read as defaults",
         [](Json& j) {
             // The binding refers to the stored values, so all eight become null while their keys
             // stay. A null must then read like a missing key.
             for (auto& [key, value] : j["preferences"].items()) value = nullptr;
         },
         [&](const LibraryState& s) { EXPECT_EQ(preferences(s), Preferences{}); }},
        {"font size 5 reads as 10", [](Json& j) { j["preferences"]["countdownFontSize"] = 5; },
         [&](const LibraryState& s) { EXPECT_EQ(preferences(s).countdownFontSize, 10); }},
        {"font size 100 reads as 48", [](Json& j) { j["preferences"]["countdownFontSize"] = 100; },
         [&](const LibraryState& s) { EXPECT_EQ(preferences(s).countdownFontSize, 48); }},
        {"volume -1 reads as 0", [](Json& j) { j["preferences"]["volume"] = -1; },
         [&](const LibraryState& s) { EXPECT_EQ(preferences(s).volume, 0.0F); }},
        {"volume 2 reads as 1", [](Json& j) { j["preferences"]["volume"] = 2; },
         [&](const LibraryState& s) { EXPECT_EQ(preferences(s).volume, 1.0F); }},
        {"color in another letter case reads as none",
         [](Json& j) { j["playlists"][0]["tracks"][0]["color"] = "Red"; },
         [&](const LibraryState& s) { EXPECT_EQ(firstTrack(s).color, TrackColor::none); }},
        {"unknown color reads as none", [](Json& j) { j["playlists"][0]["tracks"][0]["color"] = "magenta"; },
         [&](const LibraryState& s) { EXPECT_EQ(firstTrack(s).color, TrackColor::none); }},
        {"null color and rating read as none and 0",
         [](Json& j) {
             // Null is accepted for these two because they are optional; a null title fails the
             // whole file.
             j["playlists"][0]["tracks"][0]["color"] = nullptr;
             j["playlists"][0]["tracks"][0]["rating"] = nullptr;
         },
         [&](const LibraryState& s) {
             EXPECT_EQ(firstTrack(s).color, TrackColor::none);
             EXPECT_EQ(firstTrack(s).rating, 0);
         }},
        {"an integer written with a point is an integer",
         [](Json& j) { j["playlists"][0]["tracks"][0]["rating"] = 3.0; },
         [&](const LibraryState& s) { EXPECT_EQ(firstTrack(s).rating, 3); }},
        {"no selectedID means none", [](Json& j) { j.erase("selectedID"); },
         [](const LibraryState& s) { EXPECT_FALSE(s.selectedID); }},
        {"null selectedID means none", [](Json& j) { j["selectedID"] = nullptr; },
         [](const LibraryState& s) { EXPECT_FALSE(s.selectedID); }},
        {"lower-case UUIDs are read",
         [](Json& j) { j["selectedID"] = QString(collectionA).toLower().toStdString(); },
         [](const LibraryState& s) { EXPECT_EQ(s.selectedID, QUuid::fromString(QString(collectionA))); }},
        {"unknown keys are ignored",
         [](Json& j) {
             // One unknown key is added at each level: the root, the preferences, a song and a
             // collection. Their values differ in type, because an ignored key must not be judged
             // by what it holds.
             j["extra"] = {1, 2};
             j["preferences"]["future"] = "x";
             j["playlists"][0]["tracks"][0]["lyrics"] = nullptr;
             j["playlists"][0]["colour"] = 3;
         },
         [](const LibraryState& s) { EXPECT_EQ(s.playlists.size(), 2U); }},
        {"the same song id in two collections is valid",
         [](Json& j) { j["playlists"][1]["tracks"].push_back(j["playlists"][0]["tracks"][0]); },
         [](const LibraryState& s) { EXPECT_EQ(s.playlists[1].tracks[0].id, s.playlists[0].tracks[0].id); }},
        {"another schema version still decodes (the model checks it)",
         [](Json& j) { j["schemaVersion"] = 2; },
         [](const LibraryState& s) { EXPECT_EQ(s.schemaVersion, 2); }},
    };
    for (const ReadingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so changes never pile up.
        Json json = validLibrary();
        c.change(json);
        // Declared outside the macro because the check below still needs it.
        LibraryState state;
        // A throw ends the test here, since the check would otherwise run on an empty state and
        // index a list that has no entries.
        ASSERT_NO_THROW(state = decodeJson(json));
        c.check(state);
    }
}

// Decoding keeps only what the state has fields for, so unknown keys disappear on the next save,
// and known keys that were missing come back with their defaults.
TEST(LibraryCodec, AWriteAfterReadingHasEveryKnownKeyAndNoUnknownOne) {
    Json json = validLibrary();
    json["extra"] = true;
    json["playlists"][0]["tracks"][1]["lyrics"] = "la la";
    // The key removed here is one of the eight counted at the end, so it has to be written again.
    json["preferences"].erase("volume");
    const Json written = Json::parse(LibraryCodec::encode(decodeJson(json)));
    // This is the song that has neither "rating" nor "color" in the valid document.
    const Json& second = written["playlists"][0]["tracks"][1];
    EXPECT_EQ(second["rating"], 0);
    EXPECT_EQ(second["color"], "none");
    EXPECT_FALSE(second.contains("lyrics"));
    EXPECT_FALSE(written.contains("extra"));
    EXPECT_EQ(written["preferences"].size(), 8U);
}

// Needs no check function, since a failed decode leaves no state to look at.
struct FailureCase {
    const char* name;
    std::function<void(Json&)> change;
};

// There is no partial result: one bad value in one song rejects everything. Only the optional keys
// get leniency, and only for null, absence or an unknown colour name; a wrong type still fails.
TEST(LibraryCodec, AnyWrongValueFailsTheWholeFile) {
    // Returns a reference, so the cases change the document itself and not a copy of the song.
    auto track = [](Json& j) -> Json& { return j["playlists"][0]["tracks"][0]; };
    // Several rows sit right beside a valid form. The rating 18446744073709551615 fits an unsigned
    // 64-bit integer but exceeds the signed maximum of 9223372036854775807. "AAEC/w" is the valid
    // bookmark without its two padding signs, and "AA==AAAA" has its padding before the end. A
    // repeat mode must match exactly, whereas a colour in the wrong letter case merely reads as
    // none.
    const std::vector<FailureCase> cases = {
        {"root is an array", [](Json& j) { j = Json::array({j}); }},
        {"no preferences", [](Json& j) { j.erase("preferences"); }},
        {"null preferences", [](Json& j) { j["preferences"] = nullptr; }},
        {"preferences is an array", [](Json& j) { j["preferences"] = Json::array(); }},
        {"no playlists", [](Json& j) { j.erase("playlists"); }},
        {"playlists is an object", [](Json& j) { j["playlists"] = Json::object(); }},
        {"no schemaVersion", [](Json& j) { j.erase("schemaVersion"); }},
        {"schemaVersion is text", [](Json& j) { j["schemaVersion"] = "1"; }},
        {"schemaVersion is not an integer", [](Json& j) { j["schemaVersion"] = 1.5; }},
        {"selectedID is a number", [](Json& j) { j["selectedID"] = 5; }},
        {"selectedID is no UUID", [](Json& j) { j["selectedID"] = "not-a-uuid"; }},
        {"collection without name", [](Json& j) { j["playlists"][0].erase("name"); }},
        {"collection tracks null", [](Json& j) { j["playlists"][0]["tracks"] = nullptr; }},
        {"collection id with braces",
         [](Json& j) { j["playlists"][0]["id"] = std::string("{") + collectionA + "}"; }},
        {"song without title", [&](Json& j) { track(j).erase("title"); }},
        {"song title null", [&](Json& j) { track(j)["title"] = nullptr; }},
        {"song title is a number", [&](Json& j) { track(j)["title"] = 3; }},
        {"song artist missing", [&](Json& j) { track(j).erase("artist"); }},
        {"song duration is text", [&](Json& j) { track(j)["duration"] = "215"; }},
        {"song fallbackPath is false", [&](Json& j) { track(j)["fallbackPath"] = false; }},
        {"song rating is fractional", [&](Json& j) { track(j)["rating"] = 1.5; }},
        {"song rating is text", [&](Json& j) { track(j)["rating"] = "5"; }},
        {"song rating beyond 64 bits", [&](Json& j) { track(j)["rating"] = 18446744073709551615ULL; }},
        {"song color is a number", [&](Json& j) { track(j)["color"] = 6; }},
        {"song id is short", [&](Json& j) { track(j)["id"] = "0F8FAD5B-D9CB-469F-A165"; }},
        {"bookmark is not Base64", [&](Json& j) { track(j)["bookmark"] = "ab$d"; }},
        {"bookmark lacks padding", [&](Json& j) { track(j)["bookmark"] = "AAEC/w"; }},
        {"bookmark has a line break", [&](Json& j) { track(j)["bookmark"] = "AAEC\n/w=="; }},
        {"bookmark is an array", [&](Json& j) { track(j)["bookmark"] = Json::array(); }},
        {"bookmark has padding inside", [&](Json& j) { track(j)["bookmark"] = "AA==AAAA"; }},
        {"a song is a string", [](Json& j) { j["playlists"][0]["tracks"][0] = "song"; }},
        {"a collection is null", [](Json& j) { j["playlists"][1] = nullptr; }},
        {"repeatMode in upper case", [](Json& j) { j["preferences"]["repeatMode"] = "ALL"; }},
        {"repeatMode unknown", [](Json& j) { j["preferences"]["repeatMode"] = "shuffle"; }},
        {"autoStop is text", [](Json& j) { j["preferences"]["autoStop"] = "yes"; }},
        {"pinned is a number", [](Json& j) { j["preferences"]["pinned"] = 1; }},
        {"volume is text", [](Json& j) { j["preferences"]["volume"] = "loud"; }},
        {"appearance is a number", [](Json& j) { j["preferences"]["appearance"] = 2; }},
        {"outputDeviceUID is an object",
         [](Json& j) { j["preferences"]["outputDeviceUID"] = Json::object(); }},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        Json json = validLibrary();
        c.change(json);
        // EXPECT lets the remaining cases run after one fails, so a single run shows every rule
        // that broke.
        EXPECT_THROW(decodeJson(json), PlatformError);
    }
    // These never form a usable document: nothing at all, plain words, lists cut short, text after
    // the closing brace, and bytes that are not UTF-8. The exponent in 1e400 lies beyond the
    // largest double, about 1.8e308. A parser's own exception type would not satisfy the check; it
    // has to arrive as PlatformError.
    for (const char* text : {"", "not json", "{\"playlists\": [", "[1, 2", "{\"a\":1} trailing", "\xff\xfe",
                             "{\"schemaVersion\": 1e400}"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(LibraryCodec::decode(text), PlatformError);
    }
}

// JSON has no notation for NaN or infinity, so the encoder must refuse them rather than write a
// file that could not be read back. The cases cover a song's duration and both floating-point
// preferences.
TEST(LibraryCodec, WritingANumberThatIsNotFiniteFails) {
    const std::vector<std::pair<const char*, std::function<void(LibraryState&)>>> cases = {
        {"NaN duration", [](LibraryState& s) { s.playlists[0].tracks[0].duration = std::nan(""); }},
        {"infinite duration",
         [](LibraryState& s) {
             s.playlists[0].tracks[0].duration = std::numeric_limits<double>::infinity();
         }},
        {"NaN volume", [](LibraryState& s) { s.preferences.volume = std::nanf(""); }},
        {"infinite font size",
         [](LibraryState& s) { s.preferences.countdownFontSize = -std::numeric_limits<double>::infinity(); }},
    };
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        LibraryState state;
        state.playlists.push_back(Playlist::make("A"));
        // The changes index the first song of the first collection, so both must exist before one
        // is applied.
        state.playlists[0].tracks.push_back(testing::makeTrack("a"));
        change(state);
        EXPECT_THROW(LibraryCodec::encode(state), PlatformError);
    }
}

// The message must carry the path to the bad value, so that one wrong field can be found in a
// large file. Positions count from 0: the second song of the first collection is
// playlists[0].tracks[1].
TEST(LibraryCodec, DecodeErrorsSayWhereTheFileIsWrong) {
    Json json = validLibrary();
    json["playlists"][0]["tracks"][1]["title"] = 3;
    // Caught by hand because the message is needed, not just the exception's type.
    try {
        decodeJson(json);
        // Reached only if decoding accepts the number as a title.
        FAIL() << "decoding should fail";
    } catch (const PlatformError& error) {
        // Looks for the path anywhere in the message, leaving the wording around it free to
        // change.
        EXPECT_NE(std::string(error.what()).find("playlists[0].tracks[1].title"), std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace quorvel
