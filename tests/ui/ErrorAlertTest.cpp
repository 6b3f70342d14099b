// The alert of the model's error text: shown while there is one, dismissed or copied, and the
// model's text cleared however it closes.
#include <QClipboard>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include "tests/ui/ContentFixture.hpp"
#include "ui/ErrorAlert.hpp"

namespace quorvel {
namespace {

class ErrorAlertTest : public testing::ContentTest {
protected:
    void SetUp() override {
        startWith({collection("Сет")});
        show();
    }

    QMessageBox* box() const { return content->errorAlert()->box(); }

    // The buttons' texts in the order they stand.
    std::vector<QString> buttonTexts() const {
        std::vector<QString> texts;
        auto* buttons = box()->findChild<QDialogButtonBox*>();
        for (QAbstractButton* button : buttons->buttons()) texts.push_back(button->text());
        return texts;
    }
};

TEST_F(ErrorAlertTest, ShowsTheTextVerbatimWithItsTwoButtons) {
    EXPECT_EQ(box(), nullptr);
    const std::string text = "Воспроизведение «<b>Танго</b>» · Файл не найден [Quorvel.PCM 2]";
    model->setErrorMessage(text);
    ASSERT_NE(box(), nullptr);
    EXPECT_EQ(box()->windowTitle(), QStringLiteral("Quorvel"));
    EXPECT_EQ(box()->text(), QString::fromStdString(text));
    EXPECT_EQ(box()->textFormat(), Qt::PlainText) << "never read as markup";
    EXPECT_EQ(buttonTexts(),
              (std::vector<QString>{QStringLiteral("Понятно"), QStringLiteral("Скопировать ошибку")}));
    EXPECT_EQ(box()->windowModality(), Qt::WindowModal);
}

TEST_F(ErrorAlertTest, UnderstoodClearsTheModelsText) {
    model->setErrorMessage("Не добавлено файлов: 1");
    click(content->errorAlert()->dismissButton());
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(box(), nullptr);
}

TEST_F(ErrorAlertTest, CopyingPutsTheTextOnTheClipboardAndCloses) {
    QGuiApplication::clipboard()->setText(QStringLiteral("старое"));
    model->setErrorMessage("Не удалось сохранить коллекцию: диск заполнен");
    click(content->errorAlert()->copyButton());
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("Не удалось сохранить коллекцию: диск заполнен"));
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(box(), nullptr);
}

TEST_F(ErrorAlertTest, ReturnClosesTheAlertEvenAfterACopyLeftTheFocusOnCopying) {
    // The first alert is copied with a click, which leaves the focus on that button.
    model->setErrorMessage("первая ошибка");
    ASSERT_TRUE(QTest::qWaitForWindowActive(box()));
    // A real click focuses the button as it presses it.
    content->errorAlert()->copyButton()->setFocus(Qt::MouseFocusReason);
    click(content->errorAlert()->copyButton());
    ASSERT_EQ(box(), nullptr);

    // The same alert comes back for the next text; Return must close it, not copy again.
    QGuiApplication::clipboard()->setText(QStringLiteral("скопировано раньше"));
    model->setErrorMessage("вторая ошибка");
    ASSERT_NE(box(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(box()));
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused, content->errorAlert()->dismissButton());
    QTest::keyClick(focused, Qt::Key_Return);
    settle();
    EXPECT_EQ(box(), nullptr);
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("скопировано раньше"));

    // Even with the focus moved onto the copy button by hand, Return closes without copying.
    model->setErrorMessage("третья ошибка");
    ASSERT_NE(box(), nullptr);
    content->errorAlert()->copyButton()->setFocus();
    QTest::keyClick(content->errorAlert()->copyButton(), Qt::Key_Return);
    settle();
    EXPECT_EQ(box(), nullptr);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("скопировано раньше"));
}

TEST_F(ErrorAlertTest, ANewTextReplacesTheOneShownAndEscapeClosesToo) {
    model->setErrorMessage("первая");
    QMessageBox* shown = box();
    model->setErrorMessage("вторая");
    EXPECT_EQ(box(), shown) << "the same alert";
    EXPECT_EQ(box()->text(), QStringLiteral("вторая"));

    QTest::keyClick(box(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(box(), nullptr);

    // Shown again for the next text.
    model->setErrorMessage("третья");
    ASSERT_NE(box(), nullptr);
    EXPECT_EQ(box()->text(), QStringLiteral("третья"));
}

// A song named by a file name of 6,000 bytes that are not UTF-8: each shows as a replacement
// character. The alert cuts the name in the middle and stays within the screen; the copy is whole.
TEST_F(ErrorAlertTest, ALongNameIsCutInTheMiddleAndCopiedWhole) {
    std::string name = "Начало";
    for (int i = 0; i < 6000; ++i) name += "\xEF\xBF\xBD";
    name += "конец.wav";
    const std::string text =
        "Воспроизведение «" + name + "» · Файл «" + name +
        "» недоступен. Подключите диск или добавьте файл заново. [Quorvel.QuorvelError, 0]";
    model->setErrorMessage(text);
    ASSERT_NE(box(), nullptr);
    const QString shown = box()->text();
    EXPECT_LT(shown.size(), 400) << shown.size() << " characters shown";
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Воспроизведение «Начало")));
    EXPECT_TRUE(shown.contains(QStringLiteral("конец.wav» · Файл «Начало")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral(
        "конец.wav» недоступен. Подключите диск или добавьте файл заново. [Quorvel.QuorvelError, 0]")));
    EXPECT_EQ(shown.count(QChar(0x2026)), 2) << "each name cut once";
    const QRect screen = box()->screen()->availableGeometry();
    EXPECT_LE(box()->sizeHint().width(), screen.width());
    EXPECT_LE(box()->sizeHint().height(), screen.height());

    click(content->errorAlert()->copyButton());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(text))
        << "the copy is the whole text";
}

// Short names and ordinary sentences stay as they are; an unbroken run without quotes (a long
// file name in an import's list) is cut as well.
TEST_F(ErrorAlertTest, OnlyWhatIsTooWideIsCut) {
    const QString ordinary = QStringLiteral(
        "Воспроизведение «Танго» · Файл «Танго» недоступен. Подключите диск или добавьте файл заново.");
    model->setErrorMessage(ordinary.toStdString());
    EXPECT_EQ(box()->text(), ordinary);

    const QString run = QString(300, QLatin1Char('x')) + QStringLiteral(".mp3");
    model->setErrorMessage(("Не добавлено файлов: 1.\n" + run + ": Формат не поддерживается").toStdString());
    const QString shown = box()->text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Не добавлено файлов: 1.\nxxx")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("x.mp3: Формат не поддерживается")));
    EXPECT_LT(shown.size(), 150);
    EXPECT_EQ(shown.count(QChar(0x2026)), 1);
}

TEST_F(ErrorAlertTest, ATextClearedElsewhereTakesTheAlertAway) {
    model->setErrorMessage("ошибка");
    ASSERT_NE(box(), nullptr);
    model->setErrorMessage(std::nullopt);
    settle();
    EXPECT_EQ(box(), nullptr);
    model->setErrorMessage("");
    ASSERT_NE(box(), nullptr) << "an empty text is still a text";
    EXPECT_EQ(box()->text(), QString());
}

}  // namespace
}  // namespace quorvel
