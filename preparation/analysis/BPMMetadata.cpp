#include "preparation/analysis/BPMMetadata.hpp"

#include <locale.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

namespace quorvel::BPMMetadata {

namespace {

bool usable(double value) { return std::isfinite(value) && value >= minimumBPM && value <= maximumBPM; }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

std::optional<double> parseText(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    std::string number(text);
    for (char& c : number)
        if (c == ',') c = '.';
    char* end = nullptr;
    const double value = strtod_l(number.c_str(), &end, cLocale());
    if (end != number.c_str() + number.size() || isBlank(number.front())) return std::nullopt;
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
