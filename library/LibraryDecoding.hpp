#pragma once

// The reading rules of the library file, written once over any JSON document model. LibraryCodec
// runs them on a fast parser's document and, for the texts that parser refuses, on a second,
// more lenient one, so that both agree on every file. Internal to the codec.
//
// A document value type V provides:
//   kind() -> JsonKind;  text() -> std::string_view;  boolean() -> bool;  number() -> double;
//   signedInteger() -> std::int64_t;  unsignedInteger() -> std::uint64_t;
//   size() -> std::size_t (of an array);  forEachElement(f(V));  forEachMember(f(std::string_view, V)).
#include <QByteArray>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "library/LibraryState.hpp"
#include "library/StoredPath.hpp"
#include "platform/errors/Error.hpp"

namespace quorvel::LibraryDecoding {

enum class JsonKind { null, boolean, signedInteger, unsignedInteger, floating, string, array, object };

// The platform's code for data that cannot be read.
inline constexpr const char* errorDomain = "NSCocoaErrorDomain";
inline constexpr std::int64_t readCorruptCode = 4864;

[[noreturn]] inline void failReading(const std::string& where, const std::string& what) {
    const std::string detail = where.empty() ? what : where + ": " + what;
    throw PlatformError(errorDomain, readCorruptCode,
                        "Данные не удалось прочитать, так как они имеют неверный формат (" + detail + ").");
}

// Standard alphabet, padded to a multiple of four, nothing else (no line breaks, no spaces); the
// bytes, or none.
std::optional<QByteArray> decodeStrictBase64(std::string_view text);

// The members of one object that the reader knows, found in a single pass; a key given twice counts
// with its last value, as in any JSON reader that builds a map. `where` names the object in errors.
template <class V, std::size_t N>
class ObjectReader {
public:
    ObjectReader(const V& value, const std::array<std::string_view, N>& keys, std::string where)
        : keys_(keys), where_(std::move(where)) {
        if (value.kind() != JsonKind::object) failReading(where_, "ожидается объект");
        value.forEachMember([this](std::string_view key, const V& member) {
            for (std::size_t i = 0; i < N; ++i) {
                if (keys_[i] == key) {
                    members_[i] = member;
                    return;
                }
            }
        });
    }

    // The member, or none when it is absent or null.
    const V* optional(std::size_t key) const {
        const std::optional<V>& member = members_[key];
        if (!member || member->kind() == JsonKind::null) return nullptr;
        return &*member;
    }

    const V& required(std::size_t key) const {
        const V* member = optional(key);
        if (member == nullptr) failReading(where_, "нет ключа «" + std::string(keys_[key]) + "»");
        return *member;
    }

    std::string_view text(std::size_t key, const V& member) const {
        if (member.kind() != JsonKind::string) typeError(key, "строка");
        return member.text();
    }

    bool boolean(std::size_t key, const V& member) const {
        if (member.kind() != JsonKind::boolean) typeError(key, "true или false");
        return member.boolean();
    }

    double number(std::size_t key, const V& member) const {
        const JsonKind kind = member.kind();
        if (kind != JsonKind::signedInteger && kind != JsonKind::unsignedInteger &&
            kind != JsonKind::floating)
            typeError(key, "число");
        return member.number();
    }

    double finiteNumber(std::size_t key, const V& member) const {
        const double value = number(key, member);
        if (!std::isfinite(value)) fail(key, "число вне допустимого диапазона");
        return value;
    }

    std::int64_t integer(std::size_t key, const V& member) const {
        switch (member.kind()) {
            case JsonKind::unsignedInteger: {
                const std::uint64_t value = member.unsignedInteger();
                if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    fail(key, "целое число вне допустимого диапазона");
                return static_cast<std::int64_t>(value);
            }
            case JsonKind::signedInteger:
                return member.signedInteger();
            case JsonKind::floating: {
                // 3.0 is an integer written with a point; 3.5 is not.
                const double value = member.number();
                if (std::isfinite(value) && std::trunc(value) == value && value >= -9.223372036854775808e18 &&
                    value < 9.223372036854775808e18)
                    return static_cast<std::int64_t>(value);
                fail(key, "ожидается целое число");
            }
            default:
                typeError(key, "целое число");
        }
    }

    QUuid uuid(std::size_t key, const V& member) const {
        const std::optional<QUuid> id = parseUuid(text(key, member));
        if (!id) fail(key, "неверный UUID");
        return *id;
    }

    QByteArray base64(std::size_t key, const V& member) const {
        std::optional<QByteArray> bytes = decodeStrictBase64(text(key, member));
        if (!bytes) fail(key, "неверный Base64");
        return std::move(*bytes);
    }

    const V& array(std::size_t key, const V& member) const {
        if (member.kind() != JsonKind::array) typeError(key, "массив");
        return member;
    }

    std::string where(std::size_t key) const {
        return where_.empty() ? std::string(keys_[key]) : where_ + "." + std::string(keys_[key]);
    }

    [[noreturn]] void fail(std::size_t key, const std::string& what) const { failReading(where(key), what); }

private:
    [[noreturn]] void typeError(std::size_t key, const char* expected) const {
        fail(key, std::string("ожидается ") + expected);
    }

