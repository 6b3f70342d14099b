#pragma once

#include <string>
#include <string_view>

// How a song's file path is kept in the text of the library file. A Linux file name is any bytes,
// the file's text is UTF-8: a path that is valid UTF-8 is kept as it is; any other path is kept as
// a file URI, "file://" and the path with its bytes percent-encoded, so that it reads back byte for
// byte, and a reader that does not know the form takes it for a path where no file lies. A path
// that itself begins with "file://" is kept as a URI as well, so no path is ever mistaken for one.
//
// A URI read from the file stands for a path only when it names this machine (no host, or
// "localhost") and an absolute path without a NUL byte. Any other text of the URI form (written by
// hand: another host, "%00", a broken escape) stands for itself, a relative path where no song
// is found, and is written back exactly as it was read.
namespace quorvel::StoredPath {

inline constexpr std::string_view uriPrefix = "file://";

// Whether `path` is kept in the file as it is.
bool keptAsIs(std::string_view path);

// The text the file holds for `path`.
std::string encode(std::string_view path);

// The path that a text of the file stands for: the bytes of a URI made by encode(), any other text
// as it is.
std::string decode(std::string_view text);

}  // namespace quorvel::StoredPath
