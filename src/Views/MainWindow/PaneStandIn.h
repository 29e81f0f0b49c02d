#pragma once
#include <QWidget>

// An empty pane the main window shows in place of a column that this build does
// not have yet; the window's backdrop shows through it. Its object name is the
// column's name. Main thread.
namespace quill {

class PaneStandIn final : public QWidget {
    Q_OBJECT
public:
    explicit PaneStandIn(const QString& columnName, QWidget* parent = nullptr);
};

}  // namespace quill
