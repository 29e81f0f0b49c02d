/*
 * Builds the lens-blur controls and keeps them in step with the editor. An edit runs from a widget
 * through the commands into the adjustments, and the model's change signal then brings it back
 * through refresh(), which is where the widgets take on stored values. The hotspot flag takes a
 * shorter path, straight to the model and back by its own signal. The constructor creates every
 * widget before its closing refresh(), since refresh() uses them without null checks.
 */
#include "Views/Editor/LensBlurPanel.h"

#include "Editor/EditorViewModel.h"
#include "Platform/L10n.h"
#include "Views/Editor/EditorPanelCommands.h"
#include "Views/Editor/LabeledSlider.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/PaintStyle.h"
#include "Views/Shell/SegmentChipButton.h"
#include "Views/Shell/TextStyle.h"
#include "Views/Shell/ToneLabel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace quill {

namespace {

// Installs the layout on the owner, which addSlider() later reaches through group->layout(); a
// group therefore needs this call before its first slider.
QVBoxLayout* column(QWidget* owner, int spacing) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The flash-hotspot switch: a full-width rounded label, flashAmber with white text
// while on, well with ink while off.
class HotspotButton final : public QAbstractButton {
public:
    explicit HotspotButton(QWidget* parent) : QAbstractButton(parent) {
        const QString text = L10n::text("lensBlur.setFlashHotspot");
        setText(text);
        setAccessibleName(text);
        setCheckable(true);
        setFont(weighted(AppTheme::subheadlineFont(), QFont::DemiBold));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        // 12 px of room on each side of the text and 10 px above and below.
        return {fontMetrics().horizontalAdvance(text()) + 24, fontMetrics().height() + 20};
    }
    // The narrow minimum lets the panel shrink below the text's width; paintEvent() then elides
    // the text.
    QSize minimumSizeHint() const override { return {40, sizeHint().height()}; }

protected:
    // A checkable button would toggle itself on a click. With this empty, clicked is still emitted
    // but the checked state changes only when refresh() copies the model's flag, so the two can't
    // drift apart.
    void nextCheckState() override {}
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette& p = palette();
        const bool on = isChecked();
        fillRoundedRect(painter, QRectF(rect()), 8, on ? AppTheme::flashAmber().resolve(p) : AppTheme::well().resolve(p));
        painter.setPen(on ? QColor(Qt::white) : AppTheme::ink().resolve(p));
        painter.drawText(rect(), Qt::AlignCenter, fontMetrics().elidedText(text(), Qt::ElideRight, width() - 16));
    }
};

// Returns the chips in the order of the cases. The accessors and refresh() use an enum's numeric
// value as the index into that vector, so the cases have to be listed in enum order, starting at 0
// and without gaps. Equal stretch shares the row's width among the chips.
template <typename E>
std::vector<SegmentChipButton*> chipRow(QVBoxLayout* into, QWidget* parent,
                                        std::initializer_list<std::pair<E, const char*>> cases) {
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    std::vector<SegmentChipButton*> chips;
    for (const auto& [value, key] : cases) {
        auto* chip = new SegmentChipButton(L10n::text(key), true, parent);
        chip->setBoldWhenSelected(true);
        chip->setObjectName(rawValue(value));
        row->addWidget(chip, 1);
        chips.push_back(chip);
    }
    into->addLayout(row);
    return chips;
}

}  // namespace

