// Qt's own texts in the program's one language: key names in menus, standard buttons and the
// open panel's labels speak Russian once the translations are installed, whatever the locale; the
// open panel's columns show types, sizes and dates in Russian, each as wide as what it shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeySequence>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QTreeView>

#include "app/Translations.hpp"
#include "model/ModelDialogs.hpp"
#include "ui/WidgetDialogs.hpp"

namespace quorvel {
namespace {

void removeTranslations(const QLocale& before) {
    for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    QLocale::setDefault(before);
}

TEST(Translations, QtsOwnTextsAreRussian) {
    const QLocale before;
    ASSERT_TRUE(Translations::installRussian(*qApp)) << "qtbase_ru.qm is not installed";
    EXPECT_EQ(QLocale().language(), QLocale::Russian);

    struct Case {
        QString shown;
        const char* expected;
    };
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Open);
    QFileDialog panel;
    panel.setOption(QFileDialog::DontUseNativeDialog);
    for (const Case& c : {Case{QKeySequence(Qt::Key_Space).toString(QKeySequence::NativeText), "Пробел"},
                          Case{buttons.button(QDialogButtonBox::Ok)->text(), "ОК"},
                          Case{buttons.button(QDialogButtonBox::Cancel)->text(), "Отмена"},
                          Case{buttons.button(QDialogButtonBox::Open)->text(), "Открыть"},
                          Case{panel.labelText(QFileDialog::LookIn), "Перейти к:"},
                          Case{panel.labelText(QFileDialog::FileName), "&Имя файла:"},
                          Case{panel.labelText(QFileDialog::FileType), "Типы файлов:"}})
        EXPECT_EQ(c.shown.toStdString(), c.expected);

    removeTranslations(before);
}

// The open panel as the program makes it, on a folder of its own: a folder and a file of 100 KiB
// changed on 18 December 2024 at 14:02.
TEST(Translations, TheOpenPanelShowsItsColumnsInRussian) {
    const QLocale before;
    ASSERT_TRUE(Translations::installRussian(*qApp)) << "qtbase_ru.qm is not installed";
    QTemporaryDir root;
    const QDateTime changed(QDate(2024, 12, 18), QTime(14, 2));
    ASSERT_TRUE(QDir(root.path()).mkdir(QStringLiteral("Альбом")));
    QFile song(root.filePath(QStringLiteral("song.wav")));
    ASSERT_TRUE(song.open(QIODevice::WriteOnly));
    song.write(QByteArray(102400, '\0'));
    ASSERT_TRUE(song.setFileTime(changed, QFileDevice::FileModificationTime));
    song.close();

    OpenPanelRequest request;
    request.title = "Добавить музыку в Quorvel";
    request.prompt = "Добавить";
    request.allowedContentTypes = {"audio/*"};
    const auto panel = WidgetDialogs::makeOpenPanel(request, nullptr, root.path());
    panel->setViewMode(QFileDialog::Detail);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    auto* view = panel->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(view, nullptr);
    const auto row = [&](const QString& name) {
        const QModelIndex folder = view->rootIndex();
        for (int r = 0; r < view->model()->rowCount(folder); ++r)
            if (view->model()->index(r, 0, folder).data().toString() == name) return r;
        return -1;
    };
    const auto shown = [&](const QString& name, int column) {
        const int r = row(name);
        return r < 0 ? QString() : view->model()->index(r, column, view->rootIndex()).data().toString();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown(QStringLiteral("song.wav"), 2).isEmpty(); }, 10000));
    QTest::qWait(50);

    EXPECT_EQ(shown(QStringLiteral("Альбом"), 2).toStdString(), "Папка");
    EXPECT_EQ(shown(QStringLiteral("Альбом"), 1).toStdString(), "") << "a folder has no size";
    EXPECT_EQ(shown(QStringLiteral("song.wav"), 1).toStdString(), "100,00 кБ");
    EXPECT_EQ(shown(QStringLiteral("song.wav"), 3).toStdString(), "18.12.2024 14:02");
    EXPECT_EQ(
        shown(QStringLiteral("Альбом"), 3).toStdString(),
        QLocale()
            .toString(QFileInfo(root.filePath(QStringLiteral("Альбом"))).lastModified(), QLocale::ShortFormat)
            .toStdString());

    // Every column is at least as wide as the widest text it shows.
    const QAbstractItemView& asView = *view;
    for (int column : {1, 2, 3})
        EXPECT_GE(view->header()->sectionSize(column), asView.sizeHintForColumn(column))
            << "column " << column;

    // What Qt keeps of the panel for every Qt program of the user is its widths, not these modes.
    const int dateWidth = view->header()->sectionSize(3);
    panel->reject();
    for (int column = 0; column < view->header()->count(); ++column)
        EXPECT_EQ(view->header()->sectionResizeMode(column), QHeaderView::Interactive) << "column " << column;
    EXPECT_TRUE(view->header()->stretchLastSection());
    EXPECT_GE(view->header()->sectionSize(3), dateWidth);
    removeTranslations(before);
}

}  // namespace
}  // namespace quorvel
