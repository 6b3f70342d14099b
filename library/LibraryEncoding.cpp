// The writing half of LibraryCodec: the file's text is written directly, byte for byte as a JSON
// library's pretty printer with sorted keys writes it (two spaces per level, ": " after a key, "[]"
// and "{}" when empty), without building a document first.
#include <simdjson.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "library/LibraryCodec.hpp"
#include "library/StoredPath.hpp"
#include "platform/errors/Error.hpp"

namespace quorvel::LibraryCodec {

namespace {

// The platform's code for a value that cannot be written.
constexpr const char* errorDomain = "NSCocoaErrorDomain";
constexpr std::int64_t writeInvalidCode = 4866;

[[noreturn]] void failWriting(const std::string& where) {
    throw PlatformError(
        errorDomain, writeInvalidCode,
        "Данные не удалось записать, так как они имеют неверный формат (" + where + ": число не конечно).");
}

// The file stores a 32-bit value by its shortest decimal text, so 0.7F is written as 0.7. The reader
// takes that text as a 64-bit number and then narrows it; for the odd value where this double
// rounding lands on a neighbour (0x1.5c87fap-84 is one), the float's exact 64-bit value is written.
double shortestDecimal(float value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    double widened = value;
    std::from_chars(text, result.ptr, widened);
    if (static_cast<float>(widened) != value) return static_cast<double>(value);
    return widened;
}

class Writer {
public:
    // Without a sink the whole text is kept; with one, it is handed over in pieces of about
    // `pieceSize` bytes, so a large library never needs its whole text in memory.
    Writer(std::size_t expectedSize, const Sink* sink) : sink_(sink) {
        text_.reserve(sink_ != nullptr ? pieceSize + 4096 : expectedSize);
    }

    std::string take() { return std::move(text_); }

    // Between songs: hands a full piece to the sink.
    void flushIfFull() {
        if (sink_ != nullptr && text_.size() >= pieceSize) flush();
    }
    void flush() {
        if (sink_ == nullptr || text_.empty()) return;
        (*sink_)(text_);
        text_.clear();
    }

    void raw(std::string_view text) { text_.append(text); }
    void raw(char c) { text_.push_back(c); }

    // A member's line up to its value: indentation, the quoted key and ": ".
    void key(int level, std::string_view name) {
        text_.append(static_cast<std::size_t>(level) * 2, ' ');
        text_.push_back('"');
        text_.append(name);
        text_.append("\": ");
    }

    void string(std::string_view value) {
        if (isPlain(value)) {
            text_.push_back('"');
            text_.append(value);
            text_.push_back('"');
            return;
        }
        // Escapes and bytes that are not UTF-8 (each bad sequence of a name or title becomes U+FFFD
        // rather than failing every save; paths never come here so): rare, so the JSON library
        // writes them.
        text_.append(nlohmann::json(std::string(value))
                         .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }

    void integer(std::int64_t value) {
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        text_.append(buffer, static_cast<std::size_t>(result.ptr - buffer));
    }

    // A finite number in the JSON library's round-trip form ("22.0", "0.30000000000000004", "1e+21").
    void number(double value) {
        char buffer[64];
        const char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
        text_.append(buffer, static_cast<std::size_t>(end - buffer));
    }

    void boolean(bool value) { text_.append(value ? "true" : "false"); }

    void uuid(const QUuid& id) {
        text_.push_back('"');
        text_.append(uuidText(id));
        text_.push_back('"');
    }

    // Standard Base64 with padding, quoted.
    void base64(const QByteArray& bytes) {
        static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
        const auto size = static_cast<std::size_t>(bytes.size());
        const std::size_t start = text_.size() + 1;
        text_.resize(start + (size + 2) / 3 * 4 + 1);
        char* out = text_.data() + start;
        out[-1] = '"';
        std::size_t i = 0;
        for (; i + 3 <= size; i += 3) {
            const std::uint32_t bits = data[i] << 16 | data[i + 1] << 8 | data[i + 2];
            *out++ = alphabet[bits >> 18];
            *out++ = alphabet[bits >> 12 & 63];
            *out++ = alphabet[bits >> 6 & 63];
            *out++ = alphabet[bits & 63];
        }
        if (size - i == 1) {
            const std::uint32_t bits = data[i] << 16;
            *out++ = alphabet[bits >> 18];
            *out++ = alphabet[bits >> 12 & 63];
            *out++ = '=';
            *out++ = '=';
        } else if (size - i == 2) {
            const std::uint32_t bits = data[i] << 16 | data[i + 1] << 8;
            *out++ = alphabet[bits >> 18];
            *out++ = alphabet[bits >> 12 & 63];
            *out++ = alphabet[bits >> 6 & 63];
            *out++ = '=';
        }
        *out = '"';
    }

private:
    // Valid UTF-8 without a quote, a backslash or a control character: written as it is.
    static bool isPlain(std::string_view value) {
        bool ascii = true;
        for (const char c : value) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == '"' || byte == '\\') return false;
            ascii = ascii && byte < 0x80;
        }
        return ascii || simdjson::validate_utf8(value.data(), value.size());
    }

    static constexpr std::size_t pieceSize = 1 << 20;