LensBlurPanel::LensBlurPanel(std::shared_ptr<EditorViewModel> model, EditorPanelCommands& commands, QWidget* parent)
    : QWidget(parent), model_(model), commands_(commands) {
    auto* rows = column(this, 12);
    auto* hint = new ToneLabel(L10n::text("lensBlur.hint"), AppTheme::inkMuted(), AppTheme::captionFont(), this);
    hint->setWordWrap(true);
    rows->addWidget(hint);

    amount_ = new LabeledSlider(L10n::text("lensBlur.amount"), 0, 100, 1.0, std::nullopt, this);
    rows->addWidget(amount_);
    connect(amount_, &LabeledSlider::valueEdited, this, [this](double v) {
        // The slider works in percent and the model in fractions: 35 on the slider is stored as
        // 0.35.
        commands_.writeAdjustments([v](EditAdjustments& a) { a.lensBlur.amount = v / 100; });
    });
    connect(amount_, &LabeledSlider::editingChanged, this,
            [this](bool editing) { commands_.setAdjustmentGestureActive(editing); });

    bokehChips_ = chipRow<LensBokehStyle>(rows, this,
                                          {{LensBokehStyle::circular, "lensBlur.apertureCircular"},
                                           {LensBokehStyle::hexagonal, "lensBlur.apertureHexagonal"},
                                           {LensBokehStyle::gaussian, "lensBlur.bokehGaussian"}});
    // bokehChip() indexes bokehChips_, so these connections can only be made once the row above
    // has been assigned.
    for (const auto style : {LensBokehStyle::circular, LensBokehStyle::hexagonal, LensBokehStyle::gaussian}) {
        connect(bokehChip(style), &QAbstractButton::clicked, this, [this, style] {
            commands_.writeAdjustments([style](EditAdjustments& a) { a.lensBlur.bokehStyle = style; });
        });
    }

    protectSubject_ = new QCheckBox(L10n::text("lensBlur.protectSubject"), this);
    rows->addWidget(protectSubject_);
    // clicked comes from the user's action only, unlike toggled, which setChecked() in refresh()
    // would also raise and so write the value back.
    connect(protectSubject_, &QCheckBox::clicked, this, [this](bool on) {
        commands_.writeAdjustments([on](EditAdjustments& a) { a.lensBlur.protectSubject = on; });
    });

    rows->addWidget(new ToneLabel(L10n::text("lensBlur.exposureControl"), AppTheme::ink(),
                                  weighted(AppTheme::subheadlineFont(), QFont::DemiBold), this));
    exposureChips_ = chipRow<LensExposureControl>(rows, this,
                                                  {{LensExposureControl::off, "lensBlur.exposureOff"},
                                                   {LensExposureControl::flash, "lensBlur.exposureFlash"},
                                                   {LensExposureControl::regions, "lensBlur.exposureRegions"}});
    // Exposure chips go through chooseExposure() rather than writing directly, because leaving
    // flash also has to end hotspot placement.
    for (const auto control : {LensExposureControl::off, LensExposureControl::flash, LensExposureControl::regions})
        connect(exposureChip(control), &QAbstractButton::clicked, this, [this, control] { chooseExposure(control); });

    flashGroup_ = new QWidget(this);
    column(flashGroup_, 12);
    // The member pointer ties each slider to its field in both directions: addSlider() writes
    // through it and refresh() reads through it.
    addSlider(flashGroup_, "flashIntensity", "lensBlur.flashIntensity", 0, 3, 0.05, &LensBlurAdjustments::flashIntensity);
    addSlider(flashGroup_, "flashFalloff", "lensBlur.flashFalloff", 1, 20, 0.1, &LensBlurAdjustments::flashFalloff);
    addSlider(flashGroup_, "flashAmbient", "lensBlur.flashAmbient", 0, 1, 0.05, &LensBlurAdjustments::flashAmbient);
    addSlider(flashGroup_, "flashWarmth", "lensBlur.flashWarmth", -1, 1, 0.05, &LensBlurAdjustments::flashWarmth);
    addSlider(flashGroup_, "flashVignette", "lensBlur.flashVignette", 0, 2, 0.05, &LensBlurAdjustments::flashVignette);
    hotspot_ = new HotspotButton(flashGroup_);
    flashGroup_->layout()->addWidget(hotspot_);
    connect(hotspot_, &QAbstractButton::clicked, this, [this] {
        // Only the flag is flipped here; the button's look follows when
        // isSettingFlashHotspotChanged reaches refresh(). Once the editor is gone, a click does
        // nothing.
        if (const auto model = model_.lock()) model->setIsSettingFlashHotspot(!model->isSettingFlashHotspot());
    });
    rows->addWidget(flashGroup_);

    regionsGroup_ = new QWidget(this);
    column(regionsGroup_, 12);
    addSlider(regionsGroup_, "nearEV", "lensBlur.nearRange", -2, 2, 0.05, &LensBlurAdjustments::nearEV);
    addSlider(regionsGroup_, "farEV", "lensBlur.farRange", -2, 2, 0.05, &LensBlurAdjustments::farEV);
    rows->addWidget(regionsGroup_);

    // With a null model nothing is connected and refresh() returns at once, leaving the widgets in
    // their initial state.
    if (model) {
        connect(model.get(), &EditorViewModel::adjustmentsChanged, this, &LensBlurPanel::refresh);
        connect(model.get(), &EditorViewModel::isSettingFlashHotspotChanged, this, &LensBlurPanel::refresh);
    }
    refresh();
}

