#pragma once

namespace quorvel::AppIcon {

// Makes the icon among the application's resources the application's (window) icon. A missing or
// unreadable file keeps the icon the application has; nothing is shown. Main thread.
void install();

}  // namespace quorvel::AppIcon
