#include "ui/OpenPanelColumns.hpp"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QTreeView>

namespace quorvel::OpenPanelColumns {

namespace {

// The columns of Qt's file model.
enum Column { name = 0, size = 1, type = 2, modified = 3 };

class LocalFormats : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || files == nullptr ||
            (index.column() != size && index.column() != modified))
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        const QLocale locale;
        if (index.column() == modified)
            return locale.toString(files->lastModified(source), QLocale::ShortFormat);
        // A folder shows no size, as in Qt's own model. Qt's Russian locale data names the binary
        // units of its default format in Latin letters ("KiB"); the traditional names are Russian
        // ("кБ", "МБ") on the same base of 1024.
        if (files->isDir(source)) return QString();
        return locale.formattedDataSize(files->size(source), 2, QLocale::DataSizeTraditionalFormat);
    }
};

}  // namespace

void install(QFileDialog& panel) {
    panel.setProxyModel(new LocalFormats(&panel));
    if (auto* view = panel.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = view->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(name, QHeaderView::Stretch);
        for (const Column column : {size, type, modified})
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
}

}  // namespace quorvel::OpenPanelColumns
