#pragma once

#include <QWidget>

class QLabel;
class QMimeData;
class QPushButton;

namespace quorvel {

class AppModel;

// What the song area shows while the table has no rows: an invitation to drop music (with the
// button that opens the open panel), or, while a search is typed, that nothing was found. It covers
// the whole area and takes drops of files and songs into the shown collection.
class EmptyState : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* dropText = "Перетащите сюда музыку";
    static constexpr const char* nothingFoundText = "Ничего не найдено";
    static constexpr const char* chooseTitle = "Выбрать файлы…";

    explicit EmptyState(AppModel& model, QWidget* parent = nullptr);

    // Whether a drop of this data is offered: file URLs or plain text.
    static bool offers(const QMimeData& data);
    // Hands a drop to the model's drop handling for the shown collection, at its end; false when it
    // is refused (no collection shown, or the model refuses it).
    bool acceptDrop(const QMimeData& data);

    QLabel* message() const { return message_; }
    QPushButton* chooseButton() const { return choose_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showSearch();
    void showImporting();
    void showColors();

    AppModel& model_;
    QLabel* message_;
    QPushButton* choose_;
};

}  // namespace quorvel
