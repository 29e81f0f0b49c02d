/*
 * Builds the inpaint controls and keeps them in step with the editor model. User input leaves in
 * two ways: the sliders write straight to the model, while the chips, the switch and the buttons
 * go through the panel commands. Results come back through the model's change signals, each tied
 * to the refresh methods whose controls depend on it. Those methods read the model afresh, so they
 * can run in any order once the controls exist, and they treat a missing model as no mask, pan
 * mode and nothing applied.
 */
#include "Views/Editor/InpaintPanel.h"

#include "Editor/EditorViewModel.h"
#include "Platform/L10n.h"
#include "Views/Editor/ContinuousSlider.h"
#include "Views/Editor/EditorPanelCommands.h"
#include "Views/Editor/LabeledSlider.h"
#include "Views/Editor/PanelButton.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/SegmentChipButton.h"
#include "Views/Shell/SymbolIcon.h"
#include "Views/Shell/TextStyle.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace quill {

namespace {

constexpr double edgeSoftFrom = 0.35;
constexpr int chipIconSize = 17;

// A segment chip showing a symbol instead of text; dimmed to 45 % when disabled.
class SymbolChip final : public QAbstractButton {
public:
    SymbolChip(QString symbol, const QString& title, QWidget* parent) : QAbstractButton(parent), symbol_(std::move(symbol)) {
        setCheckable(true);
        setToolTip(title);
        setAccessibleName(title);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override {
        return {chipIconSize + 2 * SegmentChipChrome::paddingX, chipIconSize + 2 * SegmentChipChrome::paddingY};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // A click must not toggle the chip by itself: the check shows the editor's mode, and
    // refreshMode() sets it from the model.
    void nextCheckState() override {}
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) painter.setOpacity(0.45);
        const QRectF chip = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        SegmentChipChrome::paint(painter, chip, palette(), isChecked());
        // The icon takes its colour from the pen as it stands after the chrome is painted, so this
        // has to follow SegmentChipChrome::paint().
        const QColor ink = painter.pen().color();
        const QPixmap icon = SymbolIcon::pixmap(symbol_, ink, chipIconSize, devicePixelRatioF());
        // Without an icon the chip would be blank, so its title, kept as the tooltip, is drawn
        // instead.
        if (icon.isNull()) {
            painter.drawText(chip, Qt::AlignCenter, toolTip());
            return;
        }
        // Centred by chipIconSize because a pixmap's own width counts device pixels. In a chip 57
        // wide the icon starts at (57 - 17) / 2 = 20.
        painter.drawPixmap(QPointF((width() - chipIconSize) / 2.0, (height() - chipIconSize) / 2.0), icon);
    }

private:
    QString symbol_;
};

QLabel* makeLabel(const QString& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    return label;
}

QFont caption2() {
    QFont font = AppTheme::captionFont();
    // Expects a caption font sized in points, since pointSizeF() is -1 for one sized in pixels. A
    // 12 point caption becomes 11.04.
    font.setPointSizeF(font.pointSizeF() * 0.92);
    return font;
}

}  // namespace

const char* InpaintPanel::edgeKey(double softness) {
    return softness < edgeSoftFrom ? "inpaint.edgeHard" : "inpaint.edgeSoft";
}

QString InpaintPanel::brushModeSymbol(InpaintBrushMode mode) {
    switch (mode) {
    case InpaintBrushMode::brush: return QStringLiteral("paintbrush.pointed");
    case InpaintBrushMode::eraser: return QStringLiteral("eraser");
    case InpaintBrushMode::pan: return QStringLiteral("hand.draw");
    }
    // Reached just for a value outside the listed modes. With no default case, a compiler can warn
    // about a mode added without a symbol.
    return {};
}

