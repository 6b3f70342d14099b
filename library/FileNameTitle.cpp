/*
 * Cuts the title out of the path as a view and copies it only on return.
 */
#include "library/FileNameTitle.hpp"

#include <simdjson.h>

#include <QString>

namespace quorvel {

std::string fileNameTitle(std::string_view path) {
    std::string_view rest(path);
    while (rest.size() > 1 && rest.back() == '/') rest.remove_suffix(1);
    const std::size_t slash = rest.rfind('/');
    std::string_view name =
        slash == std::string_view::npos || rest.size() == 1 ? rest : rest.substr(slash + 1);
    const std::size_t point = name.rfind('.');
    // "/a/b.tar.gz/" gives "b.tar"; a point at index 0 starts no extension, so ".hidden" stays
    // whole.
    if (point != std::string_view::npos && point != 0) name = name.substr(0, point);
    if (simdjson::validate_utf8(name.data(), name.size())) return std::string(name);
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toStdString();
}

}  // namespace quorvel
