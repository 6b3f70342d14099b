/*
 * Turns the data of a drop into items and loads their content later. The static url and text
 * functions each fill one of the two optional fields, and the load functions look at that field to
 * decide whether there is anything to give. Loading copies the field into a background job and
 * awaits its result.
 */
#include "model/DropItem.hpp"

#include <QMimeData>
#include <QStringList>
#include <algorithm>

#include "platform/async/Background.hpp"

namespace quorvel {

std::vector<DropItem> DropItem::fromMimeData(const QMimeData& data) {
    std::vector<DropItem> items;
    if (data.hasUrls()) {
        for (const QUrl& each : data.urls()) items.push_back(url(each));
    }
    // Only text of its own ("text/plain", with or without a charset): Qt also offers a URL list
    // as text.
    const QStringList formats = data.formats();
    const bool hasOwnText = std::any_of(formats.begin(), formats.end(), [](const QString& format) {
        return format.startsWith(QLatin1String("text/plain"));
    });
    if (hasOwnText) {
        const QString whole = data.text();
        QStringList lines = whole.split(QLatin1Char('\n'));
        bool anyLine = false;
        for (QString& line : lines) {
            // Lines may end in CR LF: the split took the LF, and the CR goes here, so "a\r\n\r\nb"
            // gives "a" and "b".
            if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
            if (line.isEmpty()) continue;
            items.push_back(text(line));
            anyLine = true;
        }
        if (!anyLine) items.push_back(text(whole));
    }
    return items;
}

DropItem DropItem::url(QUrl url) {
    DropItem item;
    item.url_ = std::move(url);
    return item;
}

DropItem DropItem::text(QString text) {
    DropItem item;
    item.text_ = std::move(text);
    return item;
}

// A web address is a URL too, but it has no local path and is turned down here.
bool DropItem::hasFileURL() const { return url_ && url_->isLocalFile(); }

bool DropItem::canLoadString() const { return text_.has_value(); }

async::Task<std::optional<std::filesystem::path>> DropItem::loadFileURL() const {
    if (!hasFileURL()) co_return std::nullopt;
    // The lambda holds its own copy of the URL, so the background job never reads the item.
    auto load = async::runInBackground(async::Priority::userInitiated,
                                       [url = *url_]() -> std::optional<std::filesystem::path> {
                                           const QString path = url.toLocalFile();
                                           if (path.isEmpty()) return std::nullopt;
                                           return std::filesystem::path(path.toStdString());
                                       });
    co_return co_await load;
}

async::Task<std::optional<std::string>> DropItem::loadString() const {
    if (!text_) co_return std::nullopt;
    auto load = async::runInBackground(async::Priority::userInitiated,
                                       [text = *text_] { return text.toStdString(); });
    // An empty text comes back as an empty string, not as none.
    co_return std::optional<std::string>(co_await load);
}

}  // namespace quorvel
