#include <QMimeData>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <filesystem>

#include "model/AppModel.hpp"
#include "model/DragTokens.hpp"
#include "platform/async/MainThread.hpp"
#include "ui/PlaylistTable.hpp"
#include "ui/PlaylistTableModel.hpp"

// The song table's drag and drop: rows leave as song tokens; song tokens dropped between rows
// move songs, dropped files and folders are imported there.

namespace quorvel {
namespace {

bool hasOwnText(const QMimeData& data) {
    const QStringList formats = data.formats();
    return std::any_of(formats.begin(), formats.end(),
                       [](const QString& format) { return format.startsWith(QLatin1String("text/plain")); });
}

std::vector<QUrl> fileURLs(const QMimeData& data) {
    std::vector<QUrl> urls;
    if (!data.hasUrls()) return urls;
    for (const QUrl& url : data.urls()) {
        if (url.isLocalFile()) urls.push_back(url);
    }
    return urls;
}

}  // namespace

std::unique_ptr<QMimeData> PlaylistTable::dragData(const std::vector<int>& rows) const {
    QUORVEL_ASSERT_MAIN_THREAD();
    const std::optional<QUuid>& playlistID = model_.selectedID();
    if (!playlistID) return nullptr;
    QStringList tokens;
    for (const int row : rows) {
        if (!rows_->isRow(row)) continue;
        const QUuid& id = rows_->tracks()[static_cast<std::size_t>(row)].id;
        tokens << QString::fromStdString(DragTokens::track(*playlistID, id));
    }
    if (tokens.isEmpty()) return nullptr;
    auto data = std::make_unique<QMimeData>();
    // One token per line: a drop reads each line as one dragged item.
    data->setText(tokens.join(QLatin1Char('\n')));
    return data;
}

std::vector<std::string> PlaylistTable::trackTokens(const QMimeData& data) {
    std::vector<std::string> tokens;
    if (!hasOwnText(data)) return tokens;
    const QString prefix = QString::fromUtf8(DragTokens::trackPrefix.data(),
                                             static_cast<qsizetype>(DragTokens::trackPrefix.size()));
    for (QString line : data.text().split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (line.startsWith(prefix)) tokens.push_back(line.toStdString());
    }
    return tokens;
}

Qt::DropAction PlaylistTable::validateDrop(const QMimeData& data) {
    if (!trackTokens(data).empty()) return Qt::MoveAction;
    if (!fileURLs(data).empty()) return Qt::CopyAction;
    return Qt::IgnoreAction;
}

bool PlaylistTable::acceptDrop(const QMimeData& data, int row) {
    QUORVEL_ASSERT_MAIN_THREAD();
    const std::optional<QUuid> playlistID = model_.selectedID();
    if (!playlistID) return false;
    // Below the last row: no song to go before, so at the end.
    std::optional<QUuid> before;
    if (rows_->isRow(row)) before = rows_->tracks()[static_cast<std::size_t>(row)].id;

    // Tokens win over files that come along.
    if (const std::vector<std::string> tokens = trackTokens(data); !tokens.empty()) {
        model_.acceptTokens(tokens, *playlistID, before);
        return true;
    }
    std::vector<std::filesystem::path> files;
    for (const QUrl& url : fileURLs(data)) files.emplace_back(url.toLocalFile().toStdString());
    if (files.empty() || model_.isImporting()) return false;
    model_.importFiles(std::move(files), *playlistID, before);
    return true;
}

}  // namespace quorvel
