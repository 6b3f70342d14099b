#pragma once

#include <QHashFunctions>
#include <QUuid>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

// Identities of songs and collections are QUuid values; the standard containers hash them with Qt's hash.
template <>
struct std::hash<QUuid> {
    std::size_t operator()(const QUuid& id) const noexcept { return qHash(id); }
};

namespace quorvel {

using UuidSet = std::unordered_set<QUuid>;

// The 36-character hyphenated text in upper case, as stored in the library file.
std::string uuidText(const QUuid& id);

// Reads the 36-character hyphenated text in either case; anything else (braces included) gives none.
std::optional<QUuid> parseUuid(std::string_view text);

}  // namespace quorvel
