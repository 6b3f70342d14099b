#pragma once

#include <QGroupBox>
#include <vector>

#include "ui/OutputChoices.hpp"

class QCheckBox;
class QComboBox;

namespace quorvel {

class AppModel;

// The "Воспроизведение" section of the settings: auto-stop and the output device. Shows the
// model's preferences and device list; every change writes the whole preferences record.
class PlaybackSettings : public QGroupBox {
    Q_OBJECT

public:
    static constexpr const char* sectionTitle = "Воспроизведение";
    static constexpr const char* autoStopTitle = "Останавливать после текущей песни";
    static constexpr const char* autoStopCaption = "Приоритетнее повтора и автоматического перехода.";
    static constexpr const char* outputTitle = "Вывод звука";
    static constexpr const char* outputCaption = "Выбранный выход используется только Quorvel.";

    explicit PlaybackSettings(AppModel& model, QWidget* parent = nullptr);

    QCheckBox* autoStopToggle() const { return autoStop_; }
    QComboBox* outputPicker() const { return output_; }
    // The picker's items as shown.
    const std::vector<OutputChoices::Item>& outputItems() const { return items_; }

    // Brings the controls in line with the model.
    void refresh();

private:
    void chooseOutput(int index);

    AppModel& model_;
    QCheckBox* autoStop_;
    QComboBox* output_;
    std::vector<OutputChoices::Item> items_;
};

}  // namespace quorvel