// Creates a slider whose value is the field's own number, without the percent scaling of the
// amount slider. Adding it to sliders_ is what makes refresh() update it and slider() find it; a
// slider left out of that list would still write but would never follow an undo or another outside
// change.
LabeledSlider* LensBlurPanel::addSlider(QWidget* group, const char* id, const char* key, double lower, double upper,
                                        double step, double LensBlurAdjustments::* field) {
    auto* slider = new LabeledSlider(L10n::text(key), lower, upper, step, std::nullopt, group);
    slider->setObjectName(QString::fromLatin1(id));
    group->layout()->addWidget(slider);
    sliders_.push_back({QString::fromLatin1(id), field, slider});
    // The member pointer is captured by value, so the handler stays valid after this call returns.
    connect(slider, &LabeledSlider::valueEdited, this, [this, field](double v) {
        commands_.writeAdjustments([field, v](EditAdjustments& a) { a.lensBlur.*field = v; });
    });
    connect(slider, &LabeledSlider::editingChanged, this,
            [this](bool editing) { commands_.setAdjustmentGestureActive(editing); });
    return slider;
}

// Matches the id exactly and returns null for an unknown one, including the amount slider, which
// is not in sliders_.
LabeledSlider* LensBlurPanel::slider(const QString& field) const {
    for (const auto& s : sliders_)
        if (s.id == field) return s.slider;
    return nullptr;
}

// The flag is cleared after the write for off and regions. Those cases hide the flash group and
// the hotspot button with it, so a flag left on would have no visible control to turn it off.
// Choosing flash leaves the flag as it is.
void LensBlurPanel::chooseExposure(LensExposureControl control) {
    commands_.writeAdjustments([control](EditAdjustments& a) { a.lensBlur.exposureControl = control; });
    if (control == LensExposureControl::flash) return;
    if (const auto model = model_.lock()) model->setIsSettingFlashHotspot(false);
}

// Copies the model's state into the widgets, touching mostly those that differ. It runs after the
// panel's own edits too, and that pass is what updates a slider's value text.
void LensBlurPanel::refresh() {
    const auto model = model_.lock();
    if (!model) return;
    const LensBlurAdjustments& blur = model->adjustments().lensBlur;
    // The product may miss a whole number: 0.29 × 100 is 28.999999999999996 in doubles. The text
    // still reads "29" because a step of 1 makes the label round.
    const double amount = blur.amount * 100;
    // value() is the number last passed to setValue(), not the knob's position, so an exact
    // comparison is enough to skip repeats, and a user's edit still counts as a difference.
    if (!(amount_->value() == amount)) amount_->setValue(amount);
    for (const auto& s : sliders_)
        if (!(s.slider->value() == blur.*s.field)) s.slider->setValue(blur.*s.field);
    // The index is cast back to the enum, which relies on the same order as chipRow(); exactly the
    // chip of the stored style ends up selected.
    for (std::size_t i = 0; i < bokehChips_.size(); ++i)
        bokehChips_[i]->setSelected(blur.bokehStyle == LensBokehStyle(i));
    for (std::size_t i = 0; i < exposureChips_.size(); ++i)
        exposureChips_[i]->setSelected(blur.exposureControl == LensExposureControl(i));
    if (protectSubject_->isChecked() != blur.protectSubject) {
        // Keeps toggled from going out while the box merely shows the model's value.
        const QSignalBlocker blocker(protectSubject_);
        protectSubject_->setChecked(blur.protectSubject);
    }
    const bool flash = blur.exposureControl == LensExposureControl::flash;
    const bool regions = blur.exposureControl == LensExposureControl::regions;
    // Equality means the group is in the wrong state: hidden while flash is chosen, or shown while
    // it is not. isHidden() is used because isVisible() is also false whenever a parent is not on
    // screen, which says nothing about the group's own setting. With off, both groups end up
    // hidden.
    if (flashGroup_->isHidden() == flash) flashGroup_->setVisible(flash);
    if (regionsGroup_->isHidden() == regions) regionsGroup_->setVisible(regions);
    if (hotspot_->isChecked() != model->isSettingFlashHotspot()) {
        hotspot_->setChecked(model->isSettingFlashHotspot());
        hotspot_->update();
    }
}

}  // namespace quill
