/*
 * Turns the packaged vocal model into a compiled folder on disk, once per revision, and returns
 * its path. A lookup by path comes first, and a hit ends the work there. Otherwise the package is
 * located and its files are checked by size, leftovers of dead processes are cleared, and the
 * model is compiled into a temporary folder that a rename then moves into place. Callers share no
 * memory state: the file system alone settles which of several installers wins.
 */
#include "preparation/separation/VocalModelInstaller.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <system_error>

#include "platform/desktop/Paths.hpp"
#include "platform/desktop/QuorvelResources.hpp"
#include "platform/errors/Error.hpp"
#include "platform/ml/ModelRuntime.hpp"
#include "resources/BundledModel.hpp"
#include "songcache/records/FileErrors.hpp"

namespace quorvel::VocalModelInstaller {

namespace fs = std::filesystem;

namespace {

constexpr const char* missingText =
    "В сборке отсутствует встроенная модель вокала. Пересоберите Quorvel из полного архива.";
constexpr const char* damagedText =
    "Встроенная модель повреждена. Пересоберите приложение из полного архива.";
constexpr const char* compilingPrefix = ".compiling-";

// Temporary folders of compilations whose process has died (an interrupted installation) are
// removed; those of a live process are left to it.
void removeAbandonedCompilations(const fs::path& revisionFolder) {
    std::error_code error;
    // An error, such as an unreadable folder, just ends the sweep; installation goes on without
    // it.
    for (fs::directory_iterator it(revisionFolder, error), end; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().string();
        if (name.rfind(compilingPrefix, 0) != 0) continue;
        const auto rest = name.substr(std::char_traits<char>::length(compilingPrefix));
        long pid = 0;
        try {
            // Reads the leading digits only, so ".compiling-123-x" gives 123. A name without a
            // number throws, and its folder is kept.
            pid = std::stol(rest);
        } catch (...) {
            continue;
        }
        // Signal 0 delivers nothing and only probes the process. The check for a positive number
        // matters because kill() treats 0 and negative values as process groups.
        if (pid > 0 && kill(static_cast<pid_t>(pid), 0) == 0) continue;
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

// Makes the move into place durable; the compiled files themselves were flushed before it.
void syncFolder(const fs::path& folder) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    ::fsync(descriptor);
    ::close(descriptor);
}

void checkArtifact(const fs::path& package, const ModelArtifact& artifact) {
    const auto path = package / artifact.path;
    // A missing or unreadable file's error passes on as the file system reports it.
    std::error_code error;
    const auto status = fs::status(path, error);
    if (error) throw fileError(error, path);
    if (!fs::is_regular_file(status)) throw QuorvelError(damagedText);
    const auto size = fs::file_size(path, error);
    if (error) throw fileError(error, path);
    if (size != artifact.size) throw QuorvelError(damagedText);
}

// Another installer (a second process, or a second thread) may have put a complete model in
// place first: the compiled folder appears only by the rename of a finished one.
bool installedMeanwhile(const fs::path& compiled, const std::error_code& moved) {
    if (moved != std::errc::directory_not_empty && moved != std::errc::file_exists) return false;
    std::error_code probe;
    return fs::is_directory(fs::symlink_status(compiled, probe));
}

}  // namespace

PackagedModel bundled() {
    PackagedModel model;
    model.revision = BundledModel::revision();
    for (const auto& artifact : BundledModel::artifacts())
        model.artifacts.push_back({artifact.path, artifact.size});
    // The lookup waits until prepare() needs the package, so a model already installed never
    // triggers it.
    model.locate = [] { return QuorvelResources::url(packageName, packageExtension, "Resources"); };
    return model;
}

fs::path compiledModelURL(const std::string& revision) {
    return Paths::quorvelSupport() / "Models" / revision / compiledName;
}

std::optional<fs::path> installed(const PackagedModel& packaged) {
    const auto compiled = compiledModelURL(packaged.revision);
    std::error_code probe;
    // The link itself is examined, not its target, so even a dangling link counts as installed. A
    // failed probe counts as not installed.
    if (fs::exists(fs::symlink_status(compiled, probe))) return compiled;
    return std::nullopt;
}

fs::path prepare(const Status& status) { return prepare(status, bundled()); }

fs::path prepare(const Status& status, const PackagedModel& packaged) {
    if (const auto compiled = installed(packaged)) return *compiled;
    const auto compiled = compiledModelURL(packaged.revision);

    const auto revisionFolder = compiled.parent_path();
    std::error_code created;
    fs::create_directories(revisionFolder, created);
    if (created) throw fileError(created, revisionFolder);

    // An unset locate function is handled like a package that was not found; calling it would
    // throw std::bad_function_call.
    const auto package = packaged.locate ? packaged.locate() : std::nullopt;
    if (!package) throw QuorvelError(missingText);
    for (const auto& artifact : packaged.artifacts) checkArtifact(*package, artifact);

    if (status) status("Подготовка модели к первому запуску…");
    removeAbandonedCompilations(revisionFolder);
    // Built inside the revision folder so that the rename stays within one directory.
    const auto temporary = ml::compileModel(*package, revisionFolder);
    std::error_code moved;
    fs::rename(temporary, compiled, moved);
    std::error_code ignored;
    // After a successful move nothing is left at this path; after a failed one this discards the
    // unused result. The separate error code keeps `moved` intact for the next check.
    fs::remove_all(temporary, ignored);
    if (moved && !installedMeanwhile(compiled, moved)) throw fileError(moved, compiled);
    syncFolder(revisionFolder);
    return compiled;
}

}  // namespace quorvel::VocalModelInstaller
