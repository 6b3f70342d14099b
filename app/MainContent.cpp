#include "app/MainContent.hpp"

#include "ui/ContentView.hpp"

namespace quorvel {

QWidget* makeMainContent(AppModel& model, AudioPlayer& player, std::function<void()> openSettings) {
    // The main window keeps the pin itself (MainWindow), so the content is given no pinning.
    return new ContentView(model, player, std::move(openSettings));
}

}  // namespace quorvel
