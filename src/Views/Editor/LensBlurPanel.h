#pragma once
#include "Model/LensBlurAdjustments.h"

#include <QAbstractButton>
#include <QWidget>

#include <memory>
#include <vector>

class QCheckBox;

// The lens-blur tool's panel, top to bottom with spacing 12:
//   hint ("lensBlur.hint", caption, muted);
//   amount: LabeledSlider 0…100 step 1 showing amount × 100, writing v / 100;
//   bokeh chips circular, hexagonal, gaussian (expanding, spacing 6);
//   "lensBlur.protectSubject" check box;
//   "lensBlur.exposureControl" (subheadline semibold, ink) over the exposure chips
//     off, flash, regions;
//   with flash: intensity 0…3 / 0.05, falloff 1…20 / 0.1, ambient 0…1 / 0.05,
//     warmth −1…1 / 0.05, vignette 0…2 / 0.05 and the hotspot button;
//   with regions: near and far exposure −2…2 / 0.05.
//
// Every change of a lens-blur field goes through EditorPanelCommands::
// writeAdjustments (an unchanged value writes nothing; a profile's locked crop
// aspect is applied there), and every slider brackets a mouse drag with
// setAdjustmentGestureActive, so one drag is one undo entry. After an exposure
// chip's write, any case but flash turns the editor's isSettingFlashHotspot off
// (notifying only when it was on). The hotspot button toggles that flag: no undo
// entry, no render; it is checked (the accessible selected state) while the flag
// is on and drawn flashAmber with white text then, well with ink otherwise
// (radius 8, padding 10).
//
// The panel follows adjustmentsChanged and isSettingFlashHotspotChanged; values are
// shown without being written back and the groups are shown or hidden only when the
// exposure control changes. Main thread only; holds the editor weakly and the
// commands by reference.
namespace quill {

class EditorPanelCommands;
class EditorViewModel;
class LabeledSlider;
class SegmentChipButton;

class LensBlurPanel final : public QWidget {
    Q_OBJECT
public:
    LensBlurPanel(std::shared_ptr<EditorViewModel> model, EditorPanelCommands& commands, QWidget* parent = nullptr);

    LabeledSlider* amountSlider() const { return amount_; }
    SegmentChipButton* bokehChip(LensBokehStyle style) const { return bokehChips_[std::size_t(style)]; }
    SegmentChipButton* exposureChip(LensExposureControl control) const { return exposureChips_[std::size_t(control)]; }
    QCheckBox* protectSubjectToggle() const { return protectSubject_; }
    // The slider of a field of the flash or regions group ("flashIntensity", …, "nearEV", "farEV").
    LabeledSlider* slider(const QString& field) const;
    QWidget* flashGroup() const { return flashGroup_; }
    QWidget* regionsGroup() const { return regionsGroup_; }
    QAbstractButton* hotspotButton() const { return hotspot_; }

private:
    struct FieldSlider {
        QString id;
        double LensBlurAdjustments::* field;
        LabeledSlider* slider;
    };
    LabeledSlider* addSlider(QWidget* group, const char* id, const char* key, double lower, double upper, double step,
                             double LensBlurAdjustments::* field);
    void chooseExposure(LensExposureControl control);
    void refresh();

    std::weak_ptr<EditorViewModel> model_;
    EditorPanelCommands& commands_;
    LabeledSlider* amount_ = nullptr;
    std::vector<SegmentChipButton*> bokehChips_;
    std::vector<SegmentChipButton*> exposureChips_;
    QCheckBox* protectSubject_ = nullptr;
    QWidget* flashGroup_ = nullptr;
    QWidget* regionsGroup_ = nullptr;
    QAbstractButton* hotspot_ = nullptr;
    std::vector<FieldSlider> sliders_;
};

}  // namespace quill
