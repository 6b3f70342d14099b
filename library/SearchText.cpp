#include "library/SearchText.hpp"

#include <QChar>
#include <QList>
#include <QString>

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

}  // namespace

void appendFolded(std::string& out, std::string_view text) {
    // Most song texts are Latin or Cyrillic: folded here without a detour through UTF-16.
    const std::size_t start = out.size();
    out.reserve(start + text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            out.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + ('a' - 'A'))
                                                     : static_cast<char>(byte));
            ++i;
            continue;
        }
        if (byte >= 0xC2 && byte <= 0xDF && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            const char32_t c = static_cast<char32_t>(byte & 0x1F) << 6 | (next & 0x3F);
            if ((next & 0xC0) == 0x80 && staysComposed(c)) {
                appendUtf8(out, QChar::toCaseFolded(c));
                i += 2;
                continue;
            }
        }
        out.resize(start);
        appendFoldedSlowly(out, text);
        return;
    }
}

std::string folded(std::string_view text) {
    std::string out;
    appendFolded(out, text);
    return out;
}

}  // namespace quorvel::SearchText
