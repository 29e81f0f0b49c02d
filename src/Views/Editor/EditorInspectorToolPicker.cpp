/*
 * Draws a row of checkable tool buttons over the selected tool's title and keeps both in step with
 * the editor. Control runs in a circle: a click only writes the tool to the editor, the editor's
 * change signal calls refresh(), and refresh() sets the checks and the title. tools_ and buttons_
 * are parallel vectors, so a changed list is stored and its buttons rebuilt before refresh() uses
 * one index for both.
 */
#include "Views/Editor/EditorInspectorToolPicker.h"

#include "Editor/EditorViewModel.h"
#include "Platform/L10n.h"
#include "Platform/NotificationCenter.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/PaintStyle.h"
#include "Views/Shell/SymbolIcon.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace quill {

namespace {

constexpr int toolSymbolSize = 16;
constexpr int buttonHeight = 30;

class ToolButton final : public QAbstractButton {
public:
    ToolButton(EditorTool tool, QWidget* parent) : QAbstractButton(parent), tool_(tool) {
        setCheckable(true);
        setObjectName(rawValue(tool));
        setToolTip(title(tool));
        setAccessibleName(title(tool));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {36, buttonHeight}; }
    // 16 + 4 = 20 px leaves 2 px on each side of the symbol. With the row's spacing of 2, seven
    // buttons can shrink from 7 * 36 + 12 = 264 px to 7 * 20 + 12 = 152 px.
    QSize minimumSizeHint() const override { return {toolSymbolSize + 4, buttonHeight}; }

protected:
    // QAbstractButton calls this on a click to flip a checkable button. Left empty, a click
    // changes no check mark by itself; otherwise clicking the selected tool would uncheck it
    // although the editor still has it selected.
    void nextCheckState() override {}
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette& p = palette();
        const bool selected = isChecked();
        // Colours are resolved against the palette on each paint, so a palette change needs no
        // cached colour to be renewed.
        const QColor accent = AppTheme::accent().resolve(p);
        if (selected) fillRoundedRect(painter, QRectF(rect()), 6, withAlpha(accent, 0.14));
        const QColor ink = selected ? accent : AppTheme::secondaryText().resolve(p);
        const QPixmap pixmap = SymbolIcon::pixmap(EditorInspectorToolPicker::icon(tool_), ink, toolSymbolSize,
                                                  devicePixelRatioF());
        if (pixmap.isNull()) {
            painter.setPen(ink);
            painter.drawText(rect(), Qt::AlignCenter, text().left(1));
            return;
        }
        // Centres the symbol in logical pixels: in a 36 x 30 button it starts at (10, 7). Dividing
        // by 2.0 keeps the half pixel of an odd width.
        painter.drawPixmap(QPointF((width() - toolSymbolSize) / 2.0, (height() - toolSymbolSize) / 2.0), pixmap);
    }

private:
    EditorTool tool_;
};

}  // namespace

