#pragma once

#include <string>
#include <string_view>

// The form in which the song search compares texts: composed (Unicode NFC), then case-folded code
// point by code point with the same simple folding as a case-insensitive comparison, as UTF-8.
// Two texts match case-insensitively in composed form exactly when their folded forms match byte for
// byte, so a search can fold each song's text once and then compare bytes.
namespace quorvel::SearchText {

// Appends the folded form of the UTF-8 `text` to `out` (bytes that are not UTF-8 count as U+FFFD).
void appendFolded(std::string& out, std::string_view text);

std::string folded(std::string_view text);

}  // namespace quorvel::SearchText
