#pragma once

#include <QGroupBox>
#include <QString>
#include <array>

class QComboBox;
class QLabel;
class QSlider;

namespace quorvel {

class AppModel;

// The "Внешний вид" section of the settings: the countdown's font size with a preview in the
// countdown's font, and the colour scheme of the main window. Every change writes the whole
// preferences record of the model.
class AppearanceSettings : public QGroupBox {
    Q_OBJECT

public:
    static constexpr const char* sectionTitle = "Внешний вид";
    static constexpr const char* sizeTitle = "Размер обратного отсчёта";
    // Begins with the minus sign U+2212, as the countdown does.
    static constexpr const char* previewText = "\u22123:42";
    static constexpr const char* schemeTitle = "Оформление";
    static constexpr int minimumSize = 10;
    static constexpr int maximumSize = 48;
    // Width of the size label, which holds up to "48 пт".
    static constexpr int sizeLabelWidth = 42;

    struct Scheme {
        const char* title;
        const char* value;
    };
    static constexpr std::array<Scheme, 3> schemes{{
        {"Как в системе", "system"},
        {"Светлое", "light"},
        {"Тёмное", "dark"},
    }};

    explicit AppearanceSettings(AppModel& model, QWidget* parent = nullptr);

    QSlider* sizeSlider() const { return slider_; }
    QLabel* sizeLabel() const { return sizeLabel_; }
    QLabel* preview() const { return preview_; }
    QComboBox* schemePicker() const { return scheme_; }

    // The size label's text: the size truncated toward zero, then " пт".
    static QString sizeText(double points);

    void refresh();

private:
    AppModel& model_;
    QSlider* slider_;
    QLabel* sizeLabel_;
    QLabel* preview_;
    QComboBox* scheme_;
};

}  // namespace quorvel
