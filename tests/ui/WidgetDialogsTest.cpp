// The model's dialogs as widgets, on the offscreen platform: the open panel takes files and folders
// at once, and the removal alert answers with its harmless button unless the other is chosen.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>

#include "ui/WidgetDialogs.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

OpenPanelRequest importPanel() {
    OpenPanelRequest request;
    request.title = "Добавить музыку в Quorvel";
    request.prompt = "Добавить";
    request.allowedContentTypes = {"audio/*", "video/mp4"};
    return request;
}

// Filled by position: message, informative text, label of the harmless button, label of the
// destructive one.
RemovalAlert removalAlert() {
    return RemovalAlert{"Удалить воспроизводимую композицию из плейлиста?", "Сейчас играет «x».", "Отмена",
                        "Удалить и остановить"};
}

// Qt's own file dialog holds a list view and a tree view and shows one at a time; its sidebar is
// an item view too, so the names tell them apart. Gives null while the panel is not shown.
QAbstractItemView* visibleFileView(QFileDialog& panel) {
    for (auto* view : panel.findChildren<QAbstractItemView*>()) {
        if ((view->objectName() == "listView" || view->objectName() == "treeView") && view->isVisible())
            return view;
    }
    return nullptr;
}

TEST(WidgetDialogs, TheOpenPanelOffersAudioFilesAndFoldersSeveralAtOnce) {
    const auto panel = WidgetDialogs::makeOpenPanel(importPanel());
    EXPECT_EQ(panel->windowTitle(), "Добавить музыку в Quorvel");
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), "Добавить");
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFiles);
    // A native dialog has no Qt child widgets, so the views and buttons these tests look up exist
    // only with this option.
    EXPECT_TRUE(panel->testOption(QFileDialog::DontUseNativeDialog));
    const QString filter = panel->nameFilters().join(' ');
    for (const char* pattern : {"*.mp3", "*.flac", "*.wav", "*.m4a", "*.mp4"})
        EXPECT_TRUE(filter.contains(pattern)) << pattern << " in " << filter.toStdString();
    for (auto* view : panel->findChildren<QAbstractItemView*>()) {
        if (view->objectName() == "listView" || view->objectName() == "treeView") {
            EXPECT_EQ(view->selectionMode(), QAbstractItemView::ExtendedSelection);
        }
    }
}

