#pragma once

class QWidget;

// Text fields keep their own editing keys: while one has the keyboard focus,
// Undo, Redo, Select All, Cut, Copy and Paste act on its text instead of the
// photo library.
//
// editedTextWidget(focus): the widget whose text the focus edits: a line edit,
// text edit or plain-text edit itself; the line edit of an editable combo box or
// of a spin box; null for anything else (and for null). Read-only fields count:
// their text can still be selected and copied.
//
// sendTextAction(target, slot): invokes the text widget's own slot ("undo",
// "redo", "selectAll", "cut", "copy", "paste"); nothing for a null target.
// Main thread.
namespace quill {

QWidget* editedTextWidget(QWidget* focus);
void sendTextAction(QWidget* target, const char* slot);

}  // namespace quill
