/*
 * Builds random libraries from fixed seeds, encodes them, and holds the text against a second
 * rendering made through the general JSON library. The same states then go through encoding in
 * pieces, plain decoding, decoding behind a byte order mark, and decoding of file content. Because
 * writing repairs invalid text, decoded states are compared with each other or encoded again,
 * while file paths are compared with the input directly. Each test seeds its own engine, so an
 * extra draw in the generator shifts the values that follow it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <random>

#include "library/LibraryCodec.hpp"
#include "library/RegularFile.hpp"
#include "library/StoredPath.hpp"
#include "platform/errors/Error.hpp"
#include "tests/library/TestSupport.hpp"

// The codec reads through a fast parser with a general one behind it, and writes its text directly.
// These tests hold both paths to the general JSON library's results.
namespace quorvel {
namespace {

using Json = nlohmann::json;

// The file's text as the general JSON library writes it: a document with sorted keys, printed with an
// indent of two.
std::string referenceText(const LibraryState& state) {
    // Widening a float directly would print digits nobody chose: 0.7F becomes 0.699999988079071.
    // Its own shortest text is "0.7", which parses to the double 0.7 and prints as 0.7 again. If
    // narrowing that double does not return the same float, the plain widening is used.
    auto shortest = [](float value) {
        char text[32];
        const auto end = std::to_chars(text, text + sizeof text, value).ptr;
        // from_chars leaves its target alone when it fails, so the starting value must already be
        // usable.
        double widened = value;
        std::from_chars(text, end, widened);
        return static_cast<float>(widened) == value ? widened : static_cast<double>(value);
    };
    Json root = Json::object();
    // An explicit array keeps an empty list printing as [] rather than null; the track lists below
    // start the same way.
    Json playlists = Json::array();
    for (const Playlist& playlist : state.playlists) {
        Json tracks = Json::array();
        for (const Track& track : playlist.tracks) {
            tracks.push_back({{"artist", track.artist},
                              {"bookmark", track.bookmark.toBase64().toStdString()},
                              {"color", std::string(track.color.rawValue())},
                              {"duration", track.duration},
                              {"fallbackPath", StoredPath::encode(track.fallbackPath)},
                              {"id", uuidText(track.id)},
                              {"rating", track.rating},
                              {"title", track.title}});
        }
        playlists.push_back({{"id", uuidText(playlist.id)}, {"name", playlist.name}, {"tracks", tracks}});
    }
    root["playlists"] = playlists;
    const Preferences& p = state.preferences;
    root["preferences"] = {{"appearance", p.appearance},
                           {"autoStop", p.autoStop},
                           {"countdownFontSize", p.countdownFontSize},
                           {"outputDeviceUID", p.outputDeviceUID},
                           {"pinned", p.pinned},
                           {"repeatMode", std::string(p.repeatMode.rawValue())},
                           {"shuffle", p.shuffle},
                           {"volume", shortest(p.volume)}};
    // A constant, whatever state.schemaVersion holds.
    root["schemaVersion"] = 1;
    if (state.selectedID) root["selectedID"] = uuidText(*state.selectedID);
    // Non-ASCII letters stay as UTF-8, and invalid bytes become the replacement character, where
    // the default handler would throw. The closing line feed is part of the expected text.
    return root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Texts with everything a writer must escape or repair: quotes, backslashes, control characters,
// DEL, non-Latin letters, emoji, and bytes that are not UTF-8.
std::string randomText(std::mt19937& random) {
    // The invalid pieces differ in kind: sequences cut short (\xc3, \xe2\x82), an encoded
    // surrogate (\xed\xa0\x80), a code point above U+10FFFF (\xf4\x90\x80\x80) and an overlong
    // slash (\xc0\xaf).
    static const std::vector<std::string> pieces = {
        "a",        "Ёлка", " ",      "\"", "\\",   "/",    "\n",       "\t",           "\x01",
        "\x1f",     "\x7f", "😀",      "é",  "\xff", "\xc3", "\xe2\x82", "\xed\xa0\x80", "\xf4\x90\x80\x80",
        "\xc0\xaf", "中文", "\u2028", "\0"};
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 6);
    std::string text;
    // The length is drawn once, before the loop; 0 gives an empty text.
    for (int i = length(random); i > 0; --i) text += pieces[piece(random)];
    return text;
}

LibraryState randomLibrary(std::mt19937& random, int songs) {
    LibraryState state;
    std::uniform_int_distribution<std::uint64_t> bits;
    std::uniform_int_distribution<int> bookmarkLength(0, 40);
    for (int p = 0; p < 3; ++p) {
        Playlist playlist = Playlist::make(randomText(random));
        for (int s = 0; s < songs; ++s) {
            // A file's path: absolute, any bytes but NUL, which no file name holds.
            std::string path = "/" + randomText(random);
            std::erase(path, '\0');
            Track track = testing::makeTrack(randomText(random), randomText(random), path);
            QByteArray bookmark;
            for (int b = bookmarkLength(random); b > 0; --b) bookmark.append(static_cast<char>(bits(random)));
            track.bookmark = bookmark;
            // A pattern with all eleven exponent bits set is an infinity or a NaN, which the
            // writer refuses. About one draw in 2048 is repeated for this.
            do {
                track.duration = std::bit_cast<double>(bits(random));
            } while (!std::isfinite(track.duration));
            track.rating = static_cast<std::int64_t>(bits(random));
            track.color = TrackColor::allCases[bits(random) % 8];
            playlist.tracks.push_back(track);
        }
        state.playlists.push_back(playlist);
    }
    // A collection without songs makes the writer produce an empty list inside a filled document.
    state.playlists.push_back(Playlist::make("empty"));
    state.selectedID = state.playlists[1].id;
    state.preferences.appearance = randomText(random);
    state.preferences.outputDeviceUID = randomText(random);
    // The remainder runs from 0 to 0x3F800000, the bit patterns of 0.0F to 1.0F, so reading has
    // nothing to clamp.
    state.preferences.volume = std::bit_cast<float>(static_cast<std::uint32_t>(bits(random) % 0x3F800001U));
    // Remainders 0 to 3799 give sizes from 10 to 47.99, inside the 10 to 48 that reading allows.
    state.preferences.countdownFontSize = 10 + static_cast<double>(bits(random) % 3800) / 100;
    return state;
}

TEST(LibraryCodecPaths, TheTextIsByteForByteWhatTheJsonLibraryWrites) {
    std::mt19937 random(1217);
    for (int round = 0; round < 30; ++round) {
        const LibraryState state = randomLibrary(random, 20);
        const std::string text = LibraryCodec::encode(state);
        ASSERT_EQ(text, referenceText(state)) << "round " << round;

        // In pieces, the same text.
        std::string pieces;
        int count = 0;
        // This overload hands its text to the callback; appending the pieces in call order must
        // rebuild the whole.
        LibraryCodec::encode(state.playlists, state.selectedID, state.preferences,
                             [&](std::string_view piece) {
                                 pieces.append(piece);
                                 ++count;
                             });
        ASSERT_EQ(pieces, text);

        // Every file's path reads back byte for byte, whatever its bytes.
        const LibraryState read = LibraryCodec::decode(text);
        for (std::size_t p = 0; p < state.playlists.size(); ++p)
            for (std::size_t t = 0; t < state.playlists[p].tracks.size(); ++t)
                ASSERT_EQ(read.playlists[p].tracks[t].fallbackPath,
                          state.playlists[p].tracks[t].fallbackPath);
    }
    LibraryState empty;
    EXPECT_EQ(LibraryCodec::encode(empty), referenceText(empty));
}

TEST(LibraryCodecPaths, ALargeLibraryIsHandedOverInPieces) {
    std::mt19937 random(7);
    LibraryState state;
    state.playlists.push_back(Playlist::make("big"));
    for (int s = 0; s < 20000; ++s)
        state.playlists[0].tracks.push_back(testing::makeTrack("song " + std::to_string(s)));
    std::string pieces;
    int count = 0;
    LibraryCodec::encode(state.playlists, state.selectedID, state.preferences, [&](std::string_view piece) {
        pieces.append(piece);
        ++count;
    });
    // More than two calls show that the text is not gathered first and handed over at once.
    EXPECT_GT(count, 2);
    EXPECT_EQ(pieces, LibraryCodec::encode(state));
    // A number that JSON cannot carry stops the text part way with the same failure.
    state.playlists[0].tracks.back().duration = std::nan("");
    // Only the last of 20000 songs is bad, so the writer has a long run of valid songs behind it
    // when it fails.
    EXPECT_THROW(
        LibraryCodec::encode(state.playlists, state.selectedID, state.preferences, [](std::string_view) {}),
        PlatformError);
}

TEST(LibraryCodecPaths, BothReadersAgree) {
    std::mt19937 random(99);
    const LibraryState state = randomLibrary(random, 30);
    const std::string text = LibraryCodec::encode(state);
    const LibraryState fast = LibraryCodec::decode(text);
    // A byte order mark sends the text to the general reader.
    const LibraryState general = LibraryCodec::decode("\xEF\xBB\xBF" + text);
    // Checked with ASSERT because the loop indexes both lists by the size of one.
    ASSERT_EQ(fast.playlists.size(), general.playlists.size());
    for (std::size_t p = 0; p < fast.playlists.size(); ++p) {
        EXPECT_EQ(fast.playlists[p].name, general.playlists[p].name);
        EXPECT_EQ(fast.playlists[p].tracks, general.playlists[p].tracks);
    }
    EXPECT_EQ(fast.preferences, general.preferences);
    EXPECT_EQ(fast.selectedID, general.selectedID);
    EXPECT_EQ(LibraryCodec::encode(fast), LibraryCodec::encode(general));

    // A key given twice counts with its last value on both paths; so does an integer beyond 64 bits
    // where any number is allowed, which only the general reader takes.
    Json json = Json::parse(LibraryCodec::encode(state));
    std::string twice = json.dump();
    const std::string name = "\"name\":";
    // Keys are sorted, so the first "name" belongs to the first collection. The added pair goes in
    // front of it, which leaves the real name as the last value.
    twice.insert(twice.find(name), name + "\"first\",");
    for (const std::string& variant : {twice, "\xEF\xBB\xBF" + twice}) {
        EXPECT_EQ(LibraryCodec::decode(variant).playlists[0].name, fast.playlists[0].name);
    }
    json["playlists"][0]["tracks"][0]["duration"] = 1;
    std::string huge = json.dump();
    // The 12 replaced characters are exactly "duration":1, and the first match is the song set
    // above. The new number is 2^64, one more than an unsigned 64-bit integer holds, yet exact as
    // a double.
    huge.replace(huge.find("\"duration\":1"), 12, "\"duration\":18446744073709551616");
    EXPECT_EQ(LibraryCodec::decode(huge).playlists[0].tracks[0].duration, 18446744073709551616.0);
}

TEST(LibraryCodecPaths, AFileReadWithRoomAfterItDecodesInPlace) {
    std::mt19937 random(5);
    const LibraryState state = randomLibrary(random, 10);
    QTemporaryDir folder;
    const std::filesystem::path file = std::filesystem::path(folder.path().toStdString()) / "library.json";
    const std::string encoded = LibraryCodec::encode(state);
    // A content that ends right before a page boundary: the parser's read-ahead must stay inside.
    for (const std::size_t size : {encoded.size(), std::size_t{4096} * 3}) {
        SCOPED_TRACE(size);
        std::string bytes = encoded;
        // Trailing spaces are valid JSON whitespace, so padding does not change the document. The
        // max keeps a text longer than 12288 bytes from being cut.
        bytes.resize(std::max(size, encoded.size()), ' ');
        testing::writeFile(file, bytes);
        RegularFile::Content content;
        ASSERT_EQ(RegularFile::read(file, content), 0);
        // Compared before decoding, because decodeFileContent is given this same buffer.
        EXPECT_EQ(content.view(), bytes);
        EXPECT_EQ(LibraryCodec::encode(LibraryCodec::decodeFileContent(content)), encoded);
    }
    // Reading a truncated document succeeds, since bytes are only loaded there; the failure must
    // come from decoding.
    testing::writeFile(file, "{\"playlists\": [");
    RegularFile::Content broken;
    ASSERT_EQ(RegularFile::read(file, broken), 0);
    EXPECT_THROW(LibraryCodec::decodeFileContent(broken), PlatformError);
}

}  // namespace
}  // namespace quorvel
