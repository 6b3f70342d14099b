/*
 * Asks the user two questions for the model, which files and folders to open and whether to remove
 * a song, and passes the answers to callbacks. Both dialogs are built by static functions that do
 * not show them, then run by a member function, and a further static function reads the answer
 * back from the closed dialog. The open panel is Qt's own QFileDialog with its confirm step
 * replaced, and the new step leaves its result on the panel as a property. The only state kept
 * between calls is the folder of the last confirmed panel. Both entry points belong on the main
 * thread.
 */
#include "ui/WidgetDialogs.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QMainWindow>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QStandardPaths>
#include <QStringList>
#include <memory>
#include <utility>

#include "platform/async/MainThread.hpp"
#include "ui/AlertText.hpp"
#include "ui/OpenPanelColumns.hpp"

namespace quorvel {

namespace {

// Dynamic property that carries the result from the panel's confirm handler to chosenPaths.
constexpr const char* chosenProperty = "quorvelChosenPaths";

// Glob patterns of the requested MIME types; "audio/*" stands for every audio type.
QStringList patternsFor(const std::vector<std::string>& types) {
    const QMimeDatabase database;
    QStringList patterns;
    const auto add = [&](const QMimeType& type) {
        for (const QString& pattern : type.globPatterns()) {
            // Types can share a pattern, and each should appear in the filter once.
            if (!patterns.contains(pattern)) patterns.push_back(pattern);
        }
    };
    for (const std::string& name : types) {
        const QString text = QString::fromStdString(name);
        if (text.endsWith(QLatin1String("/*"))) {
            const QString prefix = text.chopped(1);
            for (const QMimeType& type : database.allMimeTypes()) {
                if (type.name().startsWith(prefix)) add(type);
            }
        } else if (const QMimeType type = database.mimeTypeForName(text); type.isValid()) {
            add(type);
        }
    }
    return patterns;
}

// The selected entries of the panel's file view, as absolute paths.
QStringList selectedInView(QFileDialog& panel) {
    QStringList paths;
    for (auto* view : panel.findChildren<QAbstractItemView*>()) {
        // The dialog holds other item views too, such as its sidebar, whose selection is not a
        // choice of files. These two names are the ones Qt gives its list and detail views.
        if (view->objectName() != QLatin1String("listView") &&
            view->objectName() != QLatin1String("treeView"))
            continue;
        // The list and detail views take turns on screen, so the hidden one is passed over.
        if (!view->isVisible() || view->selectionModel() == nullptr) continue;
        // One index per row, so an entry shown with several columns in the detail view is not read
        // once for each of them.
        for (const QModelIndex& index : view->selectionModel()->selectedRows()) {
            const QString path = index.data(QFileSystemModel::FilePathRole).toString();
            if (!path.isEmpty() && !paths.contains(path)) paths.push_back(path);
        }
        if (!paths.isEmpty()) break;
    }
    return paths;
}

}  // namespace

QString WidgetDialogs::musicFolder() {
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    // The platform can name a music folder that does not exist on disk, so the name alone is not
    // enough.
    return !music.isEmpty() && QFileInfo(music).isDir() ? music : QDir::homePath();
}

QString WidgetDialogs::startFolder() const {
    return !lastFolder_.isEmpty() && QFileInfo(lastFolder_).isDir() ? lastFolder_ : musicFolder();
}

// The steps below look up the dialog's child views and buttons, which exist only in Qt's own
// dialog. That is why the native one is turned off before anything else is set.
std::unique_ptr<QFileDialog> WidgetDialogs::makeOpenPanel(const OpenPanelRequest& request, QWidget* parent,
                                                          const QString& folder) {
    auto panel = std::make_unique<QFileDialog>(parent, QString::fromStdString(request.title),
                                               folder.isEmpty() ? musicFolder() : folder);
    // The desktop's own dialogs choose either files or folders; this one takes both at once.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                       : QFileDialog::ExistingFile);
    panel->setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    // First: the views get a new model, and with it new selection models.
    OpenPanelColumns::install(*panel);
    const QStringList patterns = patternsFor(request.allowedContentTypes);
    // Without a known pattern no filter is set at all, and the panel does not narrow the files by
    // type.
    if (!patterns.isEmpty())
        panel->setNameFilter(QStringLiteral("%1 (%2)").arg(QString::fromUtf8(audioFilesName),
                                                           patterns.join(QLatin1Char(' '))));
    // Set on the views directly, so that rows of either kind can be picked together with Ctrl or
    // Shift.
    if (request.allowsMultipleSelection) {
        for (auto* view : panel->findChildren<QAbstractItemView*>()) {
            if (view->objectName() == QLatin1String("listView") ||
                view->objectName() == QLatin1String("treeView"))
                view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        }
    }
    // The confirm button takes what is selected, folders included, instead of opening a folder.
    if (auto* buttons = panel->findChild<QDialogButtonBox*>()) {
        // The dialog renames its button to "Open" while a folder is selected; it keeps the prompt.
        if (QPushButton* confirm = buttons->button(QDialogButtonBox::Open)) {
            const QString prompt = QString::fromStdString(request.prompt);
            const auto keepPrompt = [confirm, prompt] {
                if (confirm->text() != prompt) confirm->setText(prompt);
            };
            for (auto* view : panel->findChildren<QAbstractItemView*>()) {
                // These connections are made to the selection models in place now; replacing a
                // view's model after this point would leave them on the old one. The button is the
                // context object, so they end with it.
                if (view->selectionModel() != nullptr)
                    QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, confirm,
                                     keepPrompt);
            }
            QObject::connect(panel.get(), &QFileDialog::currentChanged, confirm, keepPrompt);
        }
        // Cuts the dialog's own reaction to the confirm button. If it stayed connected, it would
        // run beside the handler below and open a selected folder.
        QObject::disconnect(buttons, &QDialogButtonBox::accepted, panel.get(), nullptr);
        QFileDialog* raw = panel.get();
        // Copied out of the request, which the handler must not refer to because the panel can
        // outlive it.
        const bool folders = request.canChooseDirectories;
        const bool files = request.canChooseFiles;
        QObject::connect(buttons, &QDialogButtonBox::accepted, raw, [raw, folders, files] {
            QStringList chosen = selectedInView(*raw);
            // With nothing selected in the view, the dialog's own answer is used, such as a name
            // typed into the field.
            if (chosen.isEmpty()) chosen = raw->selectedFiles();
            QStringList taken;
            for (const QString& path : chosen) {
                const bool isFolder = QFileInfo(path).isDir();
                // Kinds that were not asked for are dropped without a message: a folder and two
                // files, with folders not allowed, leave the two files.
                if ((isFolder && folders) || (!isFolder && files)) taken.push_back(path);
            }
            // Nothing usable was chosen, so the panel stays open for another try.
            if (taken.isEmpty()) return;
            // Must be stored before done(), which ends exec() and lets the caller read the
            // property.
            raw->setProperty(chosenProperty, taken);
            // QFileDialog makes done() protected, so it is called through QDialog, where it is
            // public; being virtual, it still runs the dialog's own version. Calling accept()
            // instead would bring back the handling of folders that was cut off above.
            static_cast<QDialog*>(raw)->done(QDialog::Accepted);
        });
    }
    return panel;
}

