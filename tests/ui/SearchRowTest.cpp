// The search row's count and field, and the empty state over the song table: its texts, its
// button and its drops.
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include "tests/ui/ContentFixture.hpp"
#include "ui/EmptyState.hpp"
#include "ui/SearchRow.hpp"
#include "ui/SongArea.hpp"

namespace quorvel {
namespace {

// The tests change the model, type into the search field or send drops, and read the row's count
// and the empty state's texts and button straight afterwards. Model changes reach these widgets
// within the call, so no waiting is needed except for an import, which runs in the background. The
// empty state covers two cases, a collection without songs and a search without matches, and
// offers its button only in the first.
class SearchRowTest : public testing::ContentTest {
protected:
    QString count() const { return content->searchRow()->count()->text(); }
    EmptyState* empty() const { return content->songArea()->emptyState(); }
    QString message() const { return empty()->message()->text(); }
    // Asks whether the button would show if the empty state did, so the answer does not depend on
    // the empty state itself being visible.
    bool choosable() const { return empty()->chooseButton()->isVisibleTo(empty()); }

    // Drags `data` onto the empty state and drops it there; whether the drop was taken.
    bool dropOnEmptyState(const QMimeData& data) {
        const QPoint at = empty()->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(empty(), &enter);
        // A real drag delivers no drop where its entry was refused, so the helper stops here as
        // well.
        if (!enter.isAccepted()) return false;
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(empty(), &drop);
        return drop.isAccepted();
    }
};

TEST_F(SearchRowTest, TheCountIsTheWholeCollectionWhateverTheSearchShows) {
    std::vector<Track> tracks = songs(12);
    // Titles follow the file names when the library loads, so the names carry them.
    tracks[2] = testing::makeTrack("Танго утра", "Артист");
    tracks[5].artist = "Оркестр танго";
    tracks[9] = testing::makeTrack("ТАНГО", "Артист");
    startWith({collection("Сет", tracks), collection("Один", songs(1)), collection("Пусто")});
    show();
    EXPECT_EQ(count(), QStringLiteral("12 треков"));

    // Three of the twelve songs match, two by title and one by artist, whatever the case. The
    // count must still say 12, because it is taken from the collection and not from the matches.
    testing::typeText(content->searchRow()->field(), QStringLiteral("танго"));
    EXPECT_EQ(model->search(), "танго") << "every keystroke is written";
    EXPECT_EQ(model->visibleTracks().size(), 3U);
    EXPECT_EQ(count(), QStringLiteral("12 треков"));
    EXPECT_FALSE(empty()->isVisible());

    model->select(model->playlists()[1].id);
    EXPECT_EQ(count(), QStringLiteral("1 треков")) << "the same word for every number";
    model->select(model->playlists()[2].id);
    EXPECT_EQ(count(), QStringLiteral("0 треков"));
    model->setSelectedID(std::nullopt);
    EXPECT_EQ(count(), QStringLiteral("0 треков")) << "no collection shown";
}

TEST_F(SearchRowTest, TheFieldShowsASearchSetElsewhere) {
    startWith({collection("Сет", songs(3))});
    show();
    QLineEdit* field = content->searchRow()->field();
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Найти песню"));
    EXPECT_EQ(field->width(), 130);
    model->setSearch("Песня 2");
    EXPECT_EQ(field->text(), QStringLiteral("Песня 2"));
    // The field still holds the text set through the model; without clearing it, typing would add
    // to that text.
    field->clear();
    testing::typeText(field, QStringLiteral("x"));
    EXPECT_EQ(model->search(), "x");
}

TEST_F(SearchRowTest, TheEmptyStateTellsADropFromASearchThatFindsNothing) {
    startWith({collection("Сет", songs(3)), collection("Пусто")});
    show();
    EXPECT_FALSE(empty()->isVisible()) << "the table has rows";

    model->setSearch("нет такой");
    EXPECT_TRUE(empty()->isVisible());
    EXPECT_EQ(message(), QStringLiteral("Ничего не найдено"));
    EXPECT_FALSE(choosable());

    model->setSearch("");
    EXPECT_FALSE(empty()->isVisible());

    model->select(model->playlists()[1].id);
    EXPECT_TRUE(empty()->isVisible());
    EXPECT_EQ(message(), QStringLiteral("Перетащите сюда музыку"));
    EXPECT_TRUE(choosable());
    EXPECT_EQ(empty()->chooseButton()->text(), QStringLiteral("Выбрать файлы…"));

    // The search is not trimmed: even in a collection without songs, a single space switches the
    // message and hides the button.
    model->setSearch(" ");
    EXPECT_EQ(message(), QStringLiteral("Ничего не найдено")) << "one space is a search";
    EXPECT_FALSE(choosable());
    model->setSearch("");
    EXPECT_EQ(message(), QStringLiteral("Перетащите сюда музыку"));
    EXPECT_TRUE(choosable());
}

TEST_F(SearchRowTest, ChoosingFilesOpensThePanelUnlessAnImportRuns) {
    startWith({collection("Пусто")});
    show();
    QPushButton* choose = empty()->chooseButton();
    model->setIsImporting(true);
    EXPECT_FALSE(choose->isEnabled());
    model->setIsImporting(false);
    EXPECT_TRUE(choose->isEnabled());
    click(choose);
    // The panel is only recorded by the test's dialogs, so its title can be read without a real
    // file dialog opening.
    ASSERT_EQ(dialogs->panels.size(), 1U);
    EXPECT_EQ(dialogs->panels[0].title, "Добавить музыку в Quorvel");
}

TEST_F(SearchRowTest, DropsOnTheEmptyStateGoToTheShownCollectionsEnd) {
    startWith({collection("Пусто"), collection("Другая")});
    show();
    const auto path = songPath("Полька", 1);
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(path.string()))});
    EXPECT_TRUE(dropOnEmptyState(files));
    // Both conditions are needed: the importing flag alone could be false before the import has
    // begun, and a song alone could be there before it has ended.
    ASSERT_TRUE(waitFor([&] { return !model->isImporting() && !shown().tracks.empty(); }));
    EXPECT_EQ(shown().tracks.size(), 1U);
    EXPECT_EQ(shown().tracks[0].title, "Полька");
    EXPECT_TRUE(model->playlists()[1].tracks.empty());
    EXPECT_FALSE(empty()->isVisible()) << "the song's row is shown";

    // While an import runs the model refuses files.
    model->setSearch("нет такой");
    // The search set above finds nothing and so brings the empty state back over a collection that
    // now has a song. The files are the ones taken before, so the running import is what makes the
    // difference.
    model->setIsImporting(true);
    EXPECT_FALSE(dropOnEmptyState(files));
    model->setIsImporting(false);

    // With no collection shown every drop is refused.
    model->setSelectedID(std::nullopt);
    EXPECT_FALSE(dropOnEmptyState(files));
    QMimeData text;
    text.setText(QStringLiteral("quorvel:track:x:y"));
    EXPECT_FALSE(dropOnEmptyState(text));

    QMimeData other;
    other.setData("application/octet-stream", "x");
    // A collection is selected again so that the refusal below comes from the kind of data and not
    // from having nowhere to put it.
    model->select(model->playlists()[1].id);
    EXPECT_FALSE(dropOnEmptyState(other)) << "neither files nor text";
}

}  // namespace
}  // namespace quorvel
