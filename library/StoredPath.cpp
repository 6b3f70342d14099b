#include "library/StoredPath.hpp"

#include <simdjson.h>

#include <optional>

namespace quorvel::StoredPath {

namespace {

// The bytes a URI path may hold as they are (RFC 3986's unreserved characters and the separator).
bool plainInUri(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/';
}

std::optional<int> hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return std::nullopt;
}

}  // namespace

bool keptAsIs(std::string_view path) {
    return !path.starts_with(uriPrefix) && simdjson::validate_utf8(path.data(), path.size());
}

std::string encode(std::string_view path) {
    if (keptAsIs(path)) return std::string(path);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text(uriPrefix);
    text.reserve(uriPrefix.size() + path.size() * 3);
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (plainInUri(byte)) {
            text.push_back(c);
        } else {
            text.push_back('%');
            text.push_back(digits[byte >> 4]);
            text.push_back(digits[byte & 0xF]);
        }
    }
    return text;
}

std::string decode(std::string_view text) {
    if (!text.starts_with(uriPrefix)) return std::string(text);
    std::string path;
    path.reserve(text.size());
    for (std::size_t i = uriPrefix.size(); i < text.size(); ++i) {
        if (text[i] != '%') {
            path.push_back(text[i]);
            continue;
        }
        const std::optional<int> high = i + 2 < text.size() ? hexValue(text[i + 1]) : std::nullopt;
        const std::optional<int> low = high ? hexValue(text[i + 2]) : std::nullopt;
        // Not a URI of ours (written by hand): the text is the path.
        if (!low) return std::string(text);
        path.push_back(static_cast<char>(*high << 4 | *low));
        i += 2;
    }
    return path;
}

}  // namespace quorvel::StoredPath
