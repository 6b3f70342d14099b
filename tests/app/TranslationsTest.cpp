// Qt's own texts in the program's one language: key names in menus, standard buttons and the
// open panel's labels speak Russian once the translations are installed, whatever the locale.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QKeySequence>
#include <QLocale>
#include <QPushButton>
#include <QTranslator>

#include "app/Translations.hpp"

namespace quorvel {
namespace {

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

    for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    QLocale::setDefault(before);
}

}  // namespace
}  // namespace quorvel
