/*
 * Turns an analysis record into JSON and back, and decides whether a stored one can be used again.
 * Saving runs encoded(), then RecordFile::write; loading runs RecordFile::read, decode() and
 * isReusable() in that order, and a refusal at any of these steps yields no record. Bad values
 * make encoding throw, while decoding returns nothing.
 */
#include "songcache/records/PreparedTrack.hpp"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/errors/Error.hpp"
#include "songcache/records/AnalysisCache.hpp"
#include "songcache/records/RecordFile.hpp"

namespace quorvel {

namespace {

using ordered_json = nlohmann::ordered_json;

// The double with the shortest decimal form that still reads back to `value` as a Float,
// so the file holds "0.1" rather than "0.10000000149011612".
double storedFloat(float value) {
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, value);
    // For 0.1f the text is "0.1", parsed as the double 0.1. The cast back confirms that no
    // precision was lost on the way; otherwise the exact widened value is stored.
    double shortest = 0;
    auto parsed = std::from_chars(text, result.ptr, shortest);
    if (parsed.ec == std::errc() && static_cast<float>(shortest) == value) return shortest;
    return static_cast<double>(value);
}

ordered_json floats(const std::vector<float>& values) {
    ordered_json array = ordered_json::array();
    for (float value : values) {
        // JSON has no form for NaN or infinity; the library would write null, which readFloats
        // refuses.
        if (!std::isfinite(value)) throw QuorvelError("Недопустимое число в записи анализа.");
        array.push_back(storedFloat(value));
    }
    return array;
}

double finite(double value) {
    if (!std::isfinite(value)) throw QuorvelError("Недопустимое число в записи анализа.");
    return value;
}

// On false, `out` may hold the numbers read so far; decode() then drops the whole record.
bool readFloats(const nlohmann::json& array, std::vector<float>& out) {
    if (!array.is_array()) return false;
    out.clear();
    out.reserve(array.size());
    for (const auto& item : array) {
        if (!item.is_number()) return false;
        // A number beyond the Float range does not decode, so it never reaches a record.
        const auto value = static_cast<float>(item.get<double>());
        if (!std::isfinite(value)) return false;
        out.push_back(value);
    }
    return true;
}

// True means the member is absent, null or of the right type; in the first two cases `out` is left
// as it was, empty in a new record. `is` must be the type test that suits T.
template <typename T>
bool readOptional(const nlohmann::json& object, const char* name, std::optional<T>& out,
                  bool (nlohmann::json::*is)() const noexcept) {
    auto found = object.find(name);
    if (found == object.end() || found->is_null()) return true;
    if (!((*found).*is)()) return false;
    out = found->get<T>();
    return true;
}

}  // namespace

// The empty last part adds a trailing separator; RecordFile strips it before opening the folder,
// since with it a link would be followed.
std::filesystem::path PreparedTrack::folder() const { return AnalysisCache::root() / key / ""; }

std::filesystem::path PreparedTrack::audioFolder() const {
    if (audioPath) return std::filesystem::path(*audioPath);
    return folder();
}

std::string PreparedTrack::encoded() const {
    ordered_json object;
    object["version"] = version;
    object["key"] = key;
    object["frames"] = frames;
    object["rms"] = floats(rms);
    object["peaks"] = floats(peaks);
    if (bpm) object["bpm"] = finite(*bpm);
    if (beatAnchor) object["beatAnchor"] = finite(*beatAnchor);
    if (tempoFromTag) object["tempoFromTag"] = *tempoFromTag;
    // Written although it is constant, because decode() rejects a record without it.
    object["stemsReady"] = false;
    return object.dump();
}

std::optional<PreparedTrack> PreparedTrack::decode(std::string_view text) {
    const nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
    if (object.is_discarded() || !object.is_object()) return std::nullopt;
    PreparedTrack record;
    auto version = object.find("version");
    auto key = object.find("key");
    auto frames = object.find("frames");
    auto rms = object.find("rms");
    auto peaks = object.find("peaks");
    auto stemsReady = object.find("stemsReady");
    // Each iterator is compared with end() before it is dereferenced. A version of 3.0 is refused,
    // as it parses as a float, not an integer.
    if (version == object.end() || !version->is_number_integer() || key == object.end() ||
        !key->is_string() || frames == object.end() || !frames->is_number_integer() || rms == object.end() ||
        peaks == object.end() || stemsReady == object.end() || !stemsReady->is_boolean())
        return std::nullopt;
    record.version = version->get<std::int64_t>();
    record.key = key->get<std::string>();
    record.frames = frames->get<std::int64_t>();
    if (!readFloats(*rms, record.rms) || !readFloats(*peaks, record.peaks)) return std::nullopt;
    if (!readOptional(object, "bpm", record.bpm, &nlohmann::json::is_number) ||
        !readOptional(object, "beatAnchor", record.beatAnchor, &nlohmann::json::is_number) ||
        !readOptional(object, "tempoFromTag", record.tempoFromTag, &nlohmann::json::is_boolean))
        return std::nullopt;
    // "audioPath" is optional and its value is never used, but like every member it must have
    // its type; "stemsReady" only describes the run that wrote it.
    if (auto audioPath = object.find("audioPath");
        audioPath != object.end() && !audioPath->is_null() && !audioPath->is_string())
        return std::nullopt;
    record.stemsReady = false;
    record.audioPath.reset();
    return record;
}

// The key inside the record must match too, so one copied into another key's folder is not taken.
// Two empty envelopes pass, being equal in length.
bool PreparedTrack::isReusable(std::string_view expectedKey) const {
    return version == currentVersion && key == expectedKey && frames >= 1 && rms.size() == peaks.size();
}

std::optional<PreparedTrack> PreparedTrack::loadReusable(const std::string& key) {
    const std::optional<std::string> bytes = RecordFile::read(AnalysisCache::root() / key);
    if (!bytes) return std::nullopt;
    auto record = decode(*bytes);
    if (!record || !record->isReusable(key)) return std::nullopt;
    return record;
}

// encoded() finishes before the write begins, so a number it refuses leaves the stored file as it
// was.
void PreparedTrack::save() const { RecordFile::write(folder(), encoded()); }

}  // namespace quorvel
