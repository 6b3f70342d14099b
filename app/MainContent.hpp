#pragma once

#include <functional>

class QWidget;

namespace quorvel {

class AppModel;
class AudioPlayer;

// The content of the main window for the model and its player; `openSettings` shows the settings
// window (the content's settings link).
QWidget* makeMainContent(AppModel& model, AudioPlayer& player, std::function<void()> openSettings);

}  // namespace quorvel