TEST(WidgetDialogs, ConfirmingThePanelTakesTheSelectedFilesAndFolders) {
    QTemporaryDir folder;
    const fs::path root = folder.path().toStdString();
    fs::create_directories(root / "album");
    std::ofstream(root / "song.mp3") << "x";
    // Stays unselected, so a result that took the folder's whole content would show.
    std::ofstream(root / "other.mp3") << "x";

    const auto panel = WidgetDialogs::makeOpenPanel(importPanel());
    panel->setDirectory(folder.path());
    panel->show();
    QAbstractItemView* view = visibleFileView(*panel);
    ASSERT_NE(view, nullptr);
    // The view shows Qt's file model through the panel's proxy.
    QAbstractProxyModel* shown = panel->proxyModel();
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(view->model(), shown);
    auto* files = qobject_cast<QFileSystemModel*>(shown->sourceModel());
    ASSERT_NE(files, nullptr);
    const QString album = QString::fromStdString((root / "album").string());
    const QString song = QString::fromStdString((root / "song.mp3").string());
    // QFileSystemModel reads folders on a thread of its own, so both entries are awaited before
    // their indexes are mapped and selected.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return files->index(song).isValid() && files->index(album).isValid(); }));
    // The index belongs to the file model and has to be mapped to the proxy's before the view's
    // selection can use it. Select without Clear lets the second call add to the first.
    view->selectionModel()->select(shown->mapFromSource(files->index(album)),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view->selectionModel()->select(shown->mapFromSource(files->index(song)),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);

    auto* buttons = panel->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QPushButton* confirm = buttons->button(QDialogButtonBox::Open);
    ASSERT_NE(confirm, nullptr);
    // The button follows the selection, and clicking a disabled button does nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return confirm->isEnabled(); }));
    EXPECT_EQ(confirm->text().toStdString(), "Добавить") << "not renamed to open the selected folder";
    // click() runs the connected slots before it returns, so the result can be read at once.
    confirm->click();
    EXPECT_EQ(panel->result(), QDialog::Accepted) << "a selected folder is taken, not opened";
    EXPECT_EQ(WidgetDialogs::chosenPaths(*panel), (std::vector<fs::path>{root / "album", root / "song.mp3"}));
}

TEST(WidgetDialogs, TheOpenPanelsFilterHasAName) {
    const auto panel = WidgetDialogs::makeOpenPanel(importPanel());
    // All types share one entry, so the user does not have to switch filters between formats.
    ASSERT_EQ(panel->nameFilters().size(), 1);
    const QString filter = panel->nameFilters().front();
    EXPECT_TRUE(filter.startsWith("Аудиофайлы (*.")) << filter.toStdString();
    EXPECT_TRUE(filter.endsWith(')')) << filter.toStdString();
}

// The user's folders as the desktop names them (XDG_MUSIC_DIR in user-dirs.dirs), for one test.
class UserFolders {
public:
    // Writes a user-dirs.dirs into a temporary folder and points XDG_CONFIG_HOME there, where Qt
    // looks up the music folder. The file is closed before the variable changes, so a reader finds
    // its full content.
    explicit UserFolders(const QString& music) : previous_(qgetenv("XDG_CONFIG_HOME")) {
        QFile dirs(config_.filePath("user-dirs.dirs"));
        EXPECT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_MUSIC_DIR=\"" + music.toUtf8() + "\"\n");
        dirs.close();
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
    }
    // A variable that was unset comes back empty, which counts as unset under the XDG rules.
    // config_ is removed after this body, when nothing points to it any more.
    ~UserFolders() { qputenv("XDG_CONFIG_HOME", previous_); }
    UserFolders(const UserFolders&) = delete;
    UserFolders& operator=(const UserFolders&) = delete;

private:
    QTemporaryDir config_;
    QByteArray previous_;
};

// Answers the next open panel that comes up with `act`, given the panel.
void answerNextPanel(std::function<void(QFileDialog&)> act) {
    // The panel runs its own event loop inside the call that opens it, so the caller cannot act on
    // it after that call. A timer started beforehand fires within that loop and finds the panel
    // there.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act = std::move(act)] {
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // No panel yet, or a different modal widget: the next tick tries again.
        if (panel == nullptr || !panel->isVisible()) return;
        poll->deleteLater();
        // Stopped before act runs: act may wait in a nested event loop, where a running timer
        // would answer the same panel a second time.
        poll->stop();
        act(*panel);
    });
    poll->start(20);
}

