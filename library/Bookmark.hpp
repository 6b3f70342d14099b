#pragma once

#include <QByteArray>
#include <filesystem>
#include <optional>

// Our file bookmark: an opaque token that finds an audio file again after the library is reopened.
// It holds the absolute path with the file's identity (device, inode, size, modification time), so a
// file renamed within its folder is still found. Resolution never asks the user anything.
namespace quorvel::Bookmark {

// The token of an existing file. Throws PlatformError (POSIX domain) when the file cannot be examined.
QByteArray create(const std::filesystem::path& file);

// The file the token leads to: the stored path when an item exists there, else the file in the same
// folder with the same device, inode, size and modification time. None for an unreadable token or
// when neither is found.
std::optional<std::filesystem::path> resolve(const QByteArray& token) noexcept;

}  // namespace quorvel::Bookmark
