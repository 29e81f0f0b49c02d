#pragma once
#include "Model/FilmGrainPreset.h"
#include "Model/PhotoFrameStyle.h"
#include "Model/PhotoLook.h"

#include <QAbstractButton>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;

// The looks tool's panel, top to bottom (spacing 10):
//   1. the thirteen looks as full-width chips (spacing 4), in PhotoLook order; the
//      current look's chip is selected, its title semibold with a checkmark at the
//      right end; a chip calls the editor's selectLook;
//   2. "adjust.blend" 0…100 % for every look but none and dither (lookIntensity);
//   3. "adjust.ditherDotSize" 1…6, step 1, for dither only (ditherDotSize, written
//      as it comes);
//   4. a divider, 10 above and below;
//   5. the LUT section (LUTSection.h);
//   6. "adjust.filmGrain" with the off / fine / medium / coarse chips (the chip
//      writes filmGrain, the strength stays) and, unless off,
//      "adjust.filmGrainStrength" 0…100 % (filmGrainStrength);
//   7. "adjust.vignette" 0…100 % (vignette);
//   8. "adjust.frame" with the frame menu and, unless the stored style is none,
//      "adjust.frameThickness" 0…1 through the editor's setFrameThickness.
// The percentage sliders convert with PercentSlider.h. The frame menu offers none,
// white and black, plus the two instant styles when the crop is square
// (isSquare of cropAspect and the working image size); it shows effective() of
// the stored style for that squareness, so a stored instant style reads as its
// plain twin on a crop that is not square and stays stored until the user picks
// another row, which calls the editor's setFrameStyle.
//
// Slider writes go through EditorPanelCommands::writeAdjustments with the drag
// bracket of setAdjustmentGestureActive; nothing here records undo or renders.
// Which rows show, and every value, follow the editor's adjustments at once; the
// frame rows also follow the working image. Main thread only; holds the editor
// weakly, the commands and the LUT library by reference.
namespace quill {

class EditorPanelCommands;
class EditorViewModel;
class LabeledSlider;
class LUTSection;
class LUTStore;
class SegmentChipButton;

// A look's chip: the title at the leading edge (semibold while selected) and,
// while selected, a bold "checkmark" symbol at the trailing edge.
class LookChip final : public QAbstractButton {
    Q_OBJECT
public:
    LookChip(const QString& title, QWidget* parent = nullptr);
    void setSelected(bool selected);
    QFont titleFont() const;
    bool showsCheckmark() const { return isChecked(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void nextCheckState() override {}
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
};

class LooksPanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::array<PhotoLook, 13> looks = {
        PhotoLook::none,     PhotoLook::mono,   PhotoLook::yellow,   PhotoLook::red,         PhotoLook::green,
        PhotoLook::sepia,    PhotoLook::selenium, PhotoLook::gold,   PhotoLook::dramatic,    PhotoLook::dither,
        PhotoLook::intense,  PhotoLook::dokument, PhotoLook::gentleClean};
    static constexpr std::array<FilmGrainPreset, 4> grains = {FilmGrainPreset::off, FilmGrainPreset::fine,
                                                              FilmGrainPreset::medium, FilmGrainPreset::coarse};
    // none, white, black; with a square crop also instantWhite, instantBlack.
    static std::vector<PhotoFrameStyle> frameOptions(bool squareCrop);

    LooksPanel(std::shared_ptr<EditorViewModel> model, EditorPanelCommands& commands, LUTStore& lutStore,
               QWidget* parent = nullptr);

    LookChip* lookChip(PhotoLook look) const { return lookChips_[std::size_t(look)]; }
    SegmentChipButton* grainChip(FilmGrainPreset preset) const { return grainChips_[std::size_t(preset)]; }
    LabeledSlider* blendSlider() const { return blend_; }
    LabeledSlider* dotSizeSlider() const { return dotSize_; }
    LabeledSlider* grainStrengthSlider() const { return grainStrength_; }
    LabeledSlider* vignetteSlider() const { return vignette_; }
    LabeledSlider* thicknessSlider() const { return thickness_; }
    QComboBox* frameMenu() const { return frameMenu_; }
    LUTSection* lutSection() const { return lut_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    LabeledSlider* addSlider(const char* titleKey, double lower, double upper, std::optional<double> step,
                             std::optional<QString> unit);
    void refresh();
    void refreshFrameMenu();
    bool squareCrop() const;
    PhotoFrameStyle shownFrameStyle() const;
    void applyColors();

    std::weak_ptr<EditorViewModel> model_;
    EditorPanelCommands& commands_;
    std::array<LookChip*, looks.size()> lookChips_{};
    std::array<SegmentChipButton*, grains.size()> grainChips_{};
    LabeledSlider* blend_ = nullptr;
    LabeledSlider* dotSize_ = nullptr;
    LUTSection* lut_ = nullptr;
    LabeledSlider* grainStrength_ = nullptr;
    LabeledSlider* vignette_ = nullptr;
    QComboBox* frameMenu_ = nullptr;
    LabeledSlider* thickness_ = nullptr;
    std::vector<QLabel*> titles_;
};

}  // namespace quill
