/*
 * Builds the panel that turns, flips, straightens and crops a photo, and keeps its controls in
 * step with the editor. Control runs in a loop: a click or drag calls an operation on the editor
 * model, and the model's change signal leads back to refresh(), which copies the model's state
 * into the controls. The flip chips and aspect chips therefore show what the model holds, not what
 * was clicked. The model is held weakly and locked anew for each use, so a click or refresh after
 * it is gone does nothing. The constructor creates the widgets first and calls refresh() last,
 * since refresh() touches nearly all of them.
 */
#include "Views/Editor/GeometryPanel.h"

#include "Editor/EditorViewModel.h"
#include "Model/ProfileStore.h"
#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"
#include "Views/Editor/LabeledSlider.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/ClearScrollContent.h"
#include "Views/Shell/SegmentChipButton.h"
#include "Views/Shell/SymbolIcon.h"
#include "Views/Shell/ToneLabel.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quill {

namespace {

constexpr int tabSymbolSize = 16;
constexpr int symbolGap = 6;
// The order matters: the constructor appends one chip per entry, while aspectChip() indexes the
// chips by the enumerator's value. Entry i has to be the enumerator with value i, or a lookup
// returns another aspect's chip.
constexpr CropAspectRatio allAspects[] = {CropAspectRatio::original, CropAspectRatio::free,     CropAspectRatio::square,
                                          CropAspectRatio::ratio3x4, CropAspectRatio::ratio2x3, CropAspectRatio::ratio4x3,
                                          CropAspectRatio::ratio3x2, CropAspectRatio::ratio16x9, CropAspectRatio::ratio9x16};

QFont tabLabelFont(bool selected) {
    QFont font = AppTheme::subheadlineFont();
    if (selected) font.setWeight(QFont::DemiBold);
    return font;
}

// A segment chip with a symbol (turned by `angle` degrees about its centre) before its title.
class SymbolTitleChip final : public QAbstractButton {
public:
    SymbolTitleChip(const QString& title, QString symbol, qreal angle, const QString& accessibleName, QWidget* parent)
        : QAbstractButton(parent), symbol_(std::move(symbol)), angle_(angle) {
        setText(title);
        setAccessibleName(accessibleName);
        setToolTip(accessibleName);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // The title is measured in the semibold font even while the chip is unselected, so selecting
    // it changes neither its size nor the places of its neighbours.
    QSize sizeHint() const override {
        const int text = QFontMetrics(tabLabelFont(true)).horizontalAdvance(text_());
        return {2 * SegmentChipChrome::paddingX + tabSymbolSize + symbolGap + text,
                2 * SegmentChipChrome::paddingY + std::max(tabSymbolSize, QFontMetrics(tabLabelFont(true)).height())};
    }
    // The title's share is 85 % of its semibold width but at most 24 px: a title 20 px wide asks
    // for 17, one 100 px wide for 24.
    QSize minimumSizeHint() const override {
        const int text = int(QFontMetrics(tabLabelFont(true)).horizontalAdvance(text_()) * 0.85);
        return {2 * SegmentChipChrome::paddingX + tabSymbolSize + symbolGap + std::min(text, 24), sizeHint().height()};
    }

protected:
    // A checkable button would flip its own checked state on a click. The empty override stops
    // that, so the state changes through refresh() alone and the rotate chip, which refresh()
    // leaves out, stays unselected.
    void nextCheckState() override {}
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF chip = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        SegmentChipChrome::paint(painter, chip, palette(), isChecked());
        // The ink is read back from the pen as SegmentChipChrome::paint leaves it, so this has to
        // follow that call and come before the pen is set again. Symbol and title share the
        // colour.
        const QColor ink = painter.pen().color();
        const QRectF content = SegmentChipChrome::contentRect(QRectF(rect()));
        const QPixmap icon = SymbolIcon::pixmap(symbol_, ink, tabSymbolSize, devicePixelRatioF());
        if (!icon.isNull()) {
            painter.save();
            // The origin moves to the symbol's centre before the turn, and the pixmap is drawn
            // from minus half its size, so it turns in place. The saved state is restored
            // afterwards, or the title would be turned too.
            painter.translate(content.left() + tabSymbolSize / 2.0, content.center().y());
            painter.rotate(angle_);
            painter.drawPixmap(QPointF(-tabSymbolSize / 2.0, -tabSymbolSize / 2.0), icon);
            painter.restore();
        }
        QFont font = tabLabelFont(isChecked());
        const QRectF textRect = content.adjusted(tabSymbolSize + symbolGap, 0, 0, 0);
        const qreal full = QFontMetricsF(font).horizontalAdvance(text_());
        // A title 100 px wide with 90 px of room is drawn at 0.9 of its size. With 60 px the
        // factor stops at 0.85, and the eliding below, measured in the reduced font, cuts the
        // rest.
        if (full > textRect.width() && full > 0)
            font.setPointSizeF(font.pointSizeF() * std::max(0.85, textRect.width() / full));
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(font).elidedText(text_(), Qt::ElideRight, int(textRect.width())));
    }

private:
    QString text_() const { return text(); }
    QString symbol_;
    qreal angle_;
};

}  // namespace

