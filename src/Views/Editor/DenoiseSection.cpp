/*
 * Builds the noise controls of the editor panel and keeps them in step with the editor. Data runs
 * in a circle: a chip, slider or button calls the editor, the editor's change signals call
 * refresh, and refresh derives a fresh DenoiseState and sets the widgets from it. No selection is
 * stored here, so the widgets follow the editor however a change came about. The editor is held
 * weakly, and each handler locks it first and does nothing once it is gone.
 */
#include "Views/Editor/DenoiseSection.h"

#include "Editor/EditorViewModel.h"
#include "Platform/L10n.h"
#include "Views/Editor/EditorPanelCommands.h"
#include "Views/Editor/LabeledSlider.h"
#include "Views/Editor/ModelMissingNote.h"
#include "Views/Editor/PanelButton.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/SegmentChipButton.h"
#include "Views/Shell/TextStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quill {

namespace {

// Upper end of the strength for wavelet and neural alike. The slider range in refresh and the
// clamp in writeStrength share it, so the two must change together.
constexpr double waveletUpper = 35;

// The section's state, derived from the editor each time it changes.
struct DenoiseState {
    bool neural = false;
    bool wavelet = false;
    std::optional<DenoiseBakeMethod> committed;
    bool processing = false;

    // Derived as the remainder, so exactly one of the three chips is selected at a time.
    bool smoothing() const { return !neural && !wavelet; }
};

DenoiseState stateOf(const EditorViewModel& model) {
    DenoiseState s;
    s.committed = model.committedDenoise().method;
    s.neural = model.isNeuralDenoiseActive();
    // Neural wins over wavelet: with a wavelet bake committed and neural active, only neural is
    // true. A wavelet bake in turn outranks the live method, so it counts as wavelet even when the
    // live method is smoothing.
    s.wavelet = !s.neural && (s.committed == DenoiseBakeMethod::wavelet ||
                              model.adjustments().liveDenoiseMethod == LiveDenoiseMethod::wavelet);
    s.processing = model.isProcessing();
    return s;
}

}  // namespace

DenoiseSection::DenoiseSection(std::shared_ptr<EditorViewModel> model, EditorPanelCommands& commands, QWidget* parent)
    : QWidget(parent), model_(model), commands_(commands) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    title_ = new QLabel(L10n::text("adjust.denoise"), this);
    title_->setFont(weighted(AppTheme::subheadlineFont(), QFont::DemiBold));
    column->addWidget(title_);

    auto* chips = new QHBoxLayout;
    chips->setSpacing(6);
    const auto chip = [this, chips](const QString& text) {
        auto* button = new SegmentChipButton(text, true, this);
        chips->addWidget(button, 1);
        return button;
    };
    smoothing_ = chip(L10n::text("adjust.denoiseSmoothing"));
    wavelet_ = chip(L10n::text("Wavelet"));
    neural_ = chip(L10n::text("Neural"));
    column->addLayout(chips);
    modelNote_ = modelMissingNote("restore.denoiseUnavailable", this);
    column->addWidget(modelNote_);
    connect(smoothing_, &QAbstractButton::clicked, this, [this] {
        if (const auto m = model_.lock()) m->selectLiveDenoiseMethod(LiveDenoiseMethod::smoothing);
    });
    connect(wavelet_, &QAbstractButton::clicked, this, [this] {
        if (const auto m = model_.lock()) m->selectLiveDenoiseMethod(LiveDenoiseMethod::wavelet);
    });
    connect(neural_, &QAbstractButton::clicked, this, [this] {
        const auto m = model_.lock();
        if (!m) return;
        // An open slider drag is closed before the switch, so the edits made so far do not run on
        // into the neural choice.
        m->commitAdjustmentGesture();
        m->setNeuralDenoiseSelected(true);
    });

    strength_ = new LabeledSlider(L10n::text("restore.denoiseBakeStrength"), 0, 1, 0.01, std::nullopt, this);
    column->addWidget(strength_);
    connect(strength_, &LabeledSlider::valueEdited, this, &DenoiseSection::writeStrength);
    connect(strength_, &LabeledSlider::editingChanged, this, [this](bool editing) {
        const auto m = model_.lock();
        // A start is passed on only when neural is not active, while an end goes through
        // unconditionally. Testing both alike would leave the bracket open if neural became active
        // in mid-drag.
        if (!editing || (m && !m->isNeuralDenoiseActive())) commands_.setAdjustmentGestureActive(editing);
    });

    applied_ = new QLabel(this);
    applied_->setFont(weighted(AppTheme::subheadlineFont(), QFont::Medium));
    column->addWidget(applied_);
    hint_ = new QLabel(L10n::text("restore.denoiseClassicHint"), this);
    hint_->setFont(AppTheme::captionFont());
    hint_->setWordWrap(true);
    column->addWidget(hint_);

    buttonRow_ = new QWidget(this);
    buttons_ = new QBoxLayout(QBoxLayout::LeftToRight, buttonRow_);
    buttons_->setContentsMargins(0, 0, 0, 0);
    buttons_->setSpacing(8);
    convert_ = new PanelButton(L10n::text("adjust.denoiseConvertWavelet"), PanelButton::Style::secondary, 10, buttonRow_);
    remove_ = new PanelButton(L10n::format("adjust.denoiseRemove", L10n::text("Wavelet")), PanelButton::Style::secondary,
                              10, buttonRow_);
    buttons_->addWidget(convert_, 1);
    buttons_->addWidget(remove_, 1);
    column->addWidget(buttonRow_);
    connect(convert_, &QAbstractButton::clicked, this, &DenoiseSection::convert);
    connect(remove_, &QAbstractButton::clicked, this, &DenoiseSection::remove);

    applyColors();
    if (model) {
        // The connections use the raw pointer and do not keep the editor alive; Qt drops them when
        // either end is destroyed.
        auto* m = model.get();
        // The list compiles because these signals share one member pointer type. A signal with
        // other parameters needs its own connect.
        for (const auto signal : {&EditorViewModel::adjustmentsChanged, &EditorViewModel::committedDenoiseChanged,
                                  &EditorViewModel::neuralDenoiseSelectedChanged,
                                  &EditorViewModel::neuralDenoiseStrengthChanged, &EditorViewModel::isProcessingChanged})
            connect(m, signal, this, &DenoiseSection::refresh);
    }
    // Sets the initial state, since no signal has arrived yet.
    refresh();
}

