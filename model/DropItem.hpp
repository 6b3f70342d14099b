#pragma once

#include <QString>
#include <QUrl>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/async/Task.hpp"

class QMimeData;

namespace quorvel {

// One dragged item of a drop, as the model takes it: a URL or a piece of plain text. A drop's data
// lives only as long as the drop event, so the items copy what they offer when they are made; the
// model loads it later, in a task.
class DropItem {
public:
    // Main thread, during the drop: one item per URL of "text/uri-list" in its order, then one per
    // non-empty line of "text/plain" (a drag of several rows writes one token per line; a text
    // without any non-empty line is one item as it stands).
    static std::vector<DropItem> fromMimeData(const QMimeData& data);

    static DropItem url(QUrl url);
    static DropItem text(QString text);

    // Offers a file URL.
    bool hasFileURL() const;
    // Can be loaded as a string.
    bool canLoadString() const;

    // co_await inside a task: the file's path, loaded off the main thread; none when the item offers
    // no usable file URL.
    async::Task<std::optional<std::filesystem::path>> loadFileURL() const;
    // co_await inside a task: the UTF-8 text, loaded off the main thread; none when the item has no
    // text.
    async::Task<std::optional<std::string>> loadString() const;

private:
    std::optional<QUrl> url_;
    std::optional<QString> text_;
};

}  // namespace quorvel
