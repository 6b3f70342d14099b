#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

namespace quorvel {

class AppModel;

// The row above the song table: how many songs the shown collection holds, and the search field
// that filters the table as the user types.
class SearchRow : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* placeholder = "Найти песню";
    static constexpr int fieldWidth = 130;

    explicit SearchRow(AppModel& model, QWidget* parent = nullptr);

    // "12 треков": the whole collection's song count, whatever the search shows.
    static QString countText(std::size_t songs);

    QLabel* count() const { return count_; }
    QLineEdit* field() const { return field_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void showCount();
    void showSearch();
    void showColors();

    AppModel& model_;
    QLabel* count_;
    QLineEdit* field_;
    QLabel* magnifier_;
};

}  // namespace quorvel