void DenoiseSection::refresh() {
    const auto model = model_.lock();
    if (!model) return;
    const DenoiseState s = stateOf(*model);
    smoothing_->setSelected(s.smoothing());
    wavelet_->setSelected(s.wavelet);
    neural_->setSelected(s.neural);
    smoothing_->setEnabled(!s.committed);
    // An empty optional differs from every method, so the chip is also enabled when nothing is
    // committed.
    wavelet_->setEnabled(s.committed != DenoiseBakeMethod::neural);
    neural_->setEnabled(!s.processing);
    modelNote_->setVisible(!model->models().isNeuralDenoiseModelAvailable());

    const EditAdjustments& a = model->adjustments();
    // The range is set before the value because the scales differ: on a switch from smoothing at
    // 0.4 to wavelet at 20, the 20 has to meet 0…35 and not the former 0…1.
    if (s.smoothing()) strength_->setRange(0, 1, 0.01);
    else strength_->setRange(0, waveletUpper, 1.0);
    // With a wavelet bake of strength 12 and a live setting of 5, the slider shows 12; without the
    // bake it shows 5.
    strength_->setValue(s.neural    ? model->neuralDenoiseStrength()
                        : s.wavelet ? model->committedWaveletDenoiseStrength().value_or(a.waveletDenoiseStrength)
                                    : a.denoise);
    // A bake locks the slider only while neural is not active. With a wavelet bake committed and
    // neural chosen, the slider stays usable until processing starts.
    strength_->setEnabled(!((!s.neural && s.committed) || s.processing));

    applied_->setVisible(s.committed.has_value());
    hint_->setVisible(s.committed.has_value());
    if (s.committed) applied_->setText(L10n::format("adjust.denoiseApplied", title(*s.committed)));
    buttonRow_->setVisible(s.committed == DenoiseBakeMethod::wavelet);
    buttonRow_->setEnabled(!s.processing);
    convert_->setVisible(!s.neural);
    // Must follow the line that shows or hides the convert button, because the width needed
    // depends on it.
    arrangeButtons();
}

void DenoiseSection::arrangeButtons() {
    // isHidden reads the button's own flag. isVisible would also be false while a parent is not
    // yet shown, and the button's width would be left out. With widths of 120 and 100 and spacing
    // 8, the row needs 228: at 230 the buttons sit side by side, at 220 they stack.
    const int side = convert_->isHidden() ? 0 : convert_->sizeHint().width() + buttons_->spacing();
    const bool fits = side + remove_->sizeHint().width() <= width();
    buttons_->setDirection(fits ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

void DenoiseSection::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The width decides the direction, so it is worked out again on each resize.
    arrangeButtons();
}

void DenoiseSection::writeStrength(double value) {
    const auto model = model_.lock();
    if (!model) return;
    if (model->isNeuralDenoiseActive()) {
        // Rounding and clamping both let NaN through, so it is dropped before it can reach the
        // editor.
        if (std::isnan(value)) return;
        // 17.5 is stored as 18, and 35.6 rounds to 36 and is clamped to 35.
        model->setNeuralDenoiseStrength(std::clamp(std::round(value), 0.0, waveletUpper));
        return;
    }
    model->setLiveDenoiseAmount(value);
}

void DenoiseSection::convert() {
    const auto model = model_.lock();
    // The conditions are asked again at the click, so the call does not rely on the button's last
    // refreshed state.
    if (!model || model->isProcessing() || model->committedDenoise().method != DenoiseBakeMethod::wavelet) return;
    model->convertBakedWaveletDenoiseToLive();
}

void DenoiseSection::remove() {
    const auto model = model_.lock();
    if (!model || model->committedDenoise().method != DenoiseBakeMethod::wavelet) return;
    model->removeBakedWaveletDenoise();
}

// The colours are resolved against the current palette into fixed values, so this has to run again
// whenever the palette changes; changeEvent sees to that.
void DenoiseSection::applyColors() {
    setTextColor(title_, AppTheme::primaryText().resolve(palette()));
    setTextColor(applied_, AppTheme::primaryText().resolve(palette()));
    setTextColor(hint_, AppTheme::secondaryText().resolve(palette()));
    setTextColor(modelNote_, AppTheme::inkMuted().resolve(palette()));
}

void DenoiseSection::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) applyColors();
    QWidget::changeEvent(event);
}

}  // namespace quill
