/*
 * Shows the workspace's zoom and lets the user change it. An action copies the current state,
 * alters the copy with the fit zoom of that moment and hands it to applyPreviewZoom with an
 * animation. The buttons and label are not touched by the action itself: the workspace's change
 * signals lead to refresh, which reads everything anew, so zoom changes made elsewhere show up as
 * well.
 */
#include "Views/Editor/PreviewZoomControls.h"

#include "Platform/L10n.h"
#include "Views/Editor/PreviewZoomPreset.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/SymbolIcon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

namespace quill {
namespace {

constexpr MacWorkspaceModel::ZoomAnimation stepAnimation{MacWorkspaceModel::ZoomCurve::easeOut, 0.12};
constexpr MacWorkspaceModel::ZoomAnimation jumpAnimation{MacWorkspaceModel::ZoomCurve::easeOut, 0.15};

}  // namespace

// The buttons are children of this widget and the menu is a child of its button, so Qt deletes
// them with their parents. refreshIcons and refresh come last because they use the buttons without
// a null test.
PreviewZoomControls::PreviewZoomControls(std::shared_ptr<MacWorkspaceModel> workspace, QWidget* parent)
    : QWidget(parent), workspace_(std::move(workspace)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);

    zoomOut_ = new QToolButton(this);
    zoomOut_->setToolTip(L10n::text("zoom.zoomOut"));
    zoomOut_->setAutoRaise(true);
    // The two step factors are reciprocal, 0.8 × 1.25 = 1.
    connect(zoomOut_, &QToolButton::clicked, this, [this] { step(0.8); });

    menu_ = new QToolButton(this);
    menu_->setToolTip(L10n::text("editor.zoom"));
    // A press opens the menu at once, so this button needs no clicked handler.
    menu_->setPopupMode(QToolButton::InstantPopup);
    menu_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    menu_->setAutoRaise(true);
    QFont font = AppTheme::captionFont();
    font.setWeight(QFont::DemiBold);
    // Digits of one width, so the label does not jitter while zooming (the usual
    // interface fonts have them by default; newer Qt asks for them explicitly).
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    font.setFeature(QFont::Tag("tnum"), 1);
#endif
    menu_->setFont(font);
    menu_->setMinimumWidth(72);
    auto* menu = new QMenu(menu_);
    connect(menu->addAction(L10n::text("zoom.fit")), &QAction::triggered, this, [this] {
        PreviewZoomState next = workspace_->previewZoom();
        fitPreviewZoom(next, workspace_->previewFitZoom());
        workspace_->applyPreviewZoom(next, jumpAnimation);
    });
    menu->addSeparator();
    for (const PreviewZoomPreset preset : allPreviewZoomPresets) {
        // The preset is captured by value, since the loop variable is gone when the action fires.
        connect(menu->addAction(L10n::text(previewZoomPresetTitleKey(preset))), &QAction::triggered, this,
                [this, preset] {
                    PreviewZoomState next = workspace_->previewZoom();
                    applyPreviewZoomPreset(next, preset, workspace_->previewFitZoom());
                    workspace_->applyPreviewZoom(next, jumpAnimation);
                });
    }
    menu_->setMenu(menu);

    zoomIn_ = new QToolButton(this);
    zoomIn_->setToolTip(L10n::text("zoom.zoomIn"));
    zoomIn_->setAutoRaise(true);
    connect(zoomIn_, &QToolButton::clicked, this, [this] { step(1.25); });

    row->addWidget(zoomOut_, 0, Qt::AlignVCenter);
    row->addWidget(menu_, 0, Qt::AlignVCenter);
    row->addWidget(zoomIn_, 0, Qt::AlignVCenter);

    connect(workspace_.get(), &MacWorkspaceModel::previewZoomChanged, this, &PreviewZoomControls::refresh);
    // The label depends on the fit zoom too, so a change of it needs a refresh even when the zoom
    // state stays the same.
    connect(workspace_.get(), &MacWorkspaceModel::previewFitZoomChanged, this, &PreviewZoomControls::refresh);
    refreshIcons();
    refresh();
}

// The flag is kept rather than applied directly: refresh runs on every zoom signal and would
// otherwise enable the buttons again.
void PreviewZoomControls::setControlsEnabled(bool enabled) {
    enabled_ = enabled;
    refresh();
}

void PreviewZoomControls::step(double factor) {
    PreviewZoomState next = workspace_->previewZoom();
    stepPreviewZoom(next, factor, workspace_->previewFitZoom());
    workspace_->applyPreviewZoom(next, stepAnimation);
}

// The single place that sets enabled states and label. The limits are negated comparisons, so a
// NaN scale leaves both step buttons usable.
void PreviewZoomControls::refresh() {
    const double scale = workspace_->previewScale();
    zoomOut_->setEnabled(enabled_ && !(scale <= 0.051));
    zoomIn_->setEnabled(enabled_ && !(scale >= 7.999));
    menu_->setEnabled(enabled_);
    menu_->setText(previewZoomLabel(scale, workspace_->previewFitMode(), workspace_->previewFitZoom()));
}

// The icons are made from colours already resolved against the palette, so they do not follow a
// later palette change by themselves.
void PreviewZoomControls::refreshIcons() {
    const QPalette& colours = palette();
    const QColor ink = AppTheme::ink().resolve(colours);
    const QColor muted = AppTheme::inkMuted().resolve(colours);
    zoomOut_->setIcon(SymbolIcon::icon(QStringLiteral("minus.magnifyingglass"), ink, muted));
    zoomIn_->setIcon(SymbolIcon::icon(QStringLiteral("plus.magnifyingglass"), ink, muted));
}

// The base class handles the event first; then only a palette change, such as a switch between
// light and dark, rebuilds the icons.
void PreviewZoomControls::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) refreshIcons();
}

}  // namespace quill