TEST(WidgetDialogs, TheOpenPanelOpensInTheMusicFolderThenWhereTheLastImportCameFrom) {
    QTemporaryDir root;
    const QString music = root.filePath("Музыка");
    const QString concert = root.filePath("Концерт");
    // Both folders must exist on disk before they are used: musicFolder() passes over a missing
    // one, as the end of this test shows.
    ASSERT_TRUE(QDir().mkpath(music));
    ASSERT_TRUE(QDir().mkpath(concert));
    std::ofstream((fs::path(concert.toStdString()) / "song.mp3")) << "x";
    UserFolders folders(music);
    EXPECT_EQ(WidgetDialogs::musicFolder(), music);

    // One object serves the calls below, since the folder of the last import has to carry over
    // from one panel to the next.
    WidgetDialogs dialogs;
    struct Opened {
        QString folder;
        ModelDialogs::ChosenFiles chosen;
    };
    // Opens the panel; `choose` names a file to take from the folder it is sent to, or none to cancel.
    const auto open = [&](const QString& sendTo, const QString& choose) {
        Opened opened;
        // The references to locals hold because chooseFiles() returns only after the panel is
        // answered, which the check of answered below confirms.
        answerNextPanel([&](QFileDialog& panel) {
            // Recorded before setDirectory() moves the panel, so this is the folder it opened in.
            opened.folder = panel.directory().absolutePath();
            if (choose.isEmpty()) {
                panel.reject();
                return;
            }
            panel.setDirectory(sendTo);
            panel.selectFile(QDir(sendTo).filePath(choose));
            QPushButton* confirm = panel.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
            EXPECT_TRUE(QTest::qWaitFor([&] { return confirm->isEnabled(); }));
            confirm->click();
            // Never left waiting: a panel that did not take the file is closed as cancelled.
            if (panel.isVisible()) {
                ADD_FAILURE() << "the panel did not take " << choose.toStdString();
                panel.reject();
            }
        });
        bool answered = false;
        dialogs.chooseFiles(importPanel(), [&](ModelDialogs::ChosenFiles chosen) {
            opened.chosen = std::move(chosen);
            answered = true;
        });
        EXPECT_TRUE(answered);
        return opened;
    };

    // This import succeeds and moves the starting folder from music to concert. The later calls
    // pass no file name, so they cancel and just report where the panel opened.
    Opened first = open(concert, "song.mp3");
    EXPECT_EQ(first.folder, music) << "the first panel opens in the music folder";
    ASSERT_TRUE(first.chosen.has_value());
    EXPECT_EQ(*first.chosen, std::vector<fs::path>{fs::path(concert.toStdString()) / "song.mp3"});
    EXPECT_EQ(open({}, {}).folder, concert) << "where the last import came from";
    EXPECT_EQ(open({}, {}).folder, concert) << "a cancelled panel changes nothing";
    // A remembered folder is used only while it exists; once it is gone the panel falls back to
    // the music folder.
    ASSERT_TRUE(QDir(concert).removeRecursively());
    EXPECT_EQ(open({}, {}).folder, music) << "the last folder is gone";

    // Without a music folder on disk, the home folder.
    ASSERT_TRUE(QDir(music).removeRecursively());
    // user-dirs.dirs still names the music folder here, so the answer depends on the disk and not
    // on the entry alone.
    EXPECT_EQ(WidgetDialogs::musicFolder(), QDir::homePath());
    EXPECT_EQ(WidgetDialogs::makeOpenPanel(importPanel())->directory().absolutePath(), QDir::homePath());
}

TEST(WidgetDialogs, TheRemovalAlertCutsALongTitleInTheMiddle) {
    RemovalAlert alert = removalAlert();
    // The words at both ends show which parts survive. Keeping the end matters, because the
    // closing quote and the question come after the title.
    const std::string title = "Начало" + std::string(5000, 'x') + "конец";
    alert.informativeText = "Сейчас играет «" + title + "». Удалить её и остановить воспроизведение?";
    const auto box = WidgetDialogs::makeRemovalAlert(alert);
    const QString shown = box->informativeText();
    // The uncut text has over 5000 characters, nearly all of them the x's in the middle.
    EXPECT_LT(shown.size(), 200);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Сейчас играет «Начало")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("конец». Удалить её и остановить воспроизведение?")));
    EXPECT_EQ(box->text(), QString::fromStdString(alert.message)) << "a short text stays as it is";
}

TEST(WidgetDialogs, TheRemovalAlertDefaultsToItsHarmlessButton) {
    const auto box = WidgetDialogs::makeRemovalAlert(removalAlert());
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->text(), "Удалить воспроизводимую композицию из плейлиста?");
    EXPECT_EQ(box->informativeText(), "Сейчас играет «x».");
    const auto buttons = box->buttons();
    ASSERT_EQ(buttons.size(), 2);
    // The same button has to be the default and the escape button, so that neither Return nor
    // Escape can remove anything.
    QAbstractButton* cancel = box->defaultButton();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), "Отмена");
    EXPECT_EQ(box->escapeButton(), cancel);
    // The order of buttons() is not relied on; the destructive one is whichever is not the
    // default.
    QAbstractButton* confirm = buttons[0] == cancel ? buttons[1] : buttons[0];
    EXPECT_EQ(confirm->text(), "Удалить и остановить");
    EXPECT_EQ(box->buttonRole(confirm), QMessageBox::DestructiveRole);

    struct Case {
        const char* name;
        std::function<void(QMessageBox&)> act;
        RemovalAnswer answer;
    };
    const Case cases[] = {
        {"Escape", [](QMessageBox& b) { QTest::keyClick(&b, Qt::Key_Escape); }, RemovalAnswer::cancel},
        {"Return", [](QMessageBox& b) { QTest::keyClick(&b, Qt::Key_Return); }, RemovalAnswer::cancel},
        {"the destructive button",
         [](QMessageBox& b) {
             for (QAbstractButton* button : b.buttons())
                 if (b.buttonRole(button) == QMessageBox::DestructiveRole) button->click();
         },
         RemovalAnswer::removeAndStop},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh alert, because the answer is read from the button that closed it.
        const auto shown = WidgetDialogs::makeRemovalAlert(removalAlert());
        shown->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown.get()));
        c.act(*shown);
        // Key and click are delivered synchronously, so the alert is already closed here without
        // any waiting.
        EXPECT_FALSE(shown->isVisible()) << c.name;
        EXPECT_EQ(WidgetDialogs::answerOf(*shown), c.answer) << c.name;
    }
}

