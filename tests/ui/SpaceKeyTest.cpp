// Space as the application's play/pause shortcut next to controls that act on Space themselves:
// a focused control gets its own Space, everywhere else the shortcut plays and pauses.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "ui/SpaceKey.hpp"

namespace quorvel {
namespace {

// A window with one control of each kind and the application's Space shortcut, as the menu bar
// has it: it works from every window.
class SpaceKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        checkBox = new QCheckBox(QStringLiteral("Останавливать после текущей песни"));
        button = new QPushButton(QStringLiteral("Повторить подготовку текущей песни"));
        field = new QLineEdit;
        picker = new QComboBox;
        picker->addItems({QStringLiteral("Системный выход"), QStringLiteral("Колонки")});
        slider = new QSlider(Qt::Horizontal);
        list = new QTableView;
        for (QWidget* control :
             std::initializer_list<QWidget*>{checkBox, button, field, picker, slider, list})
            column->addWidget(control);
        playPause = new QAction(QStringLiteral("Воспроизвести / пауза"), window.get());
        playPause->setShortcut(QKeySequence(Qt::Key_Space));
        playPause->setShortcutContext(Qt::ApplicationShortcut);
        window->addAction(playPause);
        QObject::connect(playPause, &QAction::triggered, [this] { ++toggles; });
        QObject::connect(button, &QPushButton::clicked, [this] { ++buttonClicks; });
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Space pressed and released as a keyboard does, with `focus` holding the focus (none: the
    // window itself).
    void pressSpace(QWidget* focus) {
        if (focus != nullptr) {
            focus->setFocus(Qt::MouseFocusReason);
        } else if (QWidget* focused = window->focusWidget()) {
            focused->clearFocus();
        }
        QCoreApplication::processEvents();
        QTest::keyClick(focus != nullptr ? focus : window.get(), Qt::Key_Space);
        QCoreApplication::processEvents();
    }

    std::unique_ptr<QWidget> window;
    QCheckBox* checkBox = nullptr;
    QPushButton* button = nullptr;
    QLineEdit* field = nullptr;
    QComboBox* picker = nullptr;
    QSlider* slider = nullptr;
    QTableView* list = nullptr;
    QAction* playPause = nullptr;
    int toggles = 0;
    int buttonClicks = 0;
};

TEST_F(SpaceKeyTest, WithoutTheRuleTheShortcutTakesTheCheckboxsSpace) {
    // What the rule is for: Qt offers the key to the shortcut first.
    pressSpace(checkBox);
    EXPECT_EQ(toggles, 1);
    EXPECT_FALSE(checkBox->isChecked());
}

TEST_F(SpaceKeyTest, FocusedControlsKeepTheirSpaceAndElsewhereItPlays) {
    QObject owner;
    SpaceKey::leaveToFocusedControls(owner);

    pressSpace(checkBox);
    EXPECT_TRUE(checkBox->isChecked()) << "the box is ticked";
    EXPECT_EQ(toggles, 0) << "and nothing plays";
    pressSpace(checkBox);
    EXPECT_FALSE(checkBox->isChecked());

    pressSpace(button);
    EXPECT_EQ(buttonClicks, 1);
    pressSpace(field);
    EXPECT_EQ(field->text(), QStringLiteral(" "));
    pressSpace(picker);
    EXPECT_EQ(toggles, 0);
    picker->hidePopup();
    pressSpace(list);
    EXPECT_EQ(toggles, 0);

    // A control that does nothing with Space, and the window itself: Space plays and pauses.
    pressSpace(slider);
    EXPECT_EQ(toggles, 1);
    pressSpace(nullptr);
    EXPECT_EQ(toggles, 2);
}

TEST_F(SpaceKeyTest, TheRuleLastsAsLongAsItsOwner) {
    {
        QObject owner;
        SpaceKey::leaveToFocusedControls(owner);
    }
    pressSpace(checkBox);
    EXPECT_EQ(toggles, 1);
}

TEST(SpaceKey, WhichControlsUseSpace) {
    QCheckBox checkBox;
    QPushButton button;
    QLineEdit field;
    QComboBox picker;
    QTableView list;
    QSlider slider;
    QWidget plain;
    EXPECT_TRUE(SpaceKey::usedBy(&checkBox));
    EXPECT_TRUE(SpaceKey::usedBy(&button));
    EXPECT_TRUE(SpaceKey::usedBy(&field));
    EXPECT_TRUE(SpaceKey::usedBy(&picker));
    EXPECT_TRUE(SpaceKey::usedBy(&list));
    EXPECT_FALSE(SpaceKey::usedBy(&slider));
    EXPECT_FALSE(SpaceKey::usedBy(&plain));
    EXPECT_FALSE(SpaceKey::usedBy(nullptr));
}

}  // namespace
}  // namespace quorvel
