#pragma once
#include "Model/EditProfile.h"
#include "Model/ProfileStep.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <type_traits>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;

// The body of one step in the profile editor's steps section: the controls that
// edit the step's parameters, chosen once by its kind.
//
//   faceRestore  model picker (installed models only; a stored model that is not
//                installed shows no selection); upscale 1×, 2×, 4× as a group of
//                segment chips
//   crop         aspect picker (every ratio but original and free); lock toggle
//   rotate90     angle picker
//   look         look picker (every look but none); dither: dot-size row 1…6;
//                other looks: blend percentage row
//   lut          picker of the LUT library's items, or the muted "lut.emptyHint";
//                follows the library live
//   filmGrain    preset picker; strength percentage row unless off
//   vignette     amount percentage row
//   scale        ScaleStepEditor
//   autoEnhance  the muted "profile.autoEnhanceHint"
//   other kinds  the step's summary line, muted
//
// Value rows are a label "name: N" and an integer slider at most 220 px wide.
// Percentage rows show round(100 v) (halves away from zero, clamped to 0…100;
// NaN as 0) with a percent sign; moving writes 0 at ≤ 0, 1 at ≥ 100, else n / 100.
//
// Write rule: a control builds a whole payload of the step's own case from its
// new value and the other fields as last drawn, keeps the step's id, writes the
// step through the binding, says `edited`, and the controls follow (reload()).
// Drawing never writes.
//
// Look-change rule: dither → intensity 1.0; otherwise the previous intensity, or
// 0.85 when it is below 0.05 (or not a number); the dot size becomes 2.0 when it
// is below 1.0 (or not a number). Moving the dot-size row writes intensity 1.0.
// Choosing a LUT writes its id and the library's name for it, or "" when the
// library no longer has it. Main thread only.
namespace quill {

class LUTStore;
class ScaleStepEditor;

// A step inside the editor's working copy, read and written through two functions.
struct ProfileStepBinding {
    std::function<ProfileStep()> get;
    std::function<void(const ProfileStep&)> set;

    // The step with `id` in `profile` (which must outlive the binding); a step that
    // is gone reads as the last value and writes nothing.
    static ProfileStepBinding intoProfile(EditProfile& profile, QUuid id);
};

struct ProfileStepRowSources {
    LUTStore* lutStore = nullptr;  // none: LUTStore::shared()
    std::function<std::vector<FaceRestoreModelID>()> installedFaceModels;  // none: the installed models
};

class ProfileStepEditorRow : public QWidget {
    Q_OBJECT
public:
    ProfileStepEditorRow(ProfileStepBinding step, ProfileStepRowSources sources = {}, QWidget* parent = nullptr);

    // The controls follow the step, without writing it.
    void reload();
    ProfileStepKind kind() const { return kind_; }

    // What a percentage row shows for v, and what it writes for slider value n.
    static int percentShown(double value);
    static double percentWritten(int sliderValue);
    // The look-change rule.
    static ProfileStepPayload::Look changedLook(const ProfileStepPayload::Look& previous, PhotoLook next);

    // Controls, for tests; null when the kind has none of that sort.
    QComboBox* picker() const { return picker_; }
    QButtonGroup* upscaleGroup() const { return upscale_; }
    QCheckBox* toggle() const { return toggle_; }
    QSlider* valueSlider() const { return valueSlider_; }
    QLabel* valueLabel() const { return valueLabel_; }
    QSlider* dotSizeSlider() const { return dotSlider_; }
    QLabel* dotSizeLabel() const { return dotLabel_; }
    QLabel* hintLabel() const { return hint_; }
    ScaleStepEditor* scaleEditor() const { return scale_; }

signals:
    void edited();

private:
    void build();
    void writePayload(ProfileStepPayload::Value value);
    // Writes the drawn payload of kind T with `field` set to `value`.
    template <typename T, typename V>
    void writeField(V T::*field, std::type_identity_t<V> value) {
        T payload = *drawn_.get<T>();
        payload.*field = std::move(value);
        writePayload(std::move(payload));
    }
    void fillLUTPicker();
    QWidget* valueRow(QLabel*& label, QSlider*& slider, int minimum, int maximum);
    void showPercent(double value, const char* nameKey);

    ProfileStepBinding step_;
    ProfileStepRowSources sources_;
    ProfileStepKind kind_;
    ProfileStepPayload drawn_;

    QWidget* pickerRow_ = nullptr;
    QComboBox* picker_ = nullptr;
    QButtonGroup* upscale_ = nullptr;
    QCheckBox* toggle_ = nullptr;
    QWidget* valueRow_ = nullptr;
    QLabel* valueLabel_ = nullptr;
    QSlider* valueSlider_ = nullptr;
    QWidget* dotRow_ = nullptr;
    QLabel* dotLabel_ = nullptr;
    QSlider* dotSlider_ = nullptr;
    QLabel* hint_ = nullptr;
    ScaleStepEditor* scale_ = nullptr;
    QPointer<LUTStore> lutStore_;
};

}  // namespace quill