TEST(WidgetDialogs, OnAWindowTheAlertIsWindowModalAndAnswersWhenItCloses) {
    QMainWindow window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(WidgetDialogs::alertWindow(), &window);

    WidgetDialogs dialogs;
    std::vector<RemovalAnswer> answers;
    // With a window to attach to, the call returns at once and the answer comes through the
    // callback when the alert closes.
    dialogs.confirmRemoval(removalAlert(), [&](RemovalAnswer answer) { answers.push_back(answer); });
    EXPECT_TRUE(answers.empty()) << "the sheet answers later";
    // The alert is a child of the window, which is how it is found here and why it cannot outlive
    // the window.
    auto* box = window.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(box->isVisible());
    // With no window to attach to, a further alert would take the application-modal way that the
    // last test covers.
    EXPECT_EQ(WidgetDialogs::alertWindow(), nullptr) << "a second alert would not stack on the sheet";

    for (QAbstractButton* button : box->buttons())
        if (box->buttonRole(button) == QMessageBox::DestructiveRole) button->click();
    EXPECT_EQ(answers, std::vector<RemovalAnswer>{RemovalAnswer::removeAndStop});
    // The answer comes during the click, but the alert is freed later from the event loop, hence
    // the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.findChild<QMessageBox*>() == nullptr; })) << "freed";
    // Freeing the alert must not answer again: a window that goes away counts as cancel, and that
    // must not follow an answer already given.
    EXPECT_EQ(answers.size(), 1u);
}

TEST(WidgetDialogs, AnAlertWhoseWindowGoesAnswersCancel) {
    // Declared outside the block, because the callback writes to it while the block's objects are
    // being destroyed.
    std::vector<RemovalAnswer> answers;
    {
        QMainWindow window;
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        WidgetDialogs dialogs;
        // The alert is left open. Its caller still waits for an answer, so closing the window has
        // to give one, and it must be the harmless one.
        dialogs.confirmRemoval(removalAlert(), [&](RemovalAnswer answer) { answers.push_back(answer); });
    }
    EXPECT_EQ(answers, std::vector<RemovalAnswer>{RemovalAnswer::cancel});
}

TEST(WidgetDialogs, WithoutAWindowTheAlertIsApplicationModalAndAnswersBeforeReturning) {
    // A precondition: an active window would make the alert window-modal, and confirmRemoval()
    // would then return before it is answered.
    ASSERT_EQ(WidgetDialogs::alertWindow(), nullptr);
    // Queued before the alert opens, since confirmRemoval() blocks in an event loop of its own;
    // the timer fires inside that loop and finds the alert as the active modal widget.
    QTimer::singleShot(0, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
        // The default button is the harmless one, hence the cancel expected below.
        box->defaultButton()->click();
    });
    WidgetDialogs dialogs;
    std::vector<RemovalAnswer> answers;
    dialogs.confirmRemoval(removalAlert(), [&](RemovalAnswer answer) { answers.push_back(answer); });
    // Checked without any waiting: on this path the callback has run by the time the call returns.
    EXPECT_EQ(answers, std::vector<RemovalAnswer>{RemovalAnswer::cancel});
}

}  // namespace
}  // namespace quorvel
