#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace quorvel {

// The alert that names a collection anew: a field and "Сохранить" or "Отмена". It edits a text
// its owner keeps, and says when the name is to be saved; the model decides what a name may be.
class RenameDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* title = "Название коллекции";
    static constexpr const char* placeholder = "Название";
    static constexpr const char* saveTitle = "Сохранить";
    static constexpr const char* cancelTitle = "Отмена";

    explicit RenameDialog(QWidget* parent = nullptr);

    // Shows the dialog window-modal on its window with the text in the field.
    void open(const QString& text);

    QLineEdit* field() const { return field_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }

signals:
    // The user typed in the field.
    void textEdited(const QString& text);
    // "Сохранить" was chosen (after the dialog closed).
    void saveRequested();

private:
    QLineEdit* field_;
    QPushButton* save_;
    QPushButton* cancel_;
};

}  // namespace quorvel
