/*
 * Shows a scrolling strip of chips and one slider that is replaced whenever another control is
 * chosen. A chip click goes to setSelectedID, and rebuildSlider then checks the matching chip and
 * binds a new slider to that control's field. Slider edits go out through the commands, and the
 * model's change signal comes back to refresh, which updates the dots and the slider value.
 * controls_ and chips_ run in parallel, so one index serves both, and neither changes after
 * construction.
 */
#include "Views/Editor/CompactAdjustmentPicker.h"

#include "Editor/EditorViewModel.h"
#include "Views/Editor/EditorPanelCommands.h"
#include "Views/Editor/LabeledSlider.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/ClearScrollContent.h"
#include "Views/Shell/PaintStyle.h"
#include "Views/Shell/SymbolIcon.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace quill {

namespace {

constexpr int chipWidth = 64;
constexpr int paddingY = 6;
constexpr int iconFrame = 28;
constexpr int pickerSymbolSize = 18;
constexpr int titleGap = 4;
constexpr qreal dotSize = 6;

QFont caption2Font() {
    QFont font = AppTheme::captionFont();
    // Scales the point size, which Qt reports as -1 for a font set in pixels, so the caption font
    // has to be sized in points.
    font.setPointSizeF(font.pointSizeF() * 0.92);
    return font;
}

// A fixed-size chip that paints its icon, title and dot from the checked flag and modified_. It
// decides neither: the picker sets the first in rebuildSlider and the second in refresh.
class PickerChip final : public QAbstractButton {
public:
    PickerChip(const AdjustmentControl& control, QWidget* parent)
        : QAbstractButton(parent), symbol_(control.systemImage.value_or(QStringLiteral("slider.horizontal.3"))) {
        setText(control.title);
        setAccessibleName(control.title);
        setToolTip(control.title);
        setObjectName(control.id);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFont(caption2Font());
        // Needs the font set just before, as the height includes one text line: 12 + 28 + 4 = 44
        // px plus the font's height.
        setFixedSize(chipWidth, paddingY * 2 + iconFrame + titleGap + fontMetrics().height());
    }
    void setModified(bool modified) {
        if (modified == modified_) return;
        modified_ = modified;
        update();
    }
    bool modified() const { return modified_; }

protected:
    // Left empty so that a click emits clicked without toggling. Otherwise pressing the selected
    // chip would uncheck it, and setSelectedID, seeing the same id, would not check it again.
    void nextCheckState() override {}
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette& p = palette();
        const bool selected = isChecked();
        const QColor accent = AppTheme::accent().resolve(p);
        const QColor tint = selected ? accent : AppTheme::inkMuted().resolve(p);
        if (selected) fillRoundedRect(painter, QRectF(rect()), 10, withAlpha(accent, 0.12));
        const QRectF frame((width() - iconFrame) / 2.0, paddingY, iconFrame, iconFrame);
        const QPixmap icon = SymbolIcon::pixmap(symbol_, tint, pickerSymbolSize, devicePixelRatioF());
        if (!icon.isNull())
            painter.drawPixmap(QPointF(frame.center().x() - pickerSymbolSize / 2.0, frame.center().y() - pickerSymbolSize / 2.0), icon);
        if (modified_) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(accent);
            // In the 64-px chip the square spans 18 to 46 across and starts at 6, so the dot spans
            // 44 to 50 and starts at 4.
            painter.drawEllipse(QRectF(frame.right() + 4 - dotSize, frame.top() - 2, dotSize, dotSize));
        }
        QFont font = this->font();
        const qreal room = width() - 4;
        const qreal full = QFontMetricsF(font).horizontalAdvance(text());
        // With 60 px of room, a 75-px title is scaled by 0.8 and fits. A 100-px title would need
        // 0.6, stops at 0.75 and is then elided below. The test for a positive width guards the
        // division.
        if (full > room && full > 0) font.setPointSizeF(font.pointSizeF() * std::max(0.75, room / full));
        painter.setFont(font);
        painter.setPen(tint);
        const QRectF line(2, frame.bottom() + titleGap, room, height() - frame.bottom() - titleGap - paddingY);
        painter.drawText(line, Qt::AlignHCenter | Qt::AlignTop,
                         QFontMetrics(font).elidedText(text(), Qt::ElideRight, int(room)));
    }

private:
    QString symbol_;
    bool modified_ = false;
};

}  // namespace

