#pragma once
#include "Library/MacWorkspaceModel.h"

#include <QWidget>

#include <memory>

class QToolButton;

// The preview toolbar's zoom control: a zoom-out button, a menu showing the
// current zoom (PreviewZoomPreset.h's label) with "zoom.fit" and the six presets,
// and a zoom-in button, 4 pt apart. Each acts on the workspace's zoom state:
// a step (× 0.8 or × 1.25, ease-out 0.12 s), fit and a preset (ease-out 0.15 s).
// Everything is disabled while setControlsEnabled(false); zoom out also at a
// scale ≤ 0.051, zoom in at ≥ 7.999. Main thread only.
namespace quill {

class PreviewZoomControls final : public QWidget {
    Q_OBJECT

public:
    explicit PreviewZoomControls(std::shared_ptr<MacWorkspaceModel> workspace, QWidget* parent = nullptr);

    void setControlsEnabled(bool enabled);

    QToolButton* zoomOutButton() const { return zoomOut_; }
    QToolButton* zoomInButton() const { return zoomIn_; }
    QToolButton* menuButton() const { return menu_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void refreshIcons();
    void step(double factor);

    std::shared_ptr<MacWorkspaceModel> workspace_;
    QToolButton* zoomOut_ = nullptr;
    QToolButton* menu_ = nullptr;
    QToolButton* zoomIn_ = nullptr;
    bool enabled_ = true;
};

}  // namespace quill