GeometryPanel::GeometryPanel(std::shared_ptr<EditorViewModel> model, QWidget* parent)
    : QWidget(parent), model_(model) {
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);

    auto* turnRow = new QHBoxLayout;
    turnRow->setSpacing(10);
    // The order has to match the Chip enum, because chip() uses the enumerator as the index into
    // this list.
    chips_ = {
        new SymbolTitleChip(L10n::text("geometry.rotate90"), QStringLiteral("rotate.right"), 0,
                            L10n::text("geometry.rotate90"), this),
        new SymbolTitleChip(L10n::text("geometry.flipHorizontal"), QStringLiteral("flip.horizontal"), 0,
                            L10n::text("profileStep.flipHorizontal"), this),
        new SymbolTitleChip(L10n::text("geometry.flipVertical"), QStringLiteral("flip.horizontal"), 90,
                            L10n::text("profileStep.flipVertical"), this),
    };
    for (auto* chip : chips_) turnRow->addWidget(chip);
    turnRow->addStretch(1);
    rows->addLayout(turnRow);
    // Makes a click handler from a pointer to an editor operation. The weak pointer is locked when
    // the click comes, so the connection does not keep the editor alive.
    const auto act = [this](void (EditorViewModel::*operation)()) {
        return [this, operation] {
            if (const auto model = model_.lock()) (model.get()->*operation)();
        };
    };
    connect(chip(Chip::rotate), &QAbstractButton::clicked, this, act(&EditorViewModel::rotateRight));
    connect(chip(Chip::flipHorizontal), &QAbstractButton::clicked, this, act(&EditorViewModel::toggleFlipHorizontal));
    connect(chip(Chip::flipVertical), &QAbstractButton::clicked, this, act(&EditorViewModel::toggleFlipVertical));

    tilt_ = new LabeledSlider(L10n::text("adjust.tilt"), -10, 10, 0.1, QStringLiteral("\u00B0"), this);
    rows->addWidget(tilt_);
    connect(tilt_, &LabeledSlider::valueEdited, this, [this](double degrees) {
        if (const auto model = model_.lock()) model->setStraighten(degrees);
    });
    connect(tilt_, &LabeledSlider::editingChanged, this, [this](bool editing) {
        if (const auto model = model_.lock()) model->setTiltDragActive(editing);
    });

    QFont titleFont = AppTheme::subheadlineFont();
    titleFont.setWeight(QFont::DemiBold);
    rows->addWidget(new ToneLabel(L10n::text("geometry.aspectRatio"), AppTheme::ink(), titleFont, this));

    auto* strip = aspectStrip_ = new QScrollArea(this);
    strip->setFrameShape(QFrame::NoFrame);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setWidgetResizable(true);
    auto* chipsHolder = new QWidget;
    auto* aspectRow = new QHBoxLayout(chipsHolder);
    aspectRow->setContentsMargins(0, 0, 0, 0);
    aspectRow->setSpacing(6);
    // Each click handler captures its aspect by value, because the loop variable is gone by the
    // time of a click.
    for (const auto aspect : allAspects) {
        auto* chip = new SegmentChipButton(title(aspect), false, chipsHolder);
        chip->setBoldWhenSelected(true);
        chip->setObjectName(rawValue(aspect));
        // The chip takes ownership of its effect. refresh() and aspectChipOpacity() cast the
        // chip's effect to this type without a check, so another kind of effect must not be set
        // here.
        chip->setGraphicsEffect(new QGraphicsOpacityEffect(chip));
        aspectRow->addWidget(chip);
        aspectChips_.push_back(chip);
        connect(chip, &QAbstractButton::clicked, this, [this, aspect] {
            if (const auto model = model_.lock()) model->selectCropAspect(aspect);
        });
    }
    aspectRow->addStretch(1);
    setClearScrollContent(strip, chipsHolder);
    // Read after the chips are in the row, because the holder's size hint comes from them. Both
    // scroll bars are off, so the strip has to be as high as its content.
    strip->setFixedHeight(chipsHolder->sizeHint().height());
    rows->addWidget(strip);

    caption_ = new ToneLabel({}, AppTheme::inkMuted(), AppTheme::captionFont(), this);
    caption_->setWordWrap(true);
    rows->addWidget(caption_);

    if (model) connect(model.get(), &EditorViewModel::adjustmentsChanged, this, &GeometryPanel::refresh);
    // The lock on the aspect depends on the active profile and can change while the adjustments
    // stay the same, so the store's signals lead to refresh() as well.
    auto& profiles = ProfileStore::shared();
    connect(&profiles, &ProfileStore::profilesChanged, this, &GeometryPanel::refresh);
    connect(&profiles, &ProfileStore::activeProfileIDChanged, this, &GeometryPanel::refresh);
    refresh();
}

