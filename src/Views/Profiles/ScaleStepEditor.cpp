/*
 * Draws a scale spec as mode chips plus number fields, and turns clicks, picks and typed numbers
 * into new specs. The handlers start from spec_, the spec last shown, and pass their result to
 * write_ without assigning spec_ themselves. Only showSpec replaces spec_, so whoever supplies
 * write_ has to call showSpec afterwards; until then the controls and the next edit still rest on
 * the old value. The static functions do the conversion and number parsing without touching the
 * widgets.
 */
#include "Views/Profiles/ScaleStepEditor.h"

#include "Model/ExportScaleDraft.h"
#include "Platform/L10n.h"
#include "Platform/RawValue.h"
#include "Views/Shell/SegmentChipButton.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace quill {

namespace {

qint64 atLeastOne(qint64 v) { return std::max<qint64>(v, 1); }

QLineEdit* pixelField(QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setMaximumWidth(100);
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return field;
}

// Equal text is not set again, which leaves the cursor and undo history alone. The modified flag
// still has to be cleared by hand in that case, because commitField takes it as the sign that the
// user typed something.
void showText(QLineEdit* field, const QString& text) {
    if (field->text() != text) field->setText(text);
    field->setModified(false);
}

}  // namespace

ScaleStepEditor::ScaleStepEditor(std::function<void(const ProfileScaleSpec&)> write, QWidget* parent)
    : QWidget(parent), write_(std::move(write)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* chipRow = new QHBoxLayout;
    chipRow->setSpacing(6);
    for (const FormOutputSizeMode mode : allCases<FormOutputSizeMode>()) {
        auto* chip = new SegmentChipButton(title(mode), true, this);
        chip->setBoldWhenSelected(true);
        chip->setMinimumTextScale(0.8);
        connect(chip, &SegmentChipButton::clicked, this, [this, mode] { choose(mode); });
        // The enum value is the array index here, in showSpec and in chip(), so the modes must
        // number 0 to 2 to fit the three slots.
        chips_[std::size_t(mode)] = chip;
        chipRow->addWidget(chip, 0, Qt::AlignVCenter);
    }
    column->addLayout(chipRow);

    dimensionsRows_ = new QWidget(this);
    auto* form = new QFormLayout(dimensionsRows_);
    form->setContentsMargins(0, 0, 0, 0);
    width_ = pixelField(dimensionsRows_);
    height_ = pixelField(dimensionsRows_);
    fit_ = new QComboBox(dimensionsRows_);
    // The enum value travels as item data, so reading a pick and finding the current item do not
    // depend on the order of the list.
    for (const ScaleFitMode mode : allCases<ScaleFitMode>()) fit_->addItem(title(mode), int(mode));
    form->addRow(L10n::text("profileStep.width"), width_);
    form->addRow(L10n::text("profileStep.height"), height_);
    form->addRow(L10n::text("profileStep.scaleMode"), fit_);
    column->addWidget(dimensionsRows_);

    edgeRow_ = new QWidget(this);
    auto* edgeForm = new QFormLayout(edgeRow_);
    edgeForm->setContentsMargins(0, 0, 0, 0);
    edge_ = pixelField(edgeRow_);
    edgeLabel_ = new QLabel(edgeRow_);
    edgeForm->addRow(edgeLabel_, edge_);
    column->addWidget(edgeRow_);

    for (QLineEdit* field : {width_, height_, edge_})
        connect(field, &QLineEdit::editingFinished, this, [this, field] { commitField(field); });
    // QComboBox emits activated for a user's choice but not for setCurrentIndex, so showSpec
    // cannot trigger a write through here. Width and height are copied from the shown spec; only
    // the mode changes.
    connect(fit_, &QComboBox::activated, this, [this](int index) {
        auto* d = std::get_if<Dimensions>(&spec_.sizing);
        if (!d || index < 0) return;
        Dimensions next = *d;
        next.mode = ScaleFitMode(fit_->itemData(index).toInt());
        write_(ProfileScaleSpec{next});
    });
    // Brings chips, row visibility and fields in line with the default spec before the owner
    // supplies one; nothing is written.
    showSpec(spec_);
}

void ScaleStepEditor::showSpec(const ProfileScaleSpec& spec) {
    spec_ = spec;
    const FormOutputSizeMode mode = sizingMode(spec);
    for (const FormOutputSizeMode m : allCases<FormOutputSizeMode>()) chips_[std::size_t(m)]->setSelected(m == mode);
    dimensionsRows_->setVisible(mode == FormOutputSizeMode::dimensions);
    edgeRow_->setVisible(mode != FormOutputSizeMode::dimensions);
    const QSignalBlocker blockFit(fit_);
    if (const auto* d = std::get_if<Dimensions>(&spec.sizing)) {
        showText(width_, pixelText(d->width));
        showText(height_, pixelText(d->height));
        fit_->setCurrentIndex(fit_->findData(int(d->mode)));
    } else if (const auto* e = std::get_if<ProfileScaleSpec::LongEdge>(&spec.sizing)) {
        edgeLabel_->setText(L10n::text("geometry.longEdge"));
        showText(edge_, pixelText(e->pixels));
    } else if (const auto* s = std::get_if<ProfileScaleSpec::ShortEdge>(&spec.sizing)) {
        edgeLabel_->setText(L10n::text("geometry.shortEdge"));
        showText(edge_, pixelText(s->pixels));
    }
}

