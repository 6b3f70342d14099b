// A change of the window's colour scheme reaches every part of the main window at once: the texts
// whose colour is derived from the palette, and the windows that belong to it (the tempo popover,
// the rename and delete dialogs, the error alert, the context menus and the about box), whether
// they were made before the change or after it.
#include <QLabel>
#include <QMenu>
#include <QMessageBox>

#include "tests/ui/ContentFixture.hpp"
#include "ui/AboutBox.hpp"
#include "ui/CollectionTabs.hpp"
#include "ui/DeleteConfirmation.hpp"
#include "ui/ErrorAlert.hpp"
#include "ui/NowPlayingBlock.hpp"
#include "ui/PlaylistTable.hpp"
#include "ui/RenameDialog.hpp"
#include "ui/SystemColors.hpp"
#include "ui/TempoButton.hpp"
#include "ui/TempoControls.hpp"
#include "ui/TempoPopover.hpp"

namespace quorvel {
namespace {

// A dark and a light scheme as the shell gives them to the main window: a whole palette set on
// the window.
QPalette darkScheme() {
    QPalette palette(QColor(0x3a, 0x3a, 0x3d), QColor(0x26, 0x26, 0x28));
    palette.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xea));
    palette.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xea));
    palette.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xea));
    return palette;
}

QPalette lightScheme() {
    QPalette palette(QColor(0xfa, 0xfa, 0xfa), QColor(0xec, 0xec, 0xec));
    palette.setColor(QPalette::WindowText, QColor(0x1d, 0x1d, 0x1f));
    return palette;
}

// How far a text colour stands out from the window behind it: the difference of their lightness,
// with the text's opacity taken into account.
double contrast(const QColor& text, const QColor& window) {
    return std::abs(text.lightnessF() - window.lightnessF()) * text.alphaF();
}

class AppearanceTest : public testing::ContentTest {
protected:
    void SetUp() override {
        startWith({collection("Сет", songs(3)), collection("Банкет")});
        show();
    }

    void TearDown() override {
        // The menus belong to views of the window, which goes first.
        songMenu.reset();
        collectionMenu.reset();
        ContentTest::TearDown();
    }

    void scheme(const QPalette& palette) {
        window->setPalette(palette);
        settle();
    }

    // Every window of the main window's own, as the user can have them open.
    std::vector<std::pair<const char*, QWidget*>> ownedWindows() const {
        return {{"tempo popover", content->nowPlaying()->tempoButton()->popover()},
                {"rename dialog", content->renameDialog()},
                {"delete confirmation", content->deleteConfirmation()},
                {"error alert", content->errorAlert()->box()},
                {"song menu", songMenu.get()},
                {"colour menu", songMenu->actions().at(2)->menu()},
                {"collection menu", collectionMenu.get()},
                {"about box", about.data()}};
    }

    // Opens every one of them.
    void openAll() {
        content->requestRename(shown());
        content->requestDelete(shown());
        model->setErrorMessage("Файл не найден");
        songMenu = content->table()->contextMenu(0);
        collectionMenu = content->tabs()->contextMenu(shown().id);
        about = AboutBox::open(*window, QStringLiteral("О программе Quorvel"), QStringLiteral("Quorvel 1.0"));
        settle();
        ASSERT_NE(content->errorAlert()->box(), nullptr);
        ASSERT_NE(songMenu, nullptr);
        ASSERT_NE(collectionMenu, nullptr);
    }

    void expectScheme(bool dark) {
        for (const auto& [name, owned] : ownedWindows()) {
            ASSERT_NE(owned, nullptr) << name;
            EXPECT_EQ(SystemColors::isDark(owned->palette()), dark) << name;
        }
        // The position under the countdown and the tempo popover's notes are secondary texts of
        // the current scheme, never those of the one they were made in.
        const QColor windowColor = window->palette().color(QPalette::Window);
        QLabel* position = content->nowPlaying()->positionText();
        const QColor positionText = position->palette().color(QPalette::WindowText);
        EXPECT_EQ(positionText, SystemColors::secondaryLabel(window->palette()));
        EXPECT_GT(contrast(positionText, windowColor), 0.2)
            << positionText.name(QColor::HexArgb).toStdString();
        QLabel* hint = content->nowPlaying()->tempoButton()->popover()->controls()->hint();
        EXPECT_EQ(hint->palette().color(QPalette::WindowText),
                  SystemColors::secondaryLabel(window->palette()));
    }

    std::unique_ptr<QMenu> songMenu;
    std::unique_ptr<QMenu> collectionMenu;
    QPointer<QMessageBox> about;
};

TEST_F(AppearanceTest, EveryPartFollowsTheSchemeBothWays) {
    scheme(lightScheme());
    openAll();
    expectScheme(false);

    scheme(darkScheme());
    expectScheme(true);

    scheme(lightScheme());
    expectScheme(false);
}

TEST_F(AppearanceTest, WindowsOpenedInTheDarkAreDark) {
    scheme(darkScheme());
    openAll();
    expectScheme(true);
}

TEST_F(AppearanceTest, ThePositionIsReadableOnTheDarkWindow) {
    scheme(darkScheme());
    QLabel* position = content->nowPlaying()->positionText();
    ASSERT_EQ(position->text(), QStringLiteral("0:00"));
    // What the user sees: the text's pixels stand out from the window behind them.
    const QImage image = position->grab().toImage();
    const QColor background = window->palette().color(QPalette::Window);
    double brightest = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            brightest =
                std::max<double>(brightest, image.pixelColor(x, y).lightnessF() - background.lightnessF());
    EXPECT_GT(brightest, 0.25);
}

}  // namespace
}  // namespace quorvel