// selectedID_ is initialised from controls_, not from the parameter, which has been moved from by
// then. This relies on controls_ being declared before selectedID_ in the class, because members
// are initialised in declaration order.
CompactAdjustmentPicker::CompactAdjustmentPicker(std::vector<AdjustmentControl> controls,
                                                 std::shared_ptr<EditorViewModel> model, EditorPanelCommands& commands,
                                                 QString selectedID, QWidget* parent)
    : QWidget(parent), controls_(std::move(controls)), model_(model), commands_(commands),
      selectedID_(selectedID.isEmpty() && !controls_.empty() ? controls_.front().id : std::move(selectedID)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    strip_ = new QScrollArea(this);
    strip_->setFrameShape(QFrame::NoFrame);
    strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setWidgetResizable(true);
    auto* row = new QWidget;
    auto* chips = new QHBoxLayout(row);
    chips->setContentsMargins(2, 0, 2, 0);
    chips->setSpacing(2);
    for (const auto& control : controls_) {
        auto* chip = new PickerChip(control, row);
        chips->addWidget(chip);
        chips_.push_back(chip);
        connect(chip, &QAbstractButton::clicked, this, [this, id = control.id] { setSelectedID(id); });
    }
    chips->addStretch(1);
    setClearScrollContent(strip_, row);
    // Measured after the chips are in the row, so the strip is exactly as tall as they are and has
    // nothing to scroll vertically.
    strip_->setFixedHeight(row->sizeHint().height());
    column->addWidget(strip_);

    if (model) connect(model.get(), &EditorViewModel::adjustmentsChanged, this, &CompactAdjustmentPicker::refresh);
    rebuildSlider();
}

// Strict limit of half a 0.01 step: 0.01 counts as modified, 0.005 does not.
bool CompactAdjustmentPicker::isModified(double value) { return std::abs(value) > 0.005; }

const AdjustmentControl* CompactAdjustmentPicker::shownControl() const {
    return shownIndex_ >= 0 ? &controls_[std::size_t(shownIndex_)] : nullptr;
}

QAbstractButton* CompactAdjustmentPicker::chip(const QString& id) const {
    // With duplicate ids the first match wins, as it does in rebuildSlider.
    for (std::size_t i = 0; i < controls_.size(); ++i)
        if (controls_[i].id == id) return chips_[i];
    return nullptr;
}

bool CompactAdjustmentPicker::showsDot(const QString& id) const {
    // The cast holds because the constructor puts nothing but PickerChip objects in chips_; a null
    // from an unknown id stays null and gives false.
    const auto* c = static_cast<PickerChip*>(chip(id));
    return c && c->modified();
}

void CompactAdjustmentPicker::setSelectedID(const QString& id) {
    if (id == selectedID_) return;
    selectedID_ = id;
    rebuildSlider();
}

// Brings the chips and the slider in line with selectedID_. With ids a, b, c, selecting b gives
// index 1; an unknown id falls back to index 0 while no chip is checked; an empty list gives -1
// and no slider.
void CompactAdjustmentPicker::rebuildSlider() {
    int index = controls_.empty() ? -1 : 0;
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        if (controls_[i].id != selectedID_) continue;
        index = int(i);
        break;
    }
    for (std::size_t i = 0; i < chips_.size(); ++i) {
        chips_[i]->setChecked(controls_[i].id == selectedID_);
        chips_[i]->update();
    }
    // The slider is kept when it already shows the right control, for instance when the selection
    // goes from an unknown id to the first control's. The second test compares the slider's
    // presence with the need for one, which also covers an empty list.
    if (index == shownIndex_ && (slider_ != nullptr) == (index >= 0)) return refresh();
    shownIndex_ = index;
    if (slider_) {
        // The slider may be the sender of what led here: it goes once its signal returned.
        slider_->hide();
        slider_->deleteLater();
        // Cleared at once, because the old object lives on until the event loop deletes it and
        // refresh must not reach it meanwhile.
        slider_ = nullptr;
    }
    if (const auto* control = shownControl()) {
        // A step of zero or less is passed on as no step at all.
        slider_ = new LabeledSlider(control->title, control->range.lower, control->range.upper,
                                    control->step > 0 ? std::optional(control->step) : std::nullopt, std::nullopt, this);
        slider_->setObjectName(control->id);
        layout()->addWidget(slider_);
        // Copied out so that the closure holds the member pointer itself and not a pointer into
        // controls_.
        const auto keyPath = control->keyPath;
        connect(slider_, &LabeledSlider::valueEdited, this, [this, keyPath](double value) {
            commands_.writeAdjustments([keyPath, value](EditAdjustments& a) { a.*keyPath = value; });
        });
        connect(slider_, &LabeledSlider::editingChanged, this,
                [this](bool editing) { commands_.setAdjustmentGestureActive(editing); });
    }
    refresh();
}

// Updates the dots of all the chips, not just the chosen one, since a change may come from outside
// this widget. The slider is set only when its value differs from the model's.
void CompactAdjustmentPicker::refresh() {
    const auto model = model_.lock();
    if (!model) return;
    const EditAdjustments& adjustments = model->adjustments();
    for (std::size_t i = 0; i < controls_.size(); ++i)
        static_cast<PickerChip*>(chips_[i])->setModified(isModified(controls_[i].value(adjustments)));
    if (const auto* control = shownControl(); control && slider_) {
        const double value = control->value(adjustments);
        if (!(slider_->value() == value)) slider_->setValue(value);
    }
}

}  // namespace quill
