#pragma once

#include <QUuid>
#include <string>
#include <string_view>
#include <vector>

// The plain-text tokens that name dragged songs and collections inside the application:
// "quorvel:track:<collection>:<song>" and "quorvel:playlist:<collection>".
namespace quorvel::DragTokens {

inline constexpr std::string_view trackPrefix = "quorvel:track:";

// The token of one dragged song row, UUIDs in upper-case standard form.
std::string track(const QUuid& playlistID, const QUuid& trackID);

// The token's pieces: split at every ":", empty pieces dropped.
std::vector<std::string> pieces(std::string_view token);

}  // namespace quorvel::DragTokens
