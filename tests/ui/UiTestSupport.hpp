#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <functional>
#include <map>
#include <vector>

#include "model/AppModel.hpp"
#include "tests/library/TestSupport.hpp"

namespace quorvel::testing {

// Counts the paint events each watched widget receives and the areas they cover.
class PaintCounter : public QObject {
public:
    void watch(QWidget* widget) { widget->installEventFilter(this); }
    int count(const QWidget* widget) const {
        const auto found = rects_.find(widget);
        return found == rects_.end() ? 0 : static_cast<int>(found->second.size());
    }
    const std::vector<QRect>& rects(const QWidget* widget) { return rects_[widget]; }
    void reset() { rects_.clear(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            rects_[static_cast<QWidget*>(watched)].push_back(static_cast<QPaintEvent*>(event)->rect());
        return false;
    }

private:
    std::map<const QWidget*, std::vector<QRect>> rects_;
};

// Sends a mouse event at a position in the widget's coordinates, fractions of a point included.
inline void sendMouse(QWidget* widget, QEvent::Type type, QPointF local,
                      Qt::MouseButton button = Qt::LeftButton) {
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, local, widget->mapToGlobal(local),
                      type == QEvent::MouseMove ? Qt::NoButton : button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Types text key by key as a keyboard would; unlike QTest::keyClicks it takes any character, not
// only ASCII ones.
inline void typeText(QWidget* widget, const QString& text) {
    for (const QChar character : text) {
        const QString one(character);
        const auto key = character.isDigit() || (character.isLetter() && character.unicode() < 128)
                             ? static_cast<Qt::Key>(character.toUpper().unicode())
                             : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Press, widget, key, one, Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, key, one, Qt::NoModifier);
    }
}

// Lets every pending repaint happen (window updates may wait for a short platform timer).
inline void flushPaints() { QTest::qWait(40); }

// A fresh shared model over a temporary library folder.
class ModelHome {
public:
    ModelHome() { AppModel::resetSharedForTesting(); }
    ~ModelHome() { AppModel::resetSharedForTesting(); }
    AppModel& model() { return AppModel::shared(); }

private:
    TemporaryDataHome home_;
};

}  // namespace quorvel::testing
