/*
 * Builds a column of chips, sliders and a frame menu that edits the look, LUT, grain, vignette and
 * frame of a photo, and paints the chips for the looks. Control runs in a loop: a control's signal
 * writes to the editor through `commands_` or the locked `model_`, the editor's
 * `adjustmentsChanged` runs `refresh()`, and that pushes the stored values back into the controls.
 * The stored adjustments therefore decide which look chip is selected and which rows show. The
 * constructor has to create every control before its closing `refresh()`, which uses them without
 * null checks.
 */
#include "Views/Editor/LooksPanel.h"

#include "Editor/EditorViewModel.h"
#include "Platform/L10n.h"
#include "Render/CropRectangle.h"
#include "Render/PhotoFrame.h"
#include "Views/Editor/EditorPanelCommands.h"
#include "Views/Editor/LUTSection.h"
#include "Views/Editor/LabeledSlider.h"
#include "Views/Editor/PercentSlider.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/HairlineDivider.h"
#include "Views/Shell/SegmentChipButton.h"
#include "Views/Shell/SymbolIcon.h"
#include "Views/Shell/TextStyle.h"

#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace quill {

namespace {

// Space between title and checkmark. `sizeHint()` reserves it and `paintEvent()` takes it off the
// title's room, so both have to use the same value.
constexpr int checkmarkGap = 8;

// The mark is as tall as a line of caption text, measured on each call, so it is not tied to a
// fixed pixel size.
int checkmarkSize() { return QFontMetrics(AppTheme::captionFont()).height(); }

QVBoxLayout* stack(int spacing) {
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

}  // namespace

// ---- look chip ----

LookChip::LookChip(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setAccessibleName(title);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFont(AppTheme::subheadlineFont());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// A click alone never selects a chip: `nextCheckState()` is empty, so `clicked` is emitted with
// the checked state unchanged. The selection moves when the panel's `refresh()` calls this with
// the stored look.
void LookChip::setSelected(bool selected) {
    if (selected == isChecked()) return;
    setChecked(selected);
    update();
}

// `paintEvent()` measures and draws with this same font, so the title is elided for the weight it
// is really shown in.
QFont LookChip::titleFont() const { return weighted(font(), isChecked() ? QFont::DemiBold : QFont::Normal); }

// Measured in the semibold weight and with room for the checkmark even while the chip is not
// selected, so selecting a chip does not change its hint and the layout stays still.
QSize LookChip::sizeHint() const {
    const QFontMetrics bold(weighted(font(), QFont::DemiBold));
    return {bold.horizontalAdvance(text()) + checkmarkGap + checkmarkSize() + 2 * SegmentChipChrome::paddingX,
            std::max(bold.height(), checkmarkSize()) + 2 * SegmentChipChrome::paddingY};
}

// Lets the panel get narrower than the longest title; `paintEvent()` then shortens the text with
// an ellipsis. The height is not allowed to shrink.
QSize LookChip::minimumSizeHint() const { return {checkmarkSize() * 3, sizeHint().height()}; }

void LookChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a unit in on each side, so that a stroke one unit wide centred on this edge stays
    // within the widget.
    const QRectF chip = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    SegmentChipChrome::paint(painter, chip, palette(), isChecked());
    // The checkmark and the title share the pen as it stands after the chrome is painted. The
    // muted pen of a disabled chip therefore has to be set after that call and before `ink` is
    // read.
    if (!isEnabled()) painter.setPen(AppTheme::inkMuted().resolve(palette()));
    const QColor ink = painter.pen().color();
    QRectF content = SegmentChipChrome::contentRect(QRectF(rect()));
    if (showsCheckmark()) {
        const int size = checkmarkSize();
        const QPointF at(content.right() - size, content.center().y() - size / 2.0);
        const QPixmap mark = SymbolIcon::pixmap(QStringLiteral("checkmark"), ink, size, devicePixelRatioF());
        if (!mark.isNull()) painter.drawPixmap(at, mark);
        // Ends the title before the mark: with a content edge at 200 and a mark of 14, the mark
        // starts at 186 and the title ends at 178. The room is taken off even if the pixmap is
        // null, so the title's width depends on the selection alone.
        content.setRight(content.right() - size - checkmarkGap);
    }
    const QFont f = titleFont();
    painter.setFont(f);
    painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetrics(f).elidedText(text(), Qt::ElideRight, int(content.width())));
}

void LookChip::changeEvent(QEvent* event) {
    // The size hint is computed from the font, so the layout has to ask for it again; palette and
    // enabled changes affect only colours and need just a repaint.
    if (event->type() == QEvent::FontChange) updateGeometry();
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange) update();
    QAbstractButton::changeEvent(event);
}

// ---- panel ----

