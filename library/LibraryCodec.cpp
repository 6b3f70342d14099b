#include "library/LibraryCodec.hpp"

#include <QByteArray>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/errors/Error.hpp"

namespace quorvel::LibraryCodec {

namespace {

using Json = nlohmann::json;

// The platform's codes for data that cannot be read, and for a value that cannot be written.
constexpr const char* errorDomain = "NSCocoaErrorDomain";
constexpr std::int64_t readCorruptCode = 4864;
constexpr std::int64_t writeInvalidCode = 4866;

[[noreturn]] void failReading(const std::string& where, const std::string& what) {
    const std::string detail = where.empty() ? what : where + ": " + what;
    throw PlatformError(errorDomain, readCorruptCode,
                        "Данные не удалось прочитать, так как они имеют неверный формат (" + detail + ").");
}

// Readers of one object's members; `where` names the object for the error text.
class ObjectReader {
public:
    ObjectReader(const Json& value, std::string where) : where_(std::move(where)) {
        if (!value.is_object()) failReading(where_, "ожидается объект");
        object_ = &value;
    }

    // The member, or none when it is absent or null.
    const Json* optional(const char* key) const {
        const auto found = object_->find(key);
        if (found == object_->end() || found->is_null()) return nullptr;
        return &*found;
    }

    const Json& required(const char* key) const {
        const Json* member = optional(key);
        if (member == nullptr) failReading(where_, std::string("нет ключа «") + key + "»");
        return *member;
    }

    std::string string(const char* key, const Json& member) const {
        if (!member.is_string()) typeError(key, "строка");
        return member.get<std::string>();
    }

    bool boolean(const char* key, const Json& member) const {
        if (!member.is_boolean()) typeError(key, "true или false");
        return member.get<bool>();
    }

    double number(const char* key, const Json& member) const {
        if (!member.is_number()) typeError(key, "число");
        return member.get<double>();
    }

    double finiteNumber(const char* key, const Json& member) const {
        const double value = number(key, member);
        if (!std::isfinite(value)) fail(key, "число вне допустимого диапазона");
        return value;
    }

    std::int64_t integer(const char* key, const Json& member) const {
        if (member.is_number_unsigned()) {
            const auto value = member.get<std::uint64_t>();
            if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                fail(key, "целое число вне допустимого диапазона");
            return static_cast<std::int64_t>(value);
        }
        if (member.is_number_integer()) return member.get<std::int64_t>();
        if (member.is_number_float()) {
            // 3.0 is an integer written with a point; 3.5 is not.
            const double value = member.get<double>();
            if (std::isfinite(value) && std::trunc(value) == value && value >= -9.223372036854775808e18 &&
                value < 9.223372036854775808e18)
                return static_cast<std::int64_t>(value);
            fail(key, "ожидается целое число");
        }
        typeError(key, "целое число");
    }

    QUuid uuid(const char* key, const Json& member) const {
        const std::optional<QUuid> id = parseUuid(string(key, member));
        if (!id) fail(key, "неверный UUID");
        return *id;
    }

    QByteArray base64(const char* key, const Json& member) const {
        const std::string text = string(key, member);
        if (!isStrictBase64(text)) fail(key, "неверный Base64");
        return QByteArray::fromBase64(QByteArray::fromStdString(text));
    }

    const Json& array(const char* key, const Json& member) const {
        if (!member.is_array()) typeError(key, "массив");
        return member;
    }

    std::string where(const char* key) const { return where_.empty() ? key : where_ + "." + key; }

    [[noreturn]] void fail(const char* key, const std::string& what) const { failReading(where(key), what); }

private:
    [[noreturn]] void typeError(const char* key, const char* expected) const {
        fail(key, std::string("ожидается ") + expected);
    }

    // Standard alphabet, padded to a multiple of four, nothing else (no line breaks, no spaces).
    static bool isStrictBase64(const std::string& text) {
        if (text.size() % 4 != 0) return false;
        std::size_t padding = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '=') {
                ++padding;
                continue;
            }
            const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                  (c >= '0' && c <= '9') || c == '+' || c == '/';
            if (!alphabet || padding > 0) return false;
        }
        return padding <= 2;
    }

    const Json* object_ = nullptr;
    std::string where_;
};

Track decodeTrack(const Json& value, const std::string& where) {
    const ObjectReader reader(value, where);
    Track track;
    track.id = reader.uuid("id", reader.required("id"));
    track.bookmark = reader.base64("bookmark", reader.required("bookmark"));
    track.fallbackPath = reader.string("fallbackPath", reader.required("fallbackPath"));
    track.title = reader.string("title", reader.required("title"));
    track.artist = reader.string("artist", reader.required("artist"));
    track.duration = reader.finiteNumber("duration", reader.required("duration"));
    if (const Json* rating = reader.optional("rating")) track.rating = reader.integer("rating", *rating);
    if (const Json* color = reader.optional("color"))
        track.color = TrackColor::fromRaw(reader.string("color", *color)).value_or(TrackColor::none);
    return track;
}

Playlist decodePlaylist(const Json& value, const std::string& where) {
    const ObjectReader reader(value, where);
    Playlist playlist;
    playlist.id = reader.uuid("id", reader.required("id"));
    playlist.name = reader.string("name", reader.required("name"));
    const Json& tracks = reader.array("tracks", reader.required("tracks"));
    playlist.tracks.reserve(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i)
        playlist.tracks.push_back(
            decodeTrack(tracks[i], reader.where("tracks") + "[" + std::to_string(i) + "]"));
    return playlist;
}

