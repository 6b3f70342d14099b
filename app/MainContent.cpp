#include "app/MainContent.hpp"

#include "platform/desktop/DesktopMotion.hpp"
#include "ui/ContentView.hpp"
#include "ui/CountdownView.hpp"
#include "ui/NowPlayingBlock.hpp"
#include "ui/PlaylistTable.hpp"

namespace quorvel {

ContentView* makeMainContent(AppModel& model, AudioPlayer& player, std::function<void()> openSettings) {
    // The main window keeps the pin itself (MainWindow), so the content is given no pinning.
    return new ContentView(model, player, std::move(openSettings));
}

void followDesktopMotion(ContentView& content, const DesktopMotion& motion) {
    const auto show = [&content](bool reduce) {
        content.table()->setReduceMotion(reduce);
        content.nowPlaying()->countdown()->setReduceMotion(reduce);
    };
    show(motion.reduceMotion());
    QObject::connect(&motion, &DesktopMotion::reduceMotionChanged, &content, show);
}

}  // namespace quorvel
