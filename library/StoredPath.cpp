#include "library/StoredPath.hpp"

#include <simdjson.h>

#include <algorithm>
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

// The path a URI of the file scheme names on this machine; none for any other text.
std::optional<std::string> uriPath(std::string_view text) {
    if (!text.starts_with(uriPrefix)) return std::nullopt;
    std::string_view rest = text.substr(uriPrefix.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    // RFC 8089: no host or "localhost" is this machine; any other host is not a local file.
    static constexpr std::string_view localhost = "localhost";
    if (!host.empty() && !(host.size() == localhost.size() &&
                           std::equal(host.begin(), host.end(), localhost.begin(), [](char a, char b) {
                               return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
                           })))
        return std::nullopt;
    rest.remove_prefix(slash);
    std::string path;
    path.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path.push_back(rest[i]);
            continue;
        }
        const std::optional<int> high = i + 2 < rest.size() ? hexValue(rest[i + 1]) : std::nullopt;
        const std::optional<int> low = high ? hexValue(rest[i + 2]) : std::nullopt;
        // A broken escape, or a NUL that would cut the path short where the system reads it.
        if (!low || (*high == 0 && *low == 0)) return std::nullopt;
        path.push_back(static_cast<char>(*high << 4 | *low));
        i += 2;
    }
    return path;
}

}  // namespace

bool keptAsIs(std::string_view path) {
    if (!simdjson::validate_utf8(path.data(), path.size())) return false;
    // A text of the URI form that names no path reads back as itself.
    return !path.starts_with(uriPrefix) || !uriPath(path);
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

std::string decode(std::string_view text) { return uriPath(text).value_or(std::string(text)); }

}  // namespace quorvel::StoredPath
