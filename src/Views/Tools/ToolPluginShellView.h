#pragma once
#include <QWidget>

class QSplitter;

// The common frame of a tool window's content: a side panel with the tool's controls
// beside a preview panel, split by a draggable divider, and below them a divider line
// and a footer row for the tool's actions.
//
//   minimum size 760 × 520, background AppTheme windowBackground of its palette;
//   split view inset 12 at the top, left and right (none at the bottom):
//     side pane 240…360 wide, 280 at first;  preview pane at least 320 wide;
//   footer inset 16 left and right, 10 top and bottom.
// Neither pane can be collapsed by dragging. The shell takes ownership of the three
// widgets. Main thread.
namespace quill {

class ToolPluginShellView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSideMinimumWidth = 240;
    static constexpr int kSideIdealWidth = 280;
    static constexpr int kSideMaximumWidth = 360;
    static constexpr int kPreviewMinimumWidth = 320;

    ToolPluginShellView(QWidget* sidePanel, QWidget* previewPanel, QWidget* footer, QWidget* parent = nullptr);

    QSplitter* splitter() const { return splitter_; }
    QWidget* footer() const { return footer_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QSplitter* splitter_ = nullptr;
    QWidget* side_ = nullptr;
    QWidget* preview_ = nullptr;
    QWidget* footer_ = nullptr;
    bool sized_ = false;
};

}  // namespace quill
