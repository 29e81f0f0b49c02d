/*
 * Builds the controls for one step of a profile and keeps controls and step in agreement. The
 * step's kind is read once, in the constructor, and decides which controls build() makes. After
 * that, reload() copies the step into the controls, and writePayload() carries a new value the
 * other way: it stores the step, emits edited and reloads. drawn_ holds the payload last shown,
 * from which the look handlers derive the next one. Signals are blocked where reload() sets
 * controls that report programmatic changes, so showing a step does not count as editing it.
 */
#include "Views/Profiles/ProfileStepEditorRow.h"

#include "LUTLibrary/LUTStore.h"
#include "Platform/L10n.h"
#include "Platform/RawValue.h"
#include "Render/RenderValues.h"
#include "Restoration/FaceRestoreModels.h"
#include "Views/Profiles/ScaleStepEditor.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/FocusedWheel.h"
#include "Views/Shell/SegmentChipButton.h"
#include "Views/Shell/TextStyle.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace quill {

namespace {

using P = ProfileStepPayload;

QLabel* mutedLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    setTextColor(label, AppTheme::inkMuted().resolve(parent->palette()));
    return label;
}

// The combo box entry whose data is `value`, or none (-1).
void selectData(QComboBox* box, const QVariant& value) { box->setCurrentIndex(box->findData(value)); }

// A value of 42 with `percent` set ends the text in ": 42%".
QString valueText(const char* nameKey, long long value, bool percent) {
    QString text = L10n::text(nameKey) + QStringLiteral(": ") + QString::number(value);
    if (percent) text += QLatin1Char('%');
    return text;
}

}  // namespace

// The binding keeps a reference, so `profile` must outlive it and every copy of it. The step is
// looked up by id at each call, because adding, removing or moving steps would invalidate a
// pointer or index. Once the step is gone, get returns the last value it saw and set does nothing.
ProfileStepBinding ProfileStepBinding::intoProfile(EditProfile& profile, QUuid id) {
    // Shared, so that copies of the get closure work on one remembered step and the closure can
    // update it although its captures are const. Until a lookup succeeds it is a default
    // ProfileStep.
    auto last = std::make_shared<ProfileStep>();
    const auto find = [&profile, id]() -> ProfileStep* {
        for (ProfileStep& step : profile.steps)
            if (step.id == id) return &step;
        return nullptr;
    };
    return {[find, last] {
                if (const ProfileStep* step = find()) *last = *step;
                return *last;
            },
            [find](const ProfileStep& value) {
                if (ProfileStep* step = find()) *step = value;
            }};
}

ProfileStepEditorRow::ProfileStepEditorRow(ProfileStepBinding step, ProfileStepRowSources sources, QWidget* parent)
    : QWidget(parent), step_(std::move(step)), sources_(std::move(sources)) {
    // Order matters: build() switches on kind_ and reload() compares with it, and reload() fills
    // controls that build() must have made.
    drawn_ = step_.get().payload;
    kind_ = drawn_.kind();
    if (!sources_.installedFaceModels) sources_.installedFaceModels = availableFaceRestoreModels;
    build();
    reload();
}

// A NaN is replaced by 0 first and so shows as 0.
int ProfileStepEditorRow::percentShown(double value) {
    return int(roundedInteger(std::isnan(value) ? 0.0 : value * 100, 0, 100, 0));
}

// Positions outside the range are held to the ends: -5 gives 0, 37 gives 0.37 and 130 gives 1.
double ProfileStepEditorRow::percentWritten(int sliderValue) {
    if (sliderValue <= 0) return 0;
    if (sliderValue >= 100) return 1;
    return sliderValue / 100.0;
}

// Dither sets the intensity to 1.0. Another look keeps the previous intensity unless it is under
// 0.05: 0.4 stays 0.4, while 0.02 becomes 0.85 so that the chosen look is visible. Going from
// dither to another look therefore starts at 1.0.
P::Look ProfileStepEditorRow::changedLook(const P::Look& previous, PhotoLook next) {
    P::Look look = previous;
    look.look = next;
    if (next == PhotoLook::dither) look.intensity = 1.0;
    else if (!(previous.intensity >= 0.05)) look.intensity = 0.85;
    // Written as a negated comparison so that a NaN also takes the default, as with the intensity
    // above.
    if (!(previous.ditherDotSize >= 1.0)) look.ditherDotSize = 2.0;
    return look;
}

