#include "songcache/records/PreviewCache.hpp"

#include <QDir>
#include <QUuid>

namespace quorvel::PreviewCache {

std::string newUUIDText() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

const std::filesystem::path& root() {
    // A function-local static is initialised exactly once, even under concurrent first use.
    static const std::filesystem::path folder =
        std::filesystem::path(QDir::tempPath().toStdString()) / ("Quorvel-preview-" + newUUIDText());
    return folder;
}

}  // namespace quorvel::PreviewCache