// The model is held weakly, so the panel does not keep it alive and each use locks it first. The
// commands are held by reference and must outlive the panel.
InpaintPanel::InpaintPanel(std::shared_ptr<EditorViewModel> model, EditorPanelCommands& commands, QWidget* parent)
    : QWidget(parent), model_(model), commands_(commands) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* hint = makeLabel(L10n::text("inpaint.hint"), AppTheme::captionFont(), this);
    hint->setWordWrap(true);
    secondaryLabels_.push_back(hint);
    column->addWidget(hint);

    auto* chips = new QHBoxLayout;
    chips->setSpacing(6);
    for (const auto mode : {InpaintBrushMode::brush, InpaintBrushMode::eraser, InpaintBrushMode::pan}) {
        auto* chip = new SymbolChip(brushModeSymbol(mode), title(mode), this);
        // The mode's number is the array index, so the three modes must have the values 0, 1 and
        // 2.
        chips_[int(mode)] = chip;
        chips->addWidget(chip, 1);
        connect(chip, &QAbstractButton::clicked, this, [this, mode] { selectBrushMode(mode); });
    }
    column->addLayout(chips);

    brushSize_ = new LabeledSlider(L10n::text("inpaint.size"), 4, 80, 1.0, std::nullopt, this);
    connect(brushSize_, &LabeledSlider::valueEdited, this, [this](double size) {
        if (const auto m = model_.lock()) m->setInpaintBrushSize(size);
    });
    column->addWidget(brushSize_);

    auto* edgeBlock = new QVBoxLayout;
    edgeBlock->setSpacing(4);
    auto* edgeHeader = new QHBoxLayout;
    auto* edgeTitle = makeLabel(L10n::text("inpaint.edge"), AppTheme::subheadlineFont(), this);
    primaryLabels_.push_back(edgeTitle);
    edgeValue_ = makeLabel(QString(), AppTheme::captionFont(), this);
    secondaryLabels_.push_back(edgeValue_);
    edgeHeader->addWidget(edgeTitle);
    edgeHeader->addStretch(1);
    edgeHeader->addWidget(edgeValue_);
    edgeBlock->addLayout(edgeHeader);
    edge_ = new ContinuousSlider(0, 1, std::nullopt, this);
    connect(edge_, &ContinuousSlider::valueEdited, this, [this](double softness) {
        if (const auto m = model_.lock()) m->setInpaintEdgeSoftness(softness);
    });
    edgeBlock->addWidget(edge_);
    auto* edgeEnds = new QHBoxLayout;
    auto* hardEnd = makeLabel(L10n::text("inpaint.edgeHard"), caption2(), this);
    auto* softEnd = makeLabel(L10n::text("inpaint.edgeSoft"), caption2(), this);
    secondaryLabels_.push_back(hardEnd);
    secondaryLabels_.push_back(softEnd);
    edgeEnds->addWidget(hardEnd);
    edgeEnds->addStretch(1);
    edgeEnds->addWidget(softEnd);
    edgeBlock->addLayout(edgeEnds);
    column->addLayout(edgeBlock);

    auto* maskRow = new QHBoxLayout;
    showMaskTitle_ =
        makeLabel(L10n::text("inpaint.showMask"), weighted(AppTheme::subheadlineFont(), QFont::DemiBold), this);
    showMask_ = new QCheckBox(this);
    showMask_->setAccessibleName(L10n::text("inpaint.showMask"));
    maskRow->addWidget(showMaskTitle_);
    maskRow->addStretch(1);
    maskRow->addWidget(showMask_);
    column->addLayout(maskRow);
    // toggled is emitted for changes made in code as well as by the user, which is why
    // refreshMask() blocks it while it copies the model's value.
    connect(showMask_, &QCheckBox::toggled, this, [this](bool visible) { commands_.showInpaintMask(visible); });

    clear_ = new PanelButton(L10n::text("inpaint.clearMask"), PanelButton::Style::secondary, 10, this);
    column->addWidget(clear_);
    connect(clear_, &QAbstractButton::clicked, this, [this] { commands_.clearInpaintMask(); });

    apply_ = new PanelButton(L10n::text("inpaint.apply"), PanelButton::Style::prominent, 12, this);
    column->addWidget(apply_);
    connect(apply_, &QAbstractButton::clicked, this, [this] { commands_.runInpaint(); });

    active_ = makeLabel(L10n::text("inpaint.active"), AppTheme::captionFont(), this);
    active_->setWordWrap(true);
    secondaryLabels_.push_back(active_);
    column->addWidget(active_);
    reset_ = new PanelButton(L10n::text("restore.reset"), PanelButton::Style::secondary, 10, this);
    column->addWidget(reset_);
    connect(reset_, &QAbstractButton::clicked, this, [this] { commands_.resetInpaint(); });

    // Has to come after the switch, its title and the Clear button are created, because
    // applyColors() ends in refreshMask(), which uses all three.
    applyColors();
    if (model) {
        auto* m = model.get();
        connect(m, &EditorViewModel::inpaintBrushModeChanged, this, &InpaintPanel::refreshMode);
        // A mask appearing or vanishing affects three groups: the eraser chip, the switch with
        // Clear, and Apply.
        connect(m, &EditorViewModel::hasInpaintMaskChanged, this, [this] {
            refreshMode();
            refreshMask();
            refreshApply();
        });
        connect(m, &EditorViewModel::inpaintMaskVisibleChanged, this, &InpaintPanel::refreshMask);
        connect(m, &EditorViewModel::isProcessingChanged, this, &InpaintPanel::refreshApply);
        connect(m, &EditorViewModel::inpaintAppliedChanged, this, &InpaintPanel::refreshApplied);
        connect(m, &EditorViewModel::inpaintBrushSizeChanged, this,
                [this] { if (const auto mm = model_.lock()) brushSize_->setValue(mm->inpaintBrushSize()); });
        connect(m, &EditorViewModel::inpaintEdgeSoftnessChanged, this, [this] {
            if (const auto mm = model_.lock()) {
                edge_->setValue(mm->inpaintEdgeSoftness());
                edgeValue_->setText(L10n::text(edgeKey(mm->inpaintEdgeSoftness())));
            }
        });
        // The signals report later changes only, so the starting values are copied here.
        brushSize_->setValue(model->inpaintBrushSize());
        edge_->setValue(model->inpaintEdgeSoftness());
        edgeValue_->setText(L10n::text(edgeKey(model->inpaintEdgeSoftness())));
    }
    // Run without a model too, which leaves the eraser, the switch, Clear and Apply disabled and
    // the reset part hidden.
    refreshMode();
    refreshMask();
    refreshApply();
    refreshApplied();
}