std::vector<PhotoFrameStyle> LooksPanel::frameOptions(bool squareCrop) {
    using F = PhotoFrameStyle;
    // The two lists must differ in length, because `refreshFrameMenu()` tells by the number of
    // rows whether the menu has to be rebuilt.
    if (squareCrop) return {F::none, F::white, F::black, F::instantWhite, F::instantBlack};
    return {F::none, F::white, F::black};
}

// A null `model` is accepted: no editor signals are connected and `refresh()` shows the values of
// a default `EditAdjustments`.
LooksPanel::LooksPanel(std::shared_ptr<EditorViewModel> model, EditorPanelCommands& commands, LUTStore& lutStore,
                       QWidget* parent)
    : QWidget(parent), model_(model), commands_(commands) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // Makes a section heading and records it in `titles_`, the list `applyColors()` goes through;
    // a heading made any other way would not follow palette changes.
    const auto title = [this](const char* key) {
        auto* label = new QLabel(L10n::text(key), this);
        label->setFont(weighted(AppTheme::subheadlineFont(), QFont::DemiBold));
        titles_.push_back(label);
        return label;
    };
    // Makes the slot for a percentage slider from a pointer to the field it edits. The shown
    // number is converted to its stored form once, before the write. The returned slot captures
    // `this` and the field by value, so it may outlive this local helper.
    const auto percentWrite = [this](double EditAdjustments::* field) {
        return [this, field](double shown) {
            const double value = PercentSlider::stored(shown);
            commands_.writeAdjustments([field, value](EditAdjustments& a) { a.*field = value; });
        };
    };

    auto* lookList = stack(4);
    for (const PhotoLook look : looks) {
        auto* chip = new LookChip(macTitle(look), this);
        // The enum value is the array index, here and in `lookChip()`, so the value of each look
        // must stay below `looks.size()`. The grain chips follow the same rule.
        lookChips_[std::size_t(look)] = chip;
        lookList->addWidget(chip);
        connect(chip, &QAbstractButton::clicked, this, [this, look] {
            if (const auto m = model_.lock()) m->selectLook(look);
        });
    }
    column->addLayout(lookList);

    blend_ = addSlider("adjust.blend", 0, 100, 1.0, QStringLiteral("%"));
    connect(blend_, &LabeledSlider::valueEdited, this, percentWrite(&EditAdjustments::lookIntensity));
    column->addWidget(blend_);
    dotSize_ = addSlider("adjust.ditherDotSize", 1, 6, 1.0, std::nullopt);
    connect(dotSize_, &LabeledSlider::valueEdited, this, [this](double size) {
        commands_.writeAdjustments([size](EditAdjustments& a) { a.ditherDotSize = size; });
    });
    column->addWidget(dotSize_);

    auto* divider = stack(0);
    // These margins add to the column's spacing of 10, so the divider stands 20 from the rows
    // above and below it.
    divider->setContentsMargins(0, 10, 0, 10);
    divider->addWidget(new HairlineDivider(this));
    column->addLayout(divider);

    lut_ = new LUTSection(model, commands, lutStore, this);
    column->addWidget(lut_);

    auto* grain = stack(8);
    grain->addWidget(title("adjust.filmGrain"));
    auto* grainRow = new QHBoxLayout;
    grainRow->setSpacing(6);
    for (const FilmGrainPreset preset : grains) {
        // Qualified because the local lambda `title` hides the function of the same name.
        auto* chip = new SegmentChipButton(quill::title(preset), true, this);
        chip->setBoldWhenSelected(true);
        grainChips_[std::size_t(preset)] = chip;
        grainRow->addWidget(chip, 1);
        connect(chip, &QAbstractButton::clicked, this, [this, preset] {
            commands_.writeAdjustments([preset](EditAdjustments& a) { a.filmGrain = preset; });
        });
    }
    grain->addLayout(grainRow);
    grainStrength_ = addSlider("adjust.filmGrainStrength", 0, 100, 1.0, QStringLiteral("%"));
    connect(grainStrength_, &LabeledSlider::valueEdited, this, percentWrite(&EditAdjustments::filmGrainStrength));
    grain->addWidget(grainStrength_);
    column->addLayout(grain);

    vignette_ = addSlider("adjust.vignette", 0, 100, 1.0, QStringLiteral("%"));
    connect(vignette_, &LabeledSlider::valueEdited, this, percentWrite(&EditAdjustments::vignette));
    column->addWidget(vignette_);

    auto* frame = stack(8);
    frame->addWidget(title("adjust.frame"));
    frameMenu_ = new QComboBox(this);
    frameMenu_->setAccessibleName(L10n::text("adjust.frame"));
    frameMenu_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // `activated` fires for a choice by the user, also when the row already shown is picked again,
    // and not for the `setCurrentIndex()` in `refreshFrameMenu()`.
    connect(frameMenu_, &QComboBox::activated, this, [this](int index) {
        const auto m = model_.lock();
        if (!m || index < 0) return;
        const auto chosen = PhotoFrameStyle(frameMenu_->itemData(index).toInt());
        // The row already shown keeps what is stored (an instant style under its twin).
        if (chosen != shownFrameStyle()) m->setFrameStyle(chosen);
        // Sets the row from the stored style again, so the menu ends up showing what the editor
        // holds and not merely what was clicked.
        refreshFrameMenu();
    });
    frame->addWidget(frameMenu_);
    thickness_ = addSlider("adjust.frameThickness", 0, 1, std::nullopt, std::nullopt);
    connect(thickness_, &LabeledSlider::valueEdited, this, [this](double thickness) {
        if (const auto m = model_.lock()) m->setFrameThickness(thickness);
    });
    frame->addWidget(thickness_);
    column->addLayout(frame);

    // Has to come after the last `title()` call, since it colours only the headings already in
    // `titles_`.
    applyColors();
    if (model) {
        auto* m = model.get();
        connect(m, &EditorViewModel::adjustmentsChanged, this, &LooksPanel::refresh);
        // A new image can change whether the crop counts as square without any adjustment
        // changing, so the image signals refresh the menu too.
        connect(m, &EditorViewModel::fullCIImageChanged, this, &LooksPanel::refreshFrameMenu);
        connect(m, &EditorViewModel::previewCIImageChanged, this, &LooksPanel::refreshFrameMenu);
    }
    refresh();
}