std::vector<std::filesystem::path> WidgetDialogs::chosenPaths(const QFileDialog& panel) {
    std::vector<std::filesystem::path> paths;
    // A panel that was never confirmed has no such property, which reads as an empty list.
    for (const QString& path : panel.property(chosenProperty).toStringList())
        paths.emplace_back(path.toStdString());
    return paths;
}

void WidgetDialogs::chooseFiles(const OpenPanelRequest& request, std::function<void(ChosenFiles)> done) {
    QUORVEL_ASSERT_MAIN_THREAD();
    const auto panel = makeOpenPanel(request, alertWindow(), startFolder());
    panel->setWindowModality(Qt::ApplicationModal);
    if (panel->exec() != QDialog::Accepted) {
        // Cancelling is told apart from a list of paths by the empty optional. The callback runs
        // once on either way out, before this function returns.
        done(std::nullopt);
        return;
    }
    // The folder shown when the panel was confirmed, not the chosen entry: picking a folder
    // remembers the one that contains it. A cancelled panel leaves the old value.
    lastFolder_ = panel->directory().absolutePath();
    done(chosenPaths(*panel));
}

std::unique_ptr<QMessageBox> WidgetDialogs::makeRemovalAlert(const RemovalAlert& alert, QWidget* parent) {
    auto box = std::make_unique<QMessageBox>(parent);
    box->setIcon(QMessageBox::Warning);
    // The playing song's title, however long, is cut to fit.
    const QFontMetrics metrics = box->fontMetrics();
    const int width = AlertText::nameWidth(metrics);
    box->setText(AlertText::elided(QString::fromStdString(alert.message), metrics, width));
    box->setInformativeText(AlertText::elided(QString::fromStdString(alert.informativeText), metrics, width));
    // answerOf tells the buttons apart by these roles, not by their texts, so changing a role here
    // changes the answer.
    QPushButton* cancel = box->addButton(QString::fromStdString(alert.cancelButton), QMessageBox::RejectRole);
    box->addButton(QString::fromStdString(alert.confirmButton), QMessageBox::DestructiveRole);
    // Escape and Return both choose the harmless answer.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    return box;
}