void InpaintPanel::selectBrushMode(InpaintBrushMode mode) {
    const auto model = model_.lock();
    if (!model) return;
    const bool selected = model->inpaintBrushMode() == mode;
    // With the brush active, pressing brush asks for pan and pressing eraser asks for eraser.
    // Pressing pan while it is active asks for pan again. The chips change when the model reports
    // its new mode.
    commands_.selectInpaintBrushMode(mode != InpaintBrushMode::pan && selected ? InpaintBrushMode::pan : mode);
}

void InpaintPanel::refreshMode() {
    const auto model = model_.lock();
    const auto current = model ? model->inpaintBrushMode() : InpaintBrushMode::pan;
    const bool hasMask = model && model->hasInpaintMask();
    for (const auto mode : {InpaintBrushMode::brush, InpaintBrushMode::eraser, InpaintBrushMode::pan}) {
        auto* chip = chips_[int(mode)];
        // Touches just the chips whose state differs, so a refresh without a change of mode
        // repaints none of them here.
        if (chip->isChecked() != (mode == current)) {
            chip->setChecked(mode == current);
            chip->update();
        }
    }
    chips_[int(InpaintBrushMode::eraser)]->setEnabled(hasMask);
}

void InpaintPanel::refreshMask() {
    const auto model = model_.lock();
    const bool hasMask = model && model->hasInpaintMask();
    {
        // Blocks toggled so that showing the model's value is not sent back as a user's command.
        // The inner scope ends the block before the other controls are updated.
        const QSignalBlocker block(showMask_);
        showMask_->setChecked(model && model->inpaintMaskVisible());
    }
    showMask_->setEnabled(hasMask);
    clear_->setEnabled(hasMask && commands_.offers(EditorPanelCommands::Command::clearInpaintMask));
    // The title is a separate label that stays enabled, so it is given the secondary colour by
    // hand to look inactive along with the switch.
    setTextColor(showMaskTitle_, (hasMask ? AppTheme::primaryText() : AppTheme::secondaryText()).resolve(palette()));
}

void InpaintPanel::refreshApply() {
    const auto model = model_.lock();
    // The model test comes first and && stops there, so the later calls never reach a null
    // pointer.
    apply_->setEnabled(model && model->hasInpaintMask() && !model->isProcessing() &&
                       commands_.offers(EditorPanelCommands::Command::runInpaint));
}

void InpaintPanel::refreshApplied() {
    const auto model = model_.lock();
    const bool applied = model && model->inpaintApplied();
    // Hidden widgets take no room in the layout, so the panel closes up while no result is
    // applied. Whether reset can be pressed depends on the commands instead.
    active_->setVisible(applied);
    reset_->setVisible(applied);
    reset_->setEnabled(commands_.offers(EditorPanelCommands::Command::resetInpaint));
}

void InpaintPanel::applyColors() {
    // resolve() turns a theme colour into a fixed one for the current palette, so this has to be
    // repeated when the palette changes. The mask title is in neither list; refreshMask() colours
    // it.
    for (auto* label : primaryLabels_) setTextColor(label, AppTheme::primaryText().resolve(palette()));
    for (auto* label : secondaryLabels_) setTextColor(label, AppTheme::secondaryText().resolve(palette()));
    refreshMask();
}

void InpaintPanel::changeEvent(QEvent* event) {
    // showMask_ is null until the constructor creates it, and a palette change can arrive earlier,
    // while applyColors() would already use the switch.
    if (event->type() == QEvent::PaletteChange && showMask_) applyColors();
    QWidget::changeEvent(event);
}

}  // namespace quill