    const std::array<std::string_view, N>& keys_;
    std::array<std::optional<V>, N> members_;
    std::string where_;
};

namespace keys {
enum TrackKey : std::size_t { artist, bookmark, color, duration, fallbackPath, id, rating, title };
inline constexpr std::array<std::string_view, 8> track = {"artist",       "bookmark", "color",  "duration",
                                                          "fallbackPath", "id",       "rating", "title"};
enum PlaylistKey : std::size_t { playlistID, name, tracks };
inline constexpr std::array<std::string_view, 3> playlist = {"id", "name", "tracks"};
enum PreferenceKey : std::size_t {
    appearance,
    autoStop,
    countdownFontSize,
    outputDeviceUID,
    pinned,
    repeatMode,
    shuffle,
    volume
};
inline constexpr std::array<std::string_view, 8> preferences = {
    "appearance", "autoStop",   "countdownFontSize", "outputDeviceUID",
    "pinned",     "repeatMode", "shuffle",           "volume"};
enum RootKey : std::size_t { playlists, rootPreferences, schemaVersion, selectedID };
inline constexpr std::array<std::string_view, 4> root = {"playlists", "preferences", "schemaVersion",
                                                         "selectedID"};
}  // namespace keys

// Where an element of an array lies, for error texts; built only when an error is reported.
inline std::string elementPath(const std::string& array, std::size_t index) {
    return array + "[" + std::to_string(index) + "]";
}

template <class V>
Track decodeTrack(const V& value, const std::string& where) {
    using namespace keys;
    const ObjectReader<V, 8> reader(value, keys::track, where);
    Track track;
    track.id = reader.uuid(id, reader.required(id));
    track.bookmark = reader.base64(bookmark, reader.required(bookmark));
    track.fallbackPath = StoredPath::decode(reader.text(fallbackPath, reader.required(fallbackPath)));
    track.title = reader.text(title, reader.required(title));
    track.artist = reader.text(artist, reader.required(artist));
    track.duration = reader.finiteNumber(duration, reader.required(duration));
    if (const V* member = reader.optional(rating)) track.rating = reader.integer(rating, *member);
    if (const V* member = reader.optional(color))
        track.color = TrackColor::fromRaw(reader.text(color, *member)).value_or(TrackColor::none);
    return track;
}

template <class V>
Playlist decodePlaylist(const V& value, const std::string& where) {
    using namespace keys;
    const ObjectReader<V, 3> reader(value, keys::playlist, where);
    Playlist playlist;
    playlist.id = reader.uuid(playlistID, reader.required(playlistID));
    playlist.name = reader.text(name, reader.required(name));
    const V& songs = reader.array(tracks, reader.required(tracks));
    playlist.tracks.reserve(songs.size());
    std::size_t index = 0;
    songs.forEachElement([&](const V& song) {
        // The element's path is needed only for an error; a valid song does without it.
        try {
            playlist.tracks.push_back(decodeTrack(song, std::string()));
        } catch (const PlatformError&) {
            playlist.tracks.push_back(decodeTrack(song, elementPath(reader.where(tracks), index)));
        }
        ++index;
    });
    return playlist;
}

template <class V>
Preferences decodePreferences(const V& value) {
    using namespace keys;
    const ObjectReader<V, 8> reader(value, keys::preferences, "preferences");
    Preferences result;
    if (const V* member = reader.optional(appearance)) result.appearance = reader.text(appearance, *member);
    if (const V* member = reader.optional(autoStop)) result.autoStop = reader.boolean(autoStop, *member);
    if (const V* member = reader.optional(countdownFontSize)) {
        const double size = reader.number(countdownFontSize, *member);
        result.countdownFontSize = std::isfinite(size) ? std::clamp(size, 10.0, 48.0) : 22.0;
    }
    if (const V* member = reader.optional(outputDeviceUID))
        result.outputDeviceUID = reader.text(outputDeviceUID, *member);
    if (const V* member = reader.optional(pinned)) result.pinned = reader.boolean(pinned, *member);
    if (const V* member = reader.optional(repeatMode)) {
        const std::optional<RepeatMode> mode = RepeatMode::fromRaw(reader.text(repeatMode, *member));
        if (!mode) reader.fail(repeatMode, "ожидается \"off\", \"all\" или \"one\"");
        result.repeatMode = *mode;
    }
    if (const V* member = reader.optional(shuffle)) result.shuffle = reader.boolean(shuffle, *member);
    if (const V* member = reader.optional(volume)) {
        const double level = reader.number(volume, *member);
        result.volume = std::isnan(level) ? 0.0F : static_cast<float>(std::clamp(level, 0.0, 1.0));
    }
    return result;
}

// The root object, read in the file's order of rules: version, collections, selection, settings.
template <class V>
LibraryState decodeState(const V& root) {
    using namespace keys;
    const ObjectReader<V, 4> reader(root, keys::root, "");
    LibraryState state;
    state.schemaVersion = reader.integer(schemaVersion, reader.required(schemaVersion));
    const V& collections = reader.array(playlists, reader.required(playlists));
    state.playlists.reserve(collections.size());
    std::size_t index = 0;
    collections.forEachElement([&](const V& collection) {
        state.playlists.push_back(decodePlaylist(collection, elementPath("playlists", index)));
        ++index;
    });
    if (const V* member = reader.optional(selectedID)) state.selectedID = reader.uuid(selectedID, *member);
    state.preferences = decodePreferences(reader.required(rootPreferences));
    return state;
}

}  // namespace quorvel::LibraryDecoding
