/*
 * Keeps one byte count as text in a file beside the compiled model; a write replaces it by rename,
 * and a read accepts only 1 up to half the physical memory.
 */
#include "preparation/separation/RunMemoryRecord.hpp"

#include <unistd.h>

#include <fstream>
#include <string>
#include <system_error>

namespace quorvel::RunMemoryRecord {

namespace fs = std::filesystem;

namespace {

std::size_t halfOfTheMachine() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 on failure; the 0 returned then makes read reject every record.
    if (pages <= 0 || pageSize <= 0) return 0;
    // Halving first keeps the product smaller and drops an odd page: 5 pages of 4096 bytes give
    // 8192.
    return static_cast<std::size_t>(pages) / 2 * static_cast<std::size_t>(pageSize);
}

}  // namespace

fs::path location(const fs::path& compiledModel) { return compiledModel.parent_path() / "run-memory"; }

std::optional<std::size_t> read(const fs::path& compiledModel) {
    std::ifstream in(location(compiledModel));
    unsigned long long bytes = 0;
    if (!(in >> bytes) || bytes == 0 || bytes > halfOfTheMachine()) return std::nullopt;
    return static_cast<std::size_t>(bytes);
}

void write(const fs::path& compiledModel, std::size_t bytes) {
    const auto target = location(compiledModel);
    auto temporary = target;
    // The process id keeps two processes from writing the same temporary.
    temporary += "." + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << bytes << '\n';
        // Closing flushes, so the check below also catches a late write error.
        out.close();
        if (!out)
            throw fs::filesystem_error("write run memory record", temporary,
                                       std::make_error_code(std::errc::io_error));
    }
    std::error_code renamed;
    fs::rename(temporary, target, renamed);
    if (renamed) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw fs::filesystem_error("replace run memory record", temporary, target, renamed);
    }
}

}  // namespace quorvel::RunMemoryRecord
