#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace quorvel {

// Watches the application's key presses for Escape while `active`: an Escape meant for the
// watched widget's window calls `cancel` and is swallowed (no shortcut or widget sees it); keys of
// other windows and every other key pass on unchanged.
class CollectionEscapeMonitor : public QObject {
    Q_OBJECT

public:
    explicit CollectionEscapeMonitor(QWidget* view);
    ~CollectionEscapeMonitor() override;

    bool active() const { return active_; }
    void setActive(bool active);
    void setCancel(std::function<void()> cancel) { cancel_ = std::move(cancel); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isForViewWindow(QObject* receiver) const;

    QPointer<QWidget> view_;
    bool active_ = false;
    std::function<void()> cancel_;
};

}  // namespace quorvel
