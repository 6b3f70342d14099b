#pragma once

#include <QWidget>

namespace quorvel {

class AppModel;
class EmptyState;

// The song table, always present, with the empty state laid over it while the table has no rows
// (an empty collection, no collection, or a search that matches nothing).
class SongArea : public QWidget {
    Q_OBJECT

public:
    // Takes the table as a child.
    SongArea(AppModel& model, QWidget* table, QWidget* parent = nullptr);

    QWidget* table() const { return table_; }
    EmptyState* emptyState() const { return empty_; }

private:
    void showRows();

    AppModel& model_;
    QWidget* table_;
    EmptyState* empty_;
};

}  // namespace quorvel
