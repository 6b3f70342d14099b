#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// The title a song takes from its file's path: the last component (trailing separators ignored)
// without its extension (the last point and what follows), or the whole component when that would
// leave nothing. A title is text: bytes of the name that are not UTF-8 show as U+FFFD, as file
// managers show them, while the path itself keeps them.
std::string fileNameTitle(std::string_view path);

}  // namespace quorvel
