// Renaming and deleting a collection from its tab's context menu: the dialogs and what reaches the
// model.
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "tests/ui/ContentFixture.hpp"
#include "ui/CollectionTabs.hpp"
#include "ui/DeleteConfirmation.hpp"
#include "ui/RenameDialog.hpp"

namespace quorvel {
namespace {

// Drives the real dialogs through the window content: a menu entry opens one, its own widgets are
// typed into or clicked, and the result is read back from the model, so a break anywhere on that
// path shows up here.
class CollectionDialogsTest : public testing::ContentTest {
protected:
    // Chooses an entry of the collection tab's context menu ("Переименовать…" is the first,
    // "Удалить коллекцию…" the second).
    void chooseFromMenu(const QUuid& id, int entry) {
        // The menu is never popped up. Its action is triggered directly and the menu is destroyed
        // when this helper returns, so whatever the action opens has to outlive it.
        auto menu = content->tabs()->contextMenu(id);
        ASSERT_NE(menu, nullptr);
        menu->actions().at(entry)->trigger();
        settle();
    }
    // The button comes as a pointer to a RenameDialog getter, so one helper covers both saving and
    // cancelling. Selecting the text first makes the typed characters replace the offered name
    // instead of being added to it.
    void rename(const QUuid& id, const QString& typed, QPushButton* (RenameDialog::*button)() const) {
        chooseFromMenu(id, 0);
        RenameDialog* dialog = content->renameDialog();
        ASSERT_TRUE(dialog->isVisible());
        dialog->field()->selectAll();
        testing::typeText(dialog->field(), typed);
        click((dialog->*button)());
    }

    // The bounds-checked at() turns a missing collection into an exception, and so a failed test,
    // instead of a read past the end.
    QString name(std::size_t index) const {
        return QString::fromStdString(model->playlists().at(index).name);
    }
};

TEST_F(CollectionDialogsTest, RenamingOffersTheNameAndSavesTheTypedOne) {
    startWith({collection("Свадьба"), collection("Банкет")});
    show();
    // Copied by value, so the id can still be compared after the model's list changes.
    const QUuid banquet = model->playlists()[1].id;
    chooseFromMenu(banquet, 0);
    RenameDialog* dialog = content->renameDialog();
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_TRUE(content->renaming());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Название коллекции"));
    EXPECT_EQ(dialog->field()->text(), QStringLiteral("Банкет"));
    EXPECT_EQ(dialog->field()->placeholderText(), QStringLiteral("Название"));
    EXPECT_EQ(content->contextCollectionID(), banquet);

    dialog->field()->selectAll();
    testing::typeText(dialog->field(), QStringLiteral("  Фуршет "));
    // The spaces are still there while the dialog is open; they go only when the name is saved.
    EXPECT_EQ(content->renameText(), QStringLiteral("  Фуршет "));
    click(dialog->saveButton());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(content->renaming());
    EXPECT_EQ(name(1), QStringLiteral("Фуршет")) << "the model trims the name";
    EXPECT_EQ(name(0), QStringLiteral("Свадьба"));
}

TEST_F(CollectionDialogsTest, CancelOrABlankNameChangesNothing) {
    startWith({collection("Свадьба")});
    show();
    const QUuid id = model->playlists()[0].id;
    rename(id, QStringLiteral("Другое"), &RenameDialog::cancelButton);
    EXPECT_FALSE(content->renameDialog()->isVisible());
    EXPECT_EQ(name(0), QStringLiteral("Свадьба"));

    // Saving is pressed here, not cancelling: a name made only of spaces has to leave the old one
    // in place.
    rename(id, QStringLiteral("   "), &RenameDialog::saveButton);
    EXPECT_EQ(name(0), QStringLiteral("Свадьба"));

    // Return saves, as the default button.
    chooseFromMenu(id, 0);
    // The last text typed was three spaces, so finding the old name shows that the field is filled
    // from the model at each opening.
    EXPECT_EQ(content->renameDialog()->field()->text(), QStringLiteral("Свадьба")) << "refilled";
    content->renameDialog()->field()->selectAll();
    testing::typeText(content->renameDialog()->field(), QStringLiteral("Юбилей"));
    // The key goes to the text field, not to a button, which is what a user who has just typed
    // would do.
    QTest::keyClick(content->renameDialog()->field(), Qt::Key_Return);
    settle();
    EXPECT_EQ(name(0), QStringLiteral("Юбилей"));
}

TEST_F(CollectionDialogsTest, DeletingAsksFirstAndDeletesOnlyWhenConfirmed) {
    startWith({collection("Свадьба", songs(2)), collection("Банкет")});
    show();
    const QUuid wedding = model->playlists()[0].id;
    chooseFromMenu(wedding, 1);
    DeleteConfirmation* confirmation = content->deleteConfirmation();
    ASSERT_TRUE(confirmation->isVisible());
    EXPECT_TRUE(content->deleting());
    EXPECT_EQ(confirmation->text(), QStringLiteral("Удалить коллекцию? Файлы останутся на диске."));
    EXPECT_EQ(confirmation->deleteButton()->text(), QStringLiteral("Удалить коллекцию"));
    EXPECT_EQ(confirmation->buttonRole(confirmation->deleteButton()), QMessageBox::DestructiveRole);

    click(confirmation->cancelButton());
    EXPECT_FALSE(confirmation->isVisible());
    EXPECT_FALSE(content->deleting());
    EXPECT_EQ(model->playlists().size(), 2U);

    // The pointer taken at the first opening is used again, so the test relies on the same
    // confirmation object serving later openings.
    chooseFromMenu(wedding, 1);
    QTest::keyClick(confirmation, Qt::Key_Escape);
    settle();
    EXPECT_EQ(model->playlists().size(), 2U) << "Escape cancels";

    chooseFromMenu(wedding, 1);
    click(confirmation->deleteButton());
    ASSERT_EQ(model->playlists().size(), 1U);
    EXPECT_EQ(name(0), QStringLiteral("Банкет"));
    // The selection must rest on a collection that still exists, here the only one left.
    EXPECT_EQ(model->selectedID(), model->playlists()[0].id);
}

TEST_F(CollectionDialogsTest, DeletingTheCollectionOfThePlayingSongAsksTheModelsQuestionAfterwards) {
    const Track song = songFile("Вальс", 10);
    startWith({collection("Свадьба", {song})});
    show();
    model->play(song, shown().id);
    // Playback has to be running before the deletion, or the model would have no reason to ask its
    // own question.
    ASSERT_TRUE(waitFor([&] { return player().isPlaying(); }));

    chooseFromMenu(shown().id, 1);
    click(content->deleteConfirmation()->deleteButton());
    ASSERT_EQ(dialogs->alerts.size(), 1U) << "the model asks about the playing song";
    EXPECT_FALSE(content->deleteConfirmation()->isVisible()) << "the two questions are never up together";
    // The confirmed deletion is held back until the model's question is answered.
    EXPECT_EQ(model->playlists().size(), 1U);
    EXPECT_TRUE(player().isPlaying()) << "nothing happens before the answer";
    dialogs->answer(RemovalAnswer::removeAndStop);
    settle();
    ASSERT_EQ(model->playlists().size(), 1U);
    // The count is 1 before and after the answer, so only the name tells the replacement from the
    // deleted collection.
    EXPECT_EQ(name(0), QStringLiteral("Моя музыка")) << "the last one is replaced";
    EXPECT_EQ(model->currentTrack(), std::nullopt);
    EXPECT_FALSE(player().isPlaying());
}

}  // namespace
}  // namespace quorvel