// Creates a slider whose drags are reported to the commands as one gesture. The caller still has
// to connect `valueEdited` and add the slider to a layout.
LabeledSlider* LooksPanel::addSlider(const char* titleKey, double lower, double upper, std::optional<double> step,
                                     std::optional<QString> unit) {
    auto* slider = new LabeledSlider(L10n::text(titleKey), lower, upper, step, std::move(unit), this);
    slider->setObjectName(QString::fromLatin1(titleKey));
    connect(slider, &LabeledSlider::editingChanged, this,
            [this](bool editing) { commands_.setAdjustmentGestureActive(editing); });
    return slider;
}

// Works on one copy of the adjustments, or on defaults once the editor is gone. Hidden sliders get
// their values as well, so a row is already right when it appears.
void LooksPanel::refresh() {
    const auto model = model_.lock();
    const EditAdjustments a = model ? model->adjustments() : EditAdjustments{};
    for (const PhotoLook look : looks) lookChip(look)->setSelected(look == a.look);
    // Blend and dot size are never shown together: dither shows only the dot size, `none` shows
    // neither, and the other looks show only the blend.
    blend_->setVisible(a.look != PhotoLook::none && a.look != PhotoLook::dither);
    blend_->setValue(PercentSlider::shown(a.lookIntensity));
    dotSize_->setVisible(a.look == PhotoLook::dither);
    dotSize_->setValue(a.ditherDotSize);
    for (const FilmGrainPreset preset : grains) grainChip(preset)->setSelected(preset == a.filmGrain);
    grainStrength_->setVisible(a.filmGrain != FilmGrainPreset::off);
    grainStrength_->setValue(PercentSlider::shown(a.filmGrainStrength));
    vignette_->setValue(PercentSlider::shown(a.vignette));
    thickness_->setVisible(a.frameStyle != PhotoFrameStyle::none);
    thickness_->setValue(a.frameThickness);
    refreshFrameMenu();
}

bool LooksPanel::squareCrop() const {
    const auto model = model_.lock();
    return model && isSquare(model->adjustments().cropAspect, model->workingImageSize());
}

PhotoFrameStyle LooksPanel::shownFrameStyle() const {
    const auto model = model_.lock();
    return model ? effective(model->adjustments().frameStyle, squareCrop()) : PhotoFrameStyle::none;
}

// The blocker lasts until the end of the function, so neither the rebuild nor the row change emits
// signals from the menu. Rows are rebuilt only when their number changes: going from a square crop
// to 4:3 leaves 5 rows against 3 options. Each row carries its style as an int, which the
// `activated` handler reads back and `findData()` searches for.
void LooksPanel::refreshFrameMenu() {
    const auto options = frameOptions(squareCrop());
    const QSignalBlocker block(frameMenu_);
    if (frameMenu_->count() != int(options.size())) {
        frameMenu_->clear();
        for (const auto style : options) frameMenu_->addItem(title(style), int(style));
    }
    frameMenu_->setCurrentIndex(frameMenu_->findData(int(shownFrameStyle())));
}

// The colour comes from the panel's palette and is set on each heading. That sends the palette
// event to the label and not to the panel, so `changeEvent()` does not call itself.
void LooksPanel::applyColors() {
    for (auto* label : titles_) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, AppTheme::primaryText().resolve(palette()));
        label->setPalette(p);
    }
}

void LooksPanel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) applyColors();
    QWidget::changeEvent(event);
}

}  // namespace quill
