#pragma once

class QLayout;
class QWidget;

namespace quill {

// Replaces everything `layout` holds by `content` (none: leaves it empty). The old
// widgets are hidden, taken out of their parent and deleted later, so a widget may
// replace the content from inside one of its own handlers. Main thread.
void replaceLayoutContent(QLayout* layout, QWidget* content);

}  // namespace quill