// `label` and `slider` are outputs: the caller passes the members that are to point at the new
// controls, which the row owns.
QWidget* ProfileStepEditorRow::valueRow(QLabel*& label, QSlider*& slider, int minimum, int maximum) {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    label = new QLabel(row);
    slider = new QSlider(Qt::Horizontal, row);
    slider->setRange(minimum, maximum);
    takeWheelOnlyWhenFocused(slider);
    slider->setSingleStep(1);
    // The default page step of 10 would jump across the whole 1 to 6 range of the dot slider.
    slider->setPageStep(1);
    slider->setMaximumWidth(220);
    layout->addWidget(label);
    layout->addWidget(slider, 1);
    layout->addStretch(0);
    return row;
}

// The step is read afresh so that everything but its payload value is kept. It is stored before
// edited is emitted, so listeners find the new value, and the closing reload() shows what the
// binding then returns.
void ProfileStepEditorRow::writePayload(P::Value value) {
    ProfileStep step = step_.get();
    step.payload.value = std::move(value);
    step_.set(step);
    emit edited();
    reload();
}

void ProfileStepEditorRow::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    const auto addPicker = [&](const char* labelKey) {
        pickerRow_ = new QWidget(this);
        auto* row = new QHBoxLayout(pickerRow_);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new QLabel(L10n::text(labelKey), pickerRow_));
        picker_ = new QComboBox(pickerRow_);
        row->addWidget(picker_, 1);
        column->addWidget(pickerRow_);
    };
    // The 0–100 % slider row; a move hands the fraction written to `write`.
    const auto addPercentRow = [&](auto write) {
        valueRow_ = valueRow(valueLabel_, valueSlider_, 0, 100);
        column->addWidget(valueRow_);
        // `write` is captured by value because the slot runs long after build() has returned.
        connect(valueSlider_, &QSlider::valueChanged, this, [write](int n) { write(percentWritten(n)); });
    };
    using K = ProfileStepKind;
    switch (kind_) {
    case K::faceRestore: {
        addPicker("restore.model");
        // Enum values are stored as int, the same form reload() searches for with selectData().
        for (const FaceRestoreModelID model : sources_.installedFaceModels()) picker_->addItem(title(model), int(model));
        // activated comes from the user's choice and not from setCurrentIndex(), so selecting an
        // entry in code does not write the step.
        connect(picker_, &QComboBox::activated, this, [this](int index) {
            writeField(&P::FaceRestore::model, FaceRestoreModelID(picker_->itemData(index).toInt()));
        });
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(L10n::text("profileStep.upscale"), this));
        upscale_ = new QButtonGroup(this);
        for (const int factor : {1, 2, 4}) {
            auto* button = new SegmentChipButton(QString::number(factor) + QChar(0x00D7), false, this);
            button->setBoldWhenSelected(true);
            // The factor doubles as the button's id, so idClicked delivers it directly and
            // reload() can compare it with the stored one.
            upscale_->addButton(button, factor);
            row->addWidget(button);
        }
        row->setSpacing(6);
        row->addStretch(1);
        column->addLayout(row);
        connect(upscale_, &QButtonGroup::idClicked, this,
                [this](int factor) { writeField(&P::FaceRestore::upscale, factor); });
        break;
    }
    case K::crop: {
        addPicker("geometry.aspectRatio");
        // A stored aspect that is not offered here, original or free, shows as no selection and
        // stays in the step until the user picks another.
        for (const CropAspectRatio aspect : allCases<CropAspectRatio>())
            if (aspect != CropAspectRatio::original && aspect != CropAspectRatio::free)
                picker_->addItem(title(aspect), int(aspect));
        connect(picker_, &QComboBox::activated, this, [this](int index) {
            writeField(&P::Crop::aspect, CropAspectRatio(picker_->itemData(index).toInt()));
        });
        toggle_ = new QCheckBox(L10n::text("profileStep.lockAspect"), this);
        column->addWidget(toggle_);
        connect(toggle_, &QCheckBox::toggled, this, [this](bool on) { writeField(&P::Crop::locked, on); });
        break;
    }
    case K::rotate90: {
        addPicker("profileStep.rotateAngle");
        for (const ProfileRotateTurn turn : allCases<ProfileRotateTurn>()) picker_->addItem(title(turn), int(turn));
        connect(picker_, &QComboBox::activated, this, [this](int index) {
            writePayload(P::Rotate90{ProfileRotateTurn(picker_->itemData(index).toInt())});
        });
        break;
    }
    case K::look: {
        addPicker("profileStep.look");
        for (const PhotoLook look : allCases<PhotoLook>())
            if (look != PhotoLook::none) picker_->addItem(title(look), int(look));
        connect(picker_, &QComboBox::activated, this, [this](int index) {
            // drawn_ can be dereferenced here because reload() returns before replacing it when
            // the step's kind differs from kind_, so in this row it holds a look.
            writePayload(changedLook(*drawn_.get<P::Look>(), PhotoLook(picker_->itemData(index).toInt())));
        });
        dotRow_ = valueRow(dotLabel_, dotSlider_, 1, 6);
        column->addWidget(dotRow_);
        connect(dotSlider_, &QSlider::valueChanged, this, [this](int size) {
            P::Look l = *drawn_.get<P::Look>();
            l.ditherDotSize = size;
            // Keeps the rule of changedLook() that dither has full intensity, even if the stored
            // step had another value.
            l.intensity = 1.0;
            writePayload(l);
        });
        addPercentRow([this](double value) { writeField(&P::Look::intensity, value); });
        break;
    }
    case K::lut: {
        addPicker("profileStep.lut");
        hint_ = mutedLabel(L10n::text("lut.emptyHint"), this);
        column->addWidget(hint_);
        lutStore_ = sources_.lutStore ? sources_.lutStore : &LUTStore::shared();
        // A LUT added, removed or renamed in the store has to reach the picker, which reload()
        // refills.
        connect(lutStore_.data(), &LUTStore::itemsChanged, this, [this] { reload(); });
        connect(picker_, &QComboBox::activated, this, [this](int index) {
            const QUuid id = picker_->itemData(index).toUuid();
            // The name is stored beside the id. If the store or the asset is gone by now, the id
            // is written with an empty name.
            const std::optional<LUTAsset> asset = lutStore_ ? lutStore_->asset(id) : std::nullopt;
            writePayload(P::LUT{id, asset ? asset->displayName : QString()});
        });
        break;
    }
    case K::filmGrain: {
        addPicker("adjust.filmGrain");
        for (const FilmGrainPreset preset : allCases<FilmGrainPreset>()) picker_->addItem(title(preset), int(preset));
        connect(picker_, &QComboBox::activated, this, [this](int index) {
            writeField(&P::FilmGrain::preset, FilmGrainPreset(picker_->itemData(index).toInt()));
        });
        addPercentRow([this](double value) { writeField(&P::FilmGrain::strength, value); });
        break;
    }
    case K::vignette: {
        addPercentRow([this](double value) { writePayload(P::Vignette{value}); });
        break;
    }
    case K::scale: {
        scale_ = new ScaleStepEditor([this](const ProfileScaleSpec& spec) { writePayload(P::Scale{spec}); }, this);
        column->addWidget(scale_);
        break;
    }
    case K::autoEnhance:
        hint_ = mutedLabel(L10n::text("profile.autoEnhanceHint"), this);
        column->addWidget(hint_);
        break;
    // Kinds without controls of their own show their summary as text, which reload() refreshes.
    default:
        hint_ = mutedLabel(step_.get().summary(), this);
        column->addWidget(hint_);
        break;
    }
}

