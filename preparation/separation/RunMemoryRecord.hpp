#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

namespace quorvel {

// How much heap a model run needs beyond what was in use before it, kept beside an installed
// model: the first run of a process records it, and the next opening of the model holds that
// much memory ready (faulted in) before its first run, which then costs what later runs do.
// A hint only: a missing or unreadable record leaves the first run to fault its memory in itself.
namespace RunMemoryRecord {

// "run-memory" in the revision folder of `compiledModel`.
std::filesystem::path location(const std::filesystem::path& compiledModel);

// The recorded bytes; none when there is no record or it does not read as a plausible size (at
// most half the machine's memory).
std::optional<std::size_t> read(const std::filesystem::path& compiledModel);

// Replaces the record in one rename. Throws std::filesystem::filesystem_error.
void write(const std::filesystem::path& compiledModel, std::size_t bytes);

}  // namespace RunMemoryRecord

}  // namespace quorvel
