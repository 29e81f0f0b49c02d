#pragma once

class QWidget;

namespace quill {

// A slider or spin box inside a scrolling panel changes by the mouse wheel only
// once it has the keyboard focus (a click on it, or Tab): over an unfocused control
// the wheel scrolls the panel, so turning the wheel to scroll never edits a photo.
//
// takeWheelOnlyWhenFocused(control) gives the control Qt::StrongFocus (the wheel
// never focuses it) and leaves every wheel event it receives while it does not have
// the focus unaccepted and unhandled: the application then offers the event to the
// control's parents, the scroll area among them. A focused control handles the
// wheel as before. Main thread.
void takeWheelOnlyWhenFocused(QWidget* control);

}  // namespace quill
