#pragma once
#include <QSplitter>
#include <QSplitterHandle>

// The main window's horizontal split: panes that never collapse, divided by
// handles 14 px wide, each painting a one-point hairline (the appearance's hairline
// colour) centred in it, over a transparent band; the band is the grab strip and
// carries the left-right resize cursor, also during a drag.
//
// dragFinished() fires when the mouse button is released over a handle after the
// handle was moved (splitterMoved), so that a drag's end can be stored once rather
// than at every step. Main thread.
namespace quill {

class MacRootSplitter final : public QSplitter {
    Q_OBJECT
public:
    static constexpr int kHandleWidth = 14;

    explicit MacRootSplitter(QWidget* parent = nullptr);

    // The shown panes (hidden ones are not part of the layout), left to right.
    QList<QWidget*> shownPanes() const;
    // Their widths, left to right.
    QList<int> shownPaneWidths() const;
    // Sets the widths of the shown panes (hidden ones keep 0); a list of another length is ignored.
    void setShownPaneWidths(const QList<int>& widths);

Q_SIGNALS:
    void dragFinished();

protected:
    QSplitterHandle* createHandle() override;

private:
    friend class MacRootSplitterHandle;
    bool moved_ = false;
};

class MacRootSplitterHandle final : public QSplitterHandle {
    Q_OBJECT
public:
    MacRootSplitterHandle(Qt::Orientation orientation, MacRootSplitter* parent);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace quill