RemovalAnswer WidgetDialogs::answerOf(const QMessageBox& box) {
    // Null when no button was clicked. Everything but the destructive button counts as cancel, so
    // closing the alert in some other way removes nothing.
    QAbstractButton* clicked = box.clickedButton();
    return clicked != nullptr && box.buttonRole(clicked) == QMessageBox::DestructiveRole
               ? RemovalAnswer::removeAndStop
               : RemovalAnswer::cancel;
}

QWidget* WidgetDialogs::alertWindow() {
    // Checked first because the active window may be that modal dialog itself. Returning none
    // makes confirmRemoval run its alert application-modal.
    if (QApplication::activeModalWidget() != nullptr) return nullptr;
    if (QWidget* active = QApplication::activeWindow()) return active;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && qobject_cast<QMainWindow*>(widget) != nullptr) return widget;
    }
    return nullptr;
}

void WidgetDialogs::confirmRemoval(const RemovalAlert& alert, std::function<void(RemovalAnswer)> done) {
    QUORVEL_ASSERT_MAIN_THREAD();
    QWidget* window = alertWindow();
    if (window == nullptr) {
        // Here exec() waits for the answer, so the alert can live in this scope and be read after
        // it closes.
        const auto box = makeRemovalAlert(alert);
        box->setWindowModality(Qt::ApplicationModal);
        box->exec();
        done(answerOf(*box));
        return;
    }
    auto box = makeRemovalAlert(alert, window);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QMessageBox* shown = box.get();
    // Answered once: when it closes, or as cancelled should its window take it away unanswered.
    auto answer = std::make_shared<std::function<void(RemovalAnswer)>>(std::move(done));
    // Both handlers share one callback. It is emptied before it is called, so the destruction that
    // follows a normal close finds nothing left to call, even if the callback itself causes it.
    QObject::connect(shown, &QMessageBox::finished, shown, [shown, answer](int) {
        if (*answer) std::exchange(*answer, {})(answerOf(*shown));
    });
    // Has no context object, as the alert is already being destroyed. Its buttons can no longer be
    // asked, so the answer is a plain cancel.
    QObject::connect(shown, &QObject::destroyed, [answer] {
        if (*answer) std::exchange(*answer, {})(RemovalAnswer::cancel);
    });
    // The window owns it from here; it deletes itself once closed.
    box.release()->open();
}

}  // namespace quorvel