Preferences decodePreferences(const Json& value) {
    const ObjectReader reader(value, "preferences");
    Preferences preferences;
    if (const Json* member = reader.optional("appearance"))
        preferences.appearance = reader.string("appearance", *member);
    if (const Json* member = reader.optional("autoStop"))
        preferences.autoStop = reader.boolean("autoStop", *member);
    if (const Json* member = reader.optional("countdownFontSize")) {
        const double size = reader.number("countdownFontSize", *member);
        preferences.countdownFontSize = std::isfinite(size) ? std::clamp(size, 10.0, 48.0) : 22.0;
    }
    if (const Json* member = reader.optional("outputDeviceUID"))
        preferences.outputDeviceUID = reader.string("outputDeviceUID", *member);
    if (const Json* member = reader.optional("pinned"))
        preferences.pinned = reader.boolean("pinned", *member);
    if (const Json* member = reader.optional("repeatMode")) {
        const std::optional<RepeatMode> mode = RepeatMode::fromRaw(reader.string("repeatMode", *member));
        if (!mode) reader.fail("repeatMode", "ожидается \"off\", \"all\" или \"one\"");
        preferences.repeatMode = *mode;
    }
    if (const Json* member = reader.optional("shuffle"))
        preferences.shuffle = reader.boolean("shuffle", *member);
    if (const Json* member = reader.optional("volume")) {
        const double volume = reader.number("volume", *member);
        preferences.volume = std::isnan(volume) ? 0.0F : static_cast<float>(std::clamp(volume, 0.0, 1.0));
    }
    return preferences;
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

[[noreturn]] void failWriting(const std::string& where) {
    throw PlatformError(
        errorDomain, writeInvalidCode,
        "Данные не удалось записать, так как они имеют неверный формат (" + where + ": число не конечно).");
}

double finiteForWriting(double value, const std::string& where) {
    if (!std::isfinite(value)) failWriting(where);
    return value;
}

Json encodeTrack(const Track& track, const std::string& where) {
    Json object = Json::object();
    object["artist"] = track.artist;
    object["bookmark"] = track.bookmark.toBase64().toStdString();
    object["color"] = std::string(track.color.rawValue());
    object["duration"] = finiteForWriting(track.duration, where + ".duration");
    object["fallbackPath"] = track.fallbackPath;
    object["id"] = uuidText(track.id);
    object["rating"] = track.rating;
    object["title"] = track.title;
    return object;
}

Json encodePreferences(const Preferences& preferences) {
    Json object = Json::object();
    object["appearance"] = preferences.appearance;
    object["autoStop"] = preferences.autoStop;
    object["countdownFontSize"] =
        finiteForWriting(preferences.countdownFontSize, "preferences.countdownFontSize");
    object["outputDeviceUID"] = preferences.outputDeviceUID;
    object["pinned"] = preferences.pinned;
    object["repeatMode"] = std::string(preferences.repeatMode.rawValue());
    object["shuffle"] = preferences.shuffle;
    object["volume"] = finiteForWriting(shortestDecimal(preferences.volume), "preferences.volume");
    return object;
}

}  // namespace

LibraryState decode(std::string_view bytes) {
    Json root;
    try {
        root = Json::parse(bytes.begin(), bytes.end());
    } catch (const Json::parse_error& error) {
        failReading("", "не JSON, байт " + std::to_string(error.byte));
    } catch (const Json::exception&) {
        // A number beyond the range of a double.
        failReading("", "число вне допустимого диапазона");
    }
    const ObjectReader reader(root, "");
    LibraryState state;
    state.schemaVersion = reader.integer("schemaVersion", reader.required("schemaVersion"));
    const Json& playlists = reader.array("playlists", reader.required("playlists"));
    state.playlists.reserve(playlists.size());
    for (std::size_t i = 0; i < playlists.size(); ++i)
        state.playlists.push_back(decodePlaylist(playlists[i], "playlists[" + std::to_string(i) + "]"));
    if (const Json* selected = reader.optional("selectedID"))
        state.selectedID = reader.uuid("selectedID", *selected);
    state.preferences = decodePreferences(reader.required("preferences"));
    return state;
}

std::string encode(const LibraryState& state) {
    Json root = Json::object();
    Json playlists = Json::array();
    for (std::size_t p = 0; p < state.playlists.size(); ++p) {
        const Playlist& playlist = state.playlists[p];
        Json tracks = Json::array();
        for (std::size_t t = 0; t < playlist.tracks.size(); ++t)
            tracks.push_back(encodeTrack(playlist.tracks[t], "playlists[" + std::to_string(p) + "].tracks[" +
                                                                 std::to_string(t) + "]"));
        Json object = Json::object();
        object["id"] = uuidText(playlist.id);
        object["name"] = playlist.name;
        object["tracks"] = std::move(tracks);
        playlists.push_back(std::move(object));
    }
    root["playlists"] = std::move(playlists);
    root["preferences"] = encodePreferences(state.preferences);
    root["schemaVersion"] = LibraryState::currentSchemaVersion;
    if (state.selectedID) root["selectedID"] = uuidText(*state.selectedID);
    // Texts that are not valid UTF-8 (a file name in another encoding) are written with U+FFFD in
    // place of the bad bytes rather than failing every save; the bookmark keeps the exact path.
    return root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace quorvel::LibraryCodec
