#include "model/ImportExpansion.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <unordered_set>

namespace quorvel::ImportExpansion {

namespace fs = std::filesystem;

namespace {

bool isAudioName(const fs::path& path) {
    std::string extension = path.extension().string();
    if (extension.size() < 2) return false;
    extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    const auto& known = audioExtensions();
    return std::find(known.begin(), known.end(), extension) != known.end();
}

bool isHidden(const fs::path& path) {
    const std::string name = path.filename().string();
    return !name.empty() && name.front() == '.';
}

// Walks the entries depth first. Symbolic links are listed but not followed into, and a subfolder
// that cannot be read is passed over, its siblings still walked.
void gather(fs::directory_iterator entries, std::vector<fs::path>& found) {
    std::error_code error;
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error) return;
        const fs::directory_entry& entry = *entries;
        if (isHidden(entry.path())) continue;
        if (isAudioName(entry.path())) found.push_back(entry.path());
        std::error_code typeError;
        if (!entry.is_directory(typeError) || entry.is_symlink(typeError)) continue;
        fs::directory_iterator inner(entry.path(), error);
        if (!error) gather(std::move(inner), found);
    }
}

// "." and ".." taken out, and no trailing separator.
std::string normalizedKey(const fs::path& path) {
    std::string key = path.lexically_normal().string();
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

}  // namespace

const std::vector<std::string>& audioExtensions() {
    static const std::vector<std::string> extensions{"mp3",  "m4a", "m4b", "mp4",  "aac",
                                                     "flac", "wav", "aif", "aiff", "caf"};
    return extensions;
}

std::vector<fs::path> expandedAudioURLs(const std::vector<fs::path>& urls) {
    std::vector<fs::path> gathered;
    for (const fs::path& url : urls) {
        std::error_code error;
        if (fs::is_directory(url, error)) {
            fs::directory_iterator entries(url, error);
            if (!error) {
                gather(std::move(entries), gathered);
                continue;
            }
        }
        // A file, nothing at all, or a folder that cannot be read: tried as it is.
        gathered.push_back(url);
    }

    std::vector<fs::path> unique;
    unique.reserve(gathered.size());
    std::unordered_set<std::string> seen;
    for (fs::path& url : gathered) {
        if (seen.insert(normalizedKey(url)).second) unique.push_back(std::move(url));
    }

    // By the whole path text, byte by byte (code points for UTF-8), not component by component:
    // "a-b.mp3" comes before "a/c.mp3".
    std::stable_sort(unique.begin(), unique.end(),
                     [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    return unique;
}

}  // namespace quorvel::ImportExpansion
