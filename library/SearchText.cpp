#include "library/SearchText.hpp"

#include <QChar>
#include <QList>
#include <QString>
#include <array>

namespace quorvel::SearchText {

namespace {

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | c >> 18));
        out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Code points that are composed already and never compose with a neighbour (no combining marks,
// nothing that normalization replaces): Latin up to the combining marks, and Cyrillic without its
// combining marks. A text made of these alone is its own NFC form.
bool staysComposed(char32_t c) {
    return c < 0x300 || (c >= 0x400 && c <= 0x482) || (c >= 0x48A && c <= 0x52F);
}

// Any text: through the platform's normalization.
void appendFoldedSlowly(std::string& out, std::string_view text) {
    const QString composed = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
                                 .normalized(QString::NormalizationForm_C);
    for (const char32_t c : composed.toUcs4()) appendUtf8(out, QChar::toCaseFolded(c));
}

// The folded forms of the code points written with two UTF-8 bytes that stay composed; 0 for
// the others. Folding goes through the platform's tables once, not once per letter.
const std::array<char16_t, 0x800>& twoByteFolds() {
    static const std::array<char16_t, 0x800> table = [] {
        std::array<char16_t, 0x800> folds{};
        for (char32_t c = 0x80; c < 0x800; ++c)
            if (staysComposed(c)) folds[c] = static_cast<char16_t>(QChar::toCaseFolded(c));
        return folds;
    }();
    return table;
}

}  // namespace

void appendFolded(std::string& out, std::string_view text) {
    // Most song texts are Latin or Cyrillic: folded here without a detour through UTF-16, written
    // straight into room made once (a two-byte letter folds to at most three bytes).
    const std::array<char16_t, 0x800>& folds = twoByteFolds();
    const std::size_t start = out.size();
    out.resize(start + text.size() + text.size() / 2);
    char* to = out.data() + start;
    const auto* from = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = from + text.size();
    while (from < end) {
        const unsigned char byte = *from;
        if (byte < 0x80) {
            *to++ = static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
            ++from;
            continue;
        }
        const char16_t fold = byte >= 0xC2 && byte <= 0xDF && end - from >= 2 && (from[1] & 0xC0) == 0x80
                                  ? folds[(byte & 0x1F) << 6 | (from[1] & 0x3F)]
                                  : 0;
        if (fold == 0) {
            out.resize(start);
            appendFoldedSlowly(out, text);
            return;
        }
        if (fold < 0x80) {
            *to++ = static_cast<char>(fold);
        } else if (fold < 0x800) {
            *to++ = static_cast<char>(0xC0 | fold >> 6);
            *to++ = static_cast<char>(0x80 | (fold & 0x3F));
        } else {
            *to++ = static_cast<char>(0xE0 | fold >> 12);
            *to++ = static_cast<char>(0x80 | (fold >> 6 & 0x3F));
            *to++ = static_cast<char>(0x80 | (fold & 0x3F));
        }
        from += 2;
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
}

std::string folded(std::string_view text) {
    std::string out;
    appendFolded(out, text);
    return out;
}

}  // namespace quorvel::SearchText
