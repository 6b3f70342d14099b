/*
 * Builds the token of a dragged song and splits tokens back into their parts at the colons.
 */
#include "model/DragTokens.hpp"

#include "library/Uuid.hpp"

namespace quorvel::DragTokens {

std::string track(const QUuid& playlistID, const QUuid& trackID) {
    return std::string(trackPrefix) + uuidText(playlistID) + ":" + uuidText(trackID);
}

// For example, "quorvel:track:A:B" gives "quorvel", "track", "A" and "B", while "a::b:" gives just
// "a" and "b".
std::vector<std::string> pieces(std::string_view token) {
    std::vector<std::string> result;
    while (!token.empty()) {
        const std::size_t colon = token.find(':');
        const std::string_view piece = token.substr(0, colon);
        if (!piece.empty()) result.emplace_back(piece);
        if (colon == std::string_view::npos) break;
        token.remove_prefix(colon + 1);
    }
    return result;
}

}  // namespace quorvel::DragTokens
