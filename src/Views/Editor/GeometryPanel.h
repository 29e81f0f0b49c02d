#pragma once
#include "Model/CropAspectRatio.h"

#include <QAbstractButton>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QScrollArea;

// The geometry tool's panel, top to bottom with spacing 12:
//   rotate and flip chips (spacing 10, at the leading edge), each a symbol and a
//     title that shrinks to 85 % before it is elided, semibold when selected:
//       "geometry.rotate90"        rotate.right      never selected   rotateRight()
//       "geometry.flipHorizontal"  flip.horizontal   flipHorizontal   toggleFlipHorizontal()
//       "geometry.flipVertical"    flip.horizontal turned 90°, flipVertical, toggleFlipVertical()
//     (accessible names "geometry.rotate90", "profileStep.flipHorizontal",
//     "profileStep.flipVertical");
//   tilt: LabeledSlider "adjust.tilt" −10…10 step 0.1 unit "°" showing
//     straightenDegrees; a value goes to setStraighten, a drag's start and end to
//     setTiltDragActive;
//   "geometry.aspectRatio" (subheadline semibold, ink) over one chip per
//     CropAspectRatio in a horizontal strip without scroll bars (spacing 6); a chip
//     calls selectCropAspect and is selected while it is the cropAspect; the strip
//     scrolls to show the selected chip whenever the aspect changes (also by a turn,
//     which turns 3:4 into 4:3) or the panel is shown or resized;
//   while the active profile locks an aspect L: every other aspect chip is disabled
//     and drawn at 40 %, and the caption geometryProfileForces(title(L)) (caption,
//     muted) is shown.
//
// Every action is the editor's own operation (which records the undo entry and
// renders). The panel follows adjustmentsChanged and the profile store's changes.
// Main thread only; holds the editor weakly.
namespace quill {

class EditorViewModel;
class LabeledSlider;
class SegmentChipButton;

class GeometryPanel final : public QWidget {
    Q_OBJECT
public:
    enum class Chip { rotate, flipHorizontal, flipVertical };

    explicit GeometryPanel(std::shared_ptr<EditorViewModel> model, QWidget* parent = nullptr);

    QAbstractButton* chip(Chip chip) const { return chips_[std::size_t(chip)]; }
    LabeledSlider* tiltSlider() const { return tilt_; }
    SegmentChipButton* aspectChip(CropAspectRatio aspect) const { return aspectChips_[std::size_t(aspect)]; }
    // The opacity the chip of `aspect` is drawn with (1 or 0.4).
    double aspectChipOpacity(CropAspectRatio aspect) const;
    QLabel* lockCaption() const { return caption_; }

    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void revealSelectedAspect();

    std::weak_ptr<EditorViewModel> model_;
    std::vector<QAbstractButton*> chips_;
    LabeledSlider* tilt_ = nullptr;
    std::vector<SegmentChipButton*> aspectChips_;
    QScrollArea* aspectStrip_ = nullptr;
    QLabel* caption_ = nullptr;
};

}  // namespace quill
