/*
 * Builds the path that PreparedTrack extends with a key to find records.
 */
#include "songcache/records/AnalysisCache.hpp"

#include "platform/desktop/Paths.hpp"

namespace quorvel::AnalysisCache {

std::filesystem::path root() { return Paths::quorvelSupport() / "Analysis-v3"; }

}  // namespace quorvel::AnalysisCache