// A disabled effect takes no part in drawing, so the chip then counts as fully opaque whatever
// opacity the effect stores.
double GeometryPanel::aspectChipOpacity(CropAspectRatio aspect) const {
    const auto* effect = static_cast<QGraphicsOpacityEffect*>(aspectChip(aspect)->graphicsEffect());
    return effect->isEnabled() ? effect->opacity() : 1.0;
}

// Copies the model's state into the controls and can be called at any time. The chips act on
// clicked, which setChecked() does not emit, so checking a flip chip here does not call the editor
// again.
void GeometryPanel::refresh() {
    const auto model = model_.lock();
    if (!model) return;
    const EditAdjustments& a = model->adjustments();
    const auto setChecked = [](QAbstractButton* button, bool on) {
        if (button->isChecked() == on) return;
        button->setChecked(on);
        button->update();
    };
    setChecked(chip(Chip::flipHorizontal), a.flipHorizontal);
    setChecked(chip(Chip::flipVertical), a.flipVertical);
    // Written only when it differs, so a refresh caused by the slider's own drag does not set the
    // same value again. The negated equality also lets a NaN through as different.
    if (!(tilt_->value() == a.straightenDegrees)) tilt_->setValue(a.straightenDegrees);

    const auto locked = model->profileLockedCropAspect();
    for (const auto aspect : allAspects) {
        auto* chip = aspectChip(aspect);
        chip->setSelected(a.cropAspect == aspect);
        // Without a lock every aspect is usable. With a lock on square, the square chip stays
        // enabled at full opacity, and the others are disabled and dimmed to 0.4.
        const bool usable = !locked || *locked == aspect;
        chip->setEnabled(usable);
        auto* effect = static_cast<QGraphicsOpacityEffect*>(chip->graphicsEffect());
        effect->setOpacity(usable ? 1.0 : 0.4);
        effect->setEnabled(!usable);  // an idle effect would still redraw through an offscreen pixmap
    }
    caption_->setVisible(locked.has_value());
    revealSelectedAspect();
    if (locked) caption_->setText(L10n::geometryProfileForces(title(*locked)));
}

// Scrolls the strip just far enough to bring the selected chip into view, with no extra margin. It
// does nothing while there is no model or no strip.
void GeometryPanel::revealSelectedAspect() {
    const auto model = model_.lock();
    if (!model || !aspectStrip_) return;
    aspectStrip_->ensureWidgetVisible(aspectChip(model->adjustments().cropAspect), 0, 0);
}

// A narrower strip can push the selected chip out of view, so the scroll position is worked out
// again after each resize.
void GeometryPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    revealSelectedAspect();
}

// The refresh() in the constructor runs before the panel is laid out, when the strip's width is
// not final. The scroll is therefore repeated when the panel is shown.
void GeometryPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    revealSelectedAspect();
}

}  // namespace quill
