#pragma once

class QObject;
class QWidget;

// Space is the application's play/pause key, but a focused control that acts on Space itself gets
// it, as everywhere on the desktop: a checkbox or a button is pressed, a text field types, a list
// selects, a picker opens. Where no such control has the focus (the window itself, the song table,
// whose own Space plays and pauses) the key plays and pauses.
namespace quorvel::SpaceKey {

// Whether `focus` acts on Space itself.
bool usedBy(const QWidget* focus);

// Lets focused controls take Space before the application's shortcut does, in every window of
// the application, for as long as `owner` lives. Main thread.
void leaveToFocusedControls(QObject& owner);

}  // namespace quorvel::SpaceKey
