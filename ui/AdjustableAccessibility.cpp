#include "ui/AdjustableAccessibility.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>
#include <unordered_map>

#include "platform/async/MainThread.hpp"

namespace quorvel::AdjustableAccessibility {
namespace {

// The widgets given an adjustable interface. Qt asks its factories with a bare function, so the
// descriptions live here, keyed by the widget, until the widget is destroyed.
std::unordered_map<const QObject*, Adjustable>& registry() {
    static std::unordered_map<const QObject*, Adjustable> widgets;
    return widgets;
}

class AdjustableAccessible : public QAccessibleWidget {
public:
    AdjustableAccessible(QWidget* widget, const Adjustable& adjustable)
        : QAccessibleWidget(widget, QAccessible::Slider, adjustable.label), adjustable_(adjustable) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return adjustable_.label;
        if (kind == QAccessible::Value) return adjustable_.value ? adjustable_.value() : QString();
        return QAccessibleWidget::text(kind);
    }

    QStringList actionNames() const override {
        return QAccessibleWidget::actionNames() << increaseAction() << decreaseAction();
    }

    void doAction(const QString& action) override {
        if (action == increaseAction()) {
            if (adjustable_.increment) adjustable_.increment();
        } else if (action == decreaseAction()) {
            if (adjustable_.decrement) adjustable_.decrement();
        } else {
            QAccessibleWidget::doAction(action);
        }
    }

private:
    // A copy: the interface may outlive the registry's entry by a moment while the widget goes.
    Adjustable adjustable_;
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    const auto found = registry().find(object);
    if (found == registry().end() || !object->isWidgetType()) return nullptr;
    return new AdjustableAccessible(static_cast<QWidget*>(object), found->second);
}

}  // namespace

void install(QWidget& widget, Adjustable adjustable) {
    QUORVEL_ASSERT_MAIN_THREAD();
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
    const bool known = registry().contains(&widget);
    registry()[&widget] = std::move(adjustable);
    if (!known) QObject::connect(&widget, &QObject::destroyed, [](QObject* gone) { registry().erase(gone); });
}

}  // namespace quorvel::AdjustableAccessibility