void ProfileStepEditorRow::showPercent(double value, const char* nameKey) {
    const int shown = percentShown(value);
    // setValue() would otherwise emit valueChanged and write the rounded percent back: a stored
    // 0.426 would be changed merely by being shown.
    const QSignalBlocker block(valueSlider_);
    valueSlider_->setValue(shown);
    valueLabel_->setText(valueText(nameKey, shown, true));
}

// Clearing the box loses its selection, so reload() selects the LUT again afterwards. The blocker
// restores the state it found, so the picker stays blocked when reload() has already blocked it.
void ProfileStepEditorRow::fillLUTPicker() {
    const QSignalBlocker block(picker_);
    picker_->clear();
    if (lutStore_)
        for (const LUTAsset& asset : lutStore_->items()) picker_->addItem(asset.displayName, asset.id);
}

void ProfileStepEditorRow::reload() {
    const ProfileStep step = step_.get();
    if (step.payload.kind() != kind_) return;  // the binding now names another kind of step
    drawn_ = step.payload;
    // Vignette and scale rows have no picker; QSignalBlocker accepts a null pointer.
    const QSignalBlocker blockPicker(picker_);
    if (const auto* f = drawn_.get<P::FaceRestore>()) {
        selectData(picker_, int(f->model));
        // An exclusive group refuses to uncheck its checked button. Lifting that for the loop lets
        // a stored factor other than 1, 2 or 4 leave all three unchecked. No write follows, since
        // idClicked needs a real click.
        upscale_->setExclusive(false);
        for (QAbstractButton* button : upscale_->buttons()) button->setChecked(upscale_->id(button) == f->upscale);
        upscale_->setExclusive(true);
    } else if (const auto* c = drawn_.get<P::Crop>()) {
        selectData(picker_, int(c->aspect));
        // toggled, unlike activated, also fires for setChecked(), so without the blocker showing
        // the step would write it.
        const QSignalBlocker block(toggle_);
        toggle_->setChecked(c->locked);
    } else if (const auto* r = drawn_.get<P::Rotate90>()) {
        selectData(picker_, int(r->turn));
    } else if (const auto* l = drawn_.get<P::Look>()) {
        selectData(picker_, int(l->look));
        const bool dither = l->look == PhotoLook::dither;
        dotRow_->setVisible(dither);
        valueRow_->setVisible(!dither);
        const long long dot = roundedInteger(l->ditherDotSize, 1, 6, 2);
        {
            // Without this the slider's handler would replace the stored size by a whole number
            // from 1 to 6 and set the intensity to 1.0.
            const QSignalBlocker block(dotSlider_);
            dotSlider_->setValue(int(dot));
        }
        // Worked out from the stored size with much wider limits than the slider's, so that a size
        // the slider cannot reach, such as 9, can still be read.
        dotLabel_->setText(valueText("adjust.ditherDotSize", roundedInteger(l->ditherDotSize, -1'000'000, 1'000'000, 0), false));
        showPercent(l->intensity, "adjust.blend");
    } else if (const auto* lut = drawn_.get<P::LUT>()) {
        // The entries must exist before selectData() looks for the id. An id the store no longer
        // lists leaves the picker without a selection, and the step keeps it.
        fillLUTPicker();
        const bool empty = picker_->count() == 0;
        pickerRow_->setVisible(!empty);
        hint_->setVisible(empty);
        selectData(picker_, lut->id);
    } else if (const auto* g = drawn_.get<P::FilmGrain>()) {
        selectData(picker_, int(g->preset));
        // With the preset off the strength row is hidden but still updated, so it is right when
        // the row appears again.
        valueRow_->setVisible(g->preset != FilmGrainPreset::off);
        showPercent(g->strength, "adjust.filmGrainStrength");
    } else if (const auto* v = drawn_.get<P::Vignette>()) {
        showPercent(v->amount, "adjust.vignette");
    } else if (const auto* s = drawn_.get<P::Scale>()) {
        scale_->showSpec(s->spec);
    } else if (hint_ && kind_ != ProfileStepKind::autoEnhance) {
        hint_->setText(step.summary());
    }
}

}  // namespace quill