// One line of centred text that shrinks to 85 % of its font before it is elided.
class ToolTitle final : public QWidget {
public:
    explicit ToolTitle(QWidget* parent) : QWidget(parent) {
        QFont f = AppTheme::captionFont();
        f.setWeight(QFont::DemiBold);
        setFont(f);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setText(const QString& text) {
        if (text == text_) return;
        text_ = text;
        // The text is painted by hand, so assistive technology can read it only through the
        // accessible name.
        setAccessibleName(text);
        update();
    }
    const QString& text() const { return text_; }
    QSize sizeHint() const override { return {60, fontMetrics().height()}; }
    // The small minimum width keeps a long title from widening the inspector; paintEvent() fits
    // the text into whatever width is given.
    QSize minimumSizeHint() const override { return {10, fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QFont f = font();
        const qreal full = QFontMetricsF(f).horizontalAdvance(text_);
        // Scales by the missing share, but not below 0.85. Text 100 wide in 90 gets factor 0.9 and
        // about fits; in 60 the ratio 0.6 is raised to 0.85, and the elision below cuts the rest.
        if (full > width() && full > 0) f.setPointSizeF(f.pointSizeF() * std::max(0.85, width() / full));
        const QFontMetrics metrics(f);
        painter.setFont(f);
        painter.setPen(AppTheme::primaryText().resolve(palette()));
        painter.drawText(rect(), Qt::AlignCenter, metrics.elidedText(text_, Qt::ElideRight, width()));
    }

private:
    QString text_;
};

EditorInspectorToolPicker::EditorInspectorToolPicker(std::shared_ptr<EditorViewModel> model,
                                                     std::shared_ptr<const EditorModelAvailability> models,
                                                     QWidget* parent)
    : QWidget(parent), model_(model), models_(std::move(models)) {
    setAccessibleName(L10n::text("mac.toolPicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    row_ = new QHBoxLayout;
    row_->setSpacing(2);
    column->addLayout(row_);
    title_ = new ToolTitle(this);
    column->addWidget(title_);
    if (model) connect(model.get(), &EditorViewModel::selectedToolChanged, this, &EditorInspectorToolPicker::refresh);
    NotificationCenter::shared().observe(QString::fromLatin1(Notifications::kOptionalMLModelsDidChange), this,
                                         [this](const QVariantMap&) { refresh(); });
    // Comes last because it uses row_ and title_. tools_ is still empty here, so a non-empty list
    // counts as changed and builds the first buttons.
    refresh();
}

QString EditorInspectorToolPicker::icon(EditorTool tool) {
    switch (tool) {
    case EditorTool::light: return QStringLiteral("sun.max");
    case EditorTool::color: return QStringLiteral("drop.halffull");
    case EditorTool::looks: return QStringLiteral("camera.filters");
    case EditorTool::restore: return QStringLiteral("face.smiling");
    case EditorTool::inpaint: return QStringLiteral("paintbrush.pointed");
    case EditorTool::lensBlur: return QStringLiteral("camera.aperture");
    case EditorTool::geometry: return QStringLiteral("crop.rotate");
    }
    // Reached only by a value outside the enumerators. With no default case, a compiler that warns
    // about unhandled enumerators can point out a newly added tool.
    return {};
}

QAbstractButton* EditorInspectorToolPicker::toolButton(EditorTool tool) const {
    for (std::size_t i = 0; i < tools_.size(); ++i)
        if (tools_[i] == tool) return buttons_[i];
    return nullptr;
}

QString EditorInspectorToolPicker::titleText() const { return title_->text(); }

void EditorInspectorToolPicker::refresh() {
    std::vector<EditorTool> tools = models_ ? availableTools(*models_) : std::vector<EditorTool>{};
    if (tools != tools_) {
        // Stored first because rebuildButtons() reads tools_; until that call returns, the two
        // vectors do not match.
        tools_ = std::move(tools);
        rebuildButtons();
    }
    const auto model = model_.lock();
    const EditorTool selected = model ? model->selectedTool() : EditorTool::light;
    for (std::size_t i = 0; i < tools_.size(); ++i) {
        // Touches only buttons whose state differs: going from one offered tool to another changes
        // two of them. Freshly built buttons start unchecked, so the selected one is checked here
        // as well.
        if (buttons_[i]->isChecked() == (tools_[i] == selected)) continue;
        buttons_[i]->setChecked(tools_[i] == selected);
        buttons_[i]->update();
    }
    title_->setText(title(selected));
}

void EditorInspectorToolPicker::rebuildButtons() {
    // A button may be the one whose click led here: it goes once its signal returned.
    for (auto* button : buttons_) {
        row_->removeWidget(button);
        // deleteLater() leaves the button alive until control is back in the event loop, so it is
        // hidden to keep it from showing among its replacements.
        button->hide();
        button->deleteLater();
    }
    buttons_.clear();
    for (const auto tool : tools_) {
        auto* button = new ToolButton(tool, this);
        // The equal stretch of 1 shares the row's width evenly among the buttons.
        row_->addWidget(button, 1);
        buttons_.push_back(button);
        connect(button, &QAbstractButton::clicked, this, [this, tool] {
            if (const auto model = model_.lock()) model->setSelectedTool(tool);
        });
    }
}

}  // namespace quill
