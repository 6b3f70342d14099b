#pragma once

#include <functional>

class QWidget;

namespace quorvel {

class AppModel;
class AudioPlayer;
class ContentView;
class DesktopMotion;

// The content of the main window for the model and its player; `openSettings` shows the settings
// window (the content's settings link).
ContentView* makeMainContent(AppModel& model, AudioPlayer& player, std::function<void()> openSettings);

// Gives the content's animated views (the song table's scrolling, the countdown's pulse) the
// desktop's reduced-motion setting, now and whenever it changes.
void followDesktopMotion(ContentView& content, const DesktopMotion& motion);

}  // namespace quorvel
