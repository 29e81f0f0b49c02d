#pragma once
#include <QStringList>

class QWidget;

namespace quill::test {

// The texts a window shows that are lookup keys without a text of their own
// ("exportScale.title" shown as is): window titles, labels, buttons, menu-style
// pickers' items and text fields' placeholders of the widget and all its
// children. Empty when every shown text is a real text.
QStringList shownLookupKeys(const QWidget& root);

}  // namespace quill::test