ProfileScaleSpec ScaleStepEditor::converted(const ProfileScaleSpec& current, FormOutputSizeMode chosen,
                                            const std::optional<Dimensions>& cached) {
    using LongEdge = ProfileScaleSpec::LongEdge;
    using ShortEdge = ProfileScaleSpec::ShortEdge;
    // Choosing the current mode returns the spec untouched, so even values below 1 survive. It
    // also means the branch below only has to tell long edge from short edge.
    if (sizingMode(current) == chosen) return current;
    if (const auto* d = std::get_if<Dimensions>(&current.sizing)) {
        const qint64 w = atLeastOne(d->width);
        const qint64 h = atLeastOne(d->height);
        // 1600 × 900 becomes long edge 1600 or short edge 900; 0 × 900 becomes short edge 1, since
        // both sides are raised to 1 first.
        if (chosen == FormOutputSizeMode::longEdge) return {LongEdge{std::max(w, h)}};
        return {ShortEdge{std::min(w, h)}};
    }
    // Dimensions has already returned above; its 0 is there because std::visit must compile for
    // every alternative.
    const qint64 p = std::visit(
        [](const auto& s) -> qint64 {
            if constexpr (std::is_same_v<std::decay_t<decltype(s)>, Dimensions>) return 0;
            else return s.pixels;
        },
        current.sizing);
    switch (chosen) {
    case FormOutputSizeMode::dimensions:
        // Without remembered dimensions, long edge 1200 becomes 1200 × 1200 with fill, and an edge
        // of 0 becomes 1 × 1. Switching between the two edges below passes p on without raising
        // it.
        return cached ? ProfileScaleSpec{*cached} : ProfileScaleSpec{Dimensions{atLeastOne(p), atLeastOne(p), ScaleFitMode::fill}};
    case FormOutputSizeMode::longEdge: return {LongEdge{p}};
    case FormOutputSizeMode::shortEdge: return {ShortEdge{p}};
    }
    return current;
}

std::optional<qint64> ScaleStepEditor::parsePixels(const QString& text, const QLocale& locale) {
    const QString trimmed = text.trimmed();
    bool ok = false;
    qint64 value = locale.toLongLong(trimmed, &ok);
    // Text that the given locale rejects gets a second try under the C locale's rules.
    if (!ok) value = QLocale::c().toLongLong(trimmed, &ok);
    if (!ok) {
        // Digits beyond 64 bits: far above any limit (or below 1 with a minus sign).
        QStringView digits(trimmed);
        const bool negative = digits.startsWith(u'-');
        if (negative || digits.startsWith(u'+')) digits = digits.mid(1);
        // At most one sign has been removed by now. A lone "-" or "12a" yields no number, while
        // twenty nines give maxExportSide, and the same digits after a minus sign give 1.
        if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); }))
            return std::nullopt;
        return negative ? qint64(1) : qint64(maxExportSide);
    }
    // 0 and -5 both become 1, and 20000 becomes 16000.
    return std::clamp<qint64>(value, 1, maxExportSide);
}

QString ScaleStepEditor::pixelText(qint64 pixels, const QLocale& locale) {
    QLocale plain = locale;
    plain.setNumberOptions(plain.numberOptions() | QLocale::OmitGroupSeparator);
    return plain.toString(pixels);
}

void ScaleStepEditor::choose(FormOutputSizeMode mode) {
    // The dimensions must be remembered before the conversion replaces them. In an edge mode
    // cached_ stays as it was, so 1600 × 900 comes back intact after a detour through long edge
    // and short edge.
    if (const auto* d = std::get_if<Dimensions>(&spec_.sizing)) cached_ = *d;
    write_(converted(spec_, mode, cached_));
}

void ScaleStepEditor::commitField(QLineEdit* field) {
    if (!field->isModified()) return;  // focus passing through leaves a stored value alone
    // Cleared before anything is written, so a second editingFinished for the same text, such as
    // Return followed by loss of focus, stops at the check above.
    field->setModified(false);
    const std::optional<qint64> pixels = parsePixels(field->text());
    if (!pixels) {
        showSpec(spec_);  // the stored number comes back
        return;
    }
    // Working on a copy keeps the other values: a new width leaves height and fit mode as they
    // were. A field that does not belong to the current sizing mode returns without writing.
    ProfileScaleSpec next = spec_;
    if (auto* d = std::get_if<Dimensions>(&next.sizing)) {
        if (field == width_) d->width = *pixels;
        else if (field == height_) d->height = *pixels;
        else return;
    } else if (auto* e = std::get_if<ProfileScaleSpec::LongEdge>(&next.sizing)) {
        if (field != edge_) return;
        e->pixels = *pixels;
    } else if (auto* s = std::get_if<ProfileScaleSpec::ShortEdge>(&next.sizing)) {
        if (field != edge_) return;
        s->pixels = *pixels;
    }
    write_(next);
}

}  // namespace quill
