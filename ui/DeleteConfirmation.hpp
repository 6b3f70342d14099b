#pragma once

#include <QMessageBox>

namespace quorvel {

// Asks before a collection is deleted: "Удалить коллекцию? Файлы останутся на диске." with the
// destructive "Удалить коллекцию" and a cancel button.
class DeleteConfirmation : public QMessageBox {
    Q_OBJECT

public:
    static constexpr const char* question = "Удалить коллекцию? Файлы останутся на диске.";
    static constexpr const char* deleteTitle = "Удалить коллекцию";
    static constexpr const char* cancelTitle = "Отмена";

    explicit DeleteConfirmation(QWidget* parent = nullptr);

    // Shows the confirmation window-modal on its window.
    void ask();

    QPushButton* deleteButton() const { return delete_; }
    QPushButton* cancelButton() const { return cancel_; }

signals:
    // "Удалить коллекцию" was chosen (after the confirmation closed).
    void confirmed();

private:
    QPushButton* delete_;
    QPushButton* cancel_;
    // The destructive button closed the confirmation.
    bool confirming_ = false;
};

}  // namespace quorvel
