/*
 * Converts ids to and from their 36-character text. Both directions walk byteOffsets, which holds
 * the place of each byte's first digit, so byte i is written and read at the same spot and a
 * written id parses back to an equal one.
 */
#include "library/Uuid.hpp"

#include <array>

namespace quorvel {

namespace {

// Offsets of the 32 hexadecimal digits in the 36-character text.
constexpr std::array<std::size_t, 16> byteOffsets = {0,  2,  4,  6,  9,  11, 14, 16,
                                                     19, 21, 24, 26, 28, 30, 32, 34};

// Gives -1 for a non-digit, since 0 is a valid digit value.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string uuidText(const QUuid& id) {
    // Written directly: the library file holds one per song, and a text per id through QString would
    // cost three allocations each.
    static constexpr char digits[] = "0123456789ABCDEF";
    // Shifts put the highest byte first whatever the machine's byte order: a data1 of 0x12345678
    // gives the text "12345678".
    const std::array<unsigned char, 16> bytes = {static_cast<unsigned char>(id.data1 >> 24),
                                                 static_cast<unsigned char>(id.data1 >> 16),
                                                 static_cast<unsigned char>(id.data1 >> 8),
                                                 static_cast<unsigned char>(id.data1),
                                                 static_cast<unsigned char>(id.data2 >> 8),
                                                 static_cast<unsigned char>(id.data2),
                                                 static_cast<unsigned char>(id.data3 >> 8),
                                                 static_cast<unsigned char>(id.data3),
                                                 id.data4[0],
                                                 id.data4[1],
                                                 id.data4[2],
                                                 id.data4[3],
                                                 id.data4[4],
                                                 id.data4[5],
                                                 id.data4[6],
                                                 id.data4[7]};
    // The loop overwrites the 32 digit places and leaves the hyphens at 8, 13, 18 and 23.
    std::string text(36, '-');
    for (std::size_t i = 0; i < byteOffsets.size(); ++i) {
        const unsigned char byte = bytes[i];
        text[byteOffsets[i]] = digits[byte >> 4];
        text[byteOffsets[i] + 1] = digits[byte & 0xF];
    }
    return text;
}

std::optional<QUuid> parseUuid(std::string_view text) {
    // The length is tested first because indexing a string_view checks no bounds; it also covers
    // the loop below, whose last read is at 34 + 1 = 35.
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    std::array<unsigned char, 16> bytes{};
    for (std::size_t i = 0; i < byteOffsets.size(); ++i) {
        const int high = hexValue(text[byteOffsets[i]]);
        const int low = hexValue(text[byteOffsets[i] + 1]);
        // Checked before the digits are joined, as a -1 would otherwise spread its set bits into
        // the byte.
        if (high < 0 || low < 0) return std::nullopt;
        bytes[i] = static_cast<unsigned char>(high << 4 | low);
    }
    // The bytes are widened to uint before shifting because a plain byte promotes to int, where
    // 0x80 << 24 would reach the sign bit.
    return QUuid(static_cast<uint>(bytes[0]) << 24 | static_cast<uint>(bytes[1]) << 16 |
                     static_cast<uint>(bytes[2]) << 8 | bytes[3],
                 static_cast<ushort>(bytes[4] << 8 | bytes[5]), static_cast<ushort>(bytes[6] << 8 | bytes[7]),
                 bytes[8], bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
}

}  // namespace quorvel
