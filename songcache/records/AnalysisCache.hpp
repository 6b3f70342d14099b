#pragma once

#include <filesystem>

namespace quorvel::AnalysisCache {

// <data folder>/Quorvel/Analysis-v3: one folder per cache key holding "analysis.json".
std::filesystem::path root();

}  // namespace quorvel::AnalysisCache
