#include "preparation/analysis/BPMMetadata.hpp"

#include <locale.h>

#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace quorvel::BPMMetadata {

namespace {

bool usable(double value) { return std::isfinite(value) && value >= minimumBPM && value <= maximumBPM; }

// White space and line breaks as Unicode counts them: the space separators, tab, the line and
// paragraph separators and the control line breaks. Tag texts often carry a no-break space.
bool isBlank(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The code point of the UTF-8 sequence `bytes` (exactly one sequence), or nothing.
std::optional<char32_t> codePoint(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes.front());
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || length != bytes.size()) return std::nullopt;
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[i]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (next & 0x3F);
    }
    return value;
}

// Byte length of the UTF-8 sequence that starts `text`, at least 1.
std::size_t leadingLength(std::string_view text) {
    std::size_t length = 1;
    while (length < text.size() && length < 4 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        ++length;
    return length;
}

// Byte length of the UTF-8 sequence that ends `text`, at least 1.
std::size_t trailingLength(std::string_view text) {
    std::size_t length = 1;
    while (length < text.size() && length < 4 &&
           (static_cast<unsigned char>(text[text.size() - length]) & 0xC0) == 0x80)
        ++length;
    return length;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = leadingLength(text);
        const auto c = codePoint(text.substr(0, length));
        if (!c || !isBlank(*c)) break;
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        const std::size_t length = trailingLength(text);
        const auto c = codePoint(text.substr(text.size() - length));
        if (!c || !isBlank(*c)) break;
        text.remove_suffix(length);
    }
    return text;
}

locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

std::optional<double> parseText(std::string_view text) {
    text = trimmed(text);
    if (text.empty()) return std::nullopt;
    std::string number(text);
    for (char& c : number)
        if (c == ',') c = '.';
    // strtod would skip leading white space itself; a number must start the text.
    if (std::isspace(static_cast<unsigned char>(number.front()))) return std::nullopt;
    char* end = nullptr;
    const double value = strtod_l(number.c_str(), &end, cLocale());
    if (end != number.c_str() + number.size()) return std::nullopt;
    return value;
}

std::optional<double> pick(std::span<const media::TempoTagItem> items) {
    for (const media::TempoTagItem& item : items) {
        if (item.number && usable(*item.number)) return *item.number;
        if (item.text)
            if (auto value = parseText(*item.text); value && usable(*value)) return *value;
    }
    return std::nullopt;
}

std::optional<double> read(const std::filesystem::path& url) {
    const media::SongTags tags = media::readTags(url);
    return pick(tags.tempo);
}

}  // namespace quorvel::BPMMetadata