    const Sink* sink_;
    std::string text_;
};

// Indentation levels (two spaces each) of the members of the file's objects; the songs' own
// braces stand at level 4, the collections' at level 2.
constexpr int rootMembers = 1;
constexpr int preferenceMembers = 2;
constexpr int playlistMembers = 3;
constexpr int trackMembers = 5;

void writeTrack(Writer& out, const Track& track, std::size_t playlist, std::size_t index) {
    out.raw(std::string_view("        {\n"));
    out.key(trackMembers, "artist");
    out.string(track.artist);
    out.raw(",\n");
    out.key(trackMembers, "bookmark");
    out.base64(track.bookmark);
    out.raw(",\n");
    out.key(trackMembers, "color");
    out.string(track.color.rawValue());
    out.raw(",\n");
    out.key(trackMembers, "duration");
    if (!std::isfinite(track.duration))
        failWriting("playlists[" + std::to_string(playlist) + "].tracks[" + std::to_string(index) +
                    "].duration");
    out.number(track.duration);
    out.raw(",\n");
    out.key(trackMembers, "fallbackPath");
    // A path that is not UTF-8 is kept byte for byte in its stored form, never repaired.
    if (StoredPath::keptAsIs(track.fallbackPath))
        out.string(track.fallbackPath);
    else
        out.string(StoredPath::encode(track.fallbackPath));
    out.raw(",\n");
    out.key(trackMembers, "id");
    out.uuid(track.id);
    out.raw(",\n");
    out.key(trackMembers, "rating");
    out.integer(track.rating);
    out.raw(",\n");
    out.key(trackMembers, "title");
    out.string(track.title);
    out.raw("\n        }");
}

void writePlaylist(Writer& out, const Playlist& playlist, std::size_t index) {
    out.raw("    {\n");
    out.key(playlistMembers, "id");
    out.uuid(playlist.id);
    out.raw(",\n");
    out.key(playlistMembers, "name");
    out.string(playlist.name);
    out.raw(",\n");
    out.key(playlistMembers, "tracks");
    if (playlist.tracks.empty()) {
        out.raw("[]");
    } else {
        out.raw("[\n");
        for (std::size_t t = 0; t < playlist.tracks.size(); ++t) {
            if (t > 0) out.raw(",\n");
            writeTrack(out, playlist.tracks[t], index, t);
            out.flushIfFull();
        }
        out.raw("\n      ]");
    }
    out.raw("\n    }");
}

void writePreferences(Writer& out, const Preferences& preferences) {
    constexpr int level = preferenceMembers;
    out.raw("{\n");
    out.key(level, "appearance");
    out.string(preferences.appearance);
    out.raw(",\n");
    out.key(level, "autoStop");
    out.boolean(preferences.autoStop);
    out.raw(",\n");
    out.key(level, "countdownFontSize");
    if (!std::isfinite(preferences.countdownFontSize)) failWriting("preferences.countdownFontSize");
    out.number(preferences.countdownFontSize);
    out.raw(",\n");
    out.key(level, "outputDeviceUID");
    out.string(preferences.outputDeviceUID);
    out.raw(",\n");
    out.key(level, "pinned");
    out.boolean(preferences.pinned);
    out.raw(",\n");
    out.key(level, "repeatMode");
    out.string(preferences.repeatMode.rawValue());
    out.raw(",\n");
    out.key(level, "shuffle");
    out.boolean(preferences.shuffle);
    out.raw(",\n");
    out.key(level, "volume");
    if (!std::isfinite(preferences.volume)) failWriting("preferences.volume");
    out.number(shortestDecimal(preferences.volume));
    out.raw("\n  }");
}

// Room for the text of one song, so the output grows once at most.
constexpr std::size_t bytesPerTrack = 400;

}  // namespace

std::string encode(const LibraryState& state) {
    return encode(state.playlists, state.selectedID, state.preferences);
}

namespace {

void write(Writer& out, const std::vector<Playlist>& playlists, const std::optional<QUuid>& selectedID,
           const Preferences& preferences) {
    out.raw("{\n");
    out.key(rootMembers, "playlists");
    if (playlists.empty()) {
        out.raw("[]");
    } else {
        out.raw("[\n");
        for (std::size_t p = 0; p < playlists.size(); ++p) {
            if (p > 0) out.raw(",\n");
            writePlaylist(out, playlists[p], p);
        }
        out.raw("\n  ]");
    }
    out.raw(",\n");
    out.key(rootMembers, "preferences");
    writePreferences(out, preferences);
    out.raw(",\n");
    out.key(rootMembers, "schemaVersion");
    out.integer(LibraryState::currentSchemaVersion);
    if (selectedID) {
        out.raw(",\n");
        out.key(rootMembers, "selectedID");
        out.uuid(*selectedID);
    }
    out.raw("\n}\n");
}

}  // namespace

std::string encode(const std::vector<Playlist>& playlists, const std::optional<QUuid>& selectedID,
                   const Preferences& preferences) {
    std::size_t expected = 1024;
    for (const Playlist& playlist : playlists) {
        expected += 256 + playlist.name.size();
        for (const Track& track : playlist.tracks)
            expected += bytesPerTrack + track.artist.size() + track.title.size() + track.fallbackPath.size() +
                        static_cast<std::size_t>(track.bookmark.size()) * 4 / 3;
    }
    Writer out(expected, nullptr);
    write(out, playlists, selectedID, preferences);
    return out.take();
}

void encode(const std::vector<Playlist>& playlists, const std::optional<QUuid>& selectedID,
            const Preferences& preferences, const Sink& sink) {
    Writer out(0, &sink);
    write(out, playlists, selectedID, preferences);
    out.flush();
}

}  // namespace quorvel::LibraryCodec
