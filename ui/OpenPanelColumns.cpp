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
    auto* view = panel.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (view == nullptr) return;
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(name, QHeaderView::Stretch);
    for (const Column column : {size, type, modified})
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    // Qt keeps a file panel's column layout in settings that every Qt program of the user shares:
    // before the panel closes and is kept, its columns go back to Qt's own modes, at their widths.
    QObject::connect(&panel, &QDialog::finished, header, [header] {
        for (int column = 0; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::Interactive);
        header->setStretchLastSection(true);
    });
}

}  // namespace quorvel::OpenPanelColumns
