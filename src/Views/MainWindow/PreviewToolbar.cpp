/*
 * Builds the bar above the preview and keeps it in step with the workspace and its editor. Signals
 * from both lead to refresh(), which recomputes text, visibility and enabled states from scratch
 * and ends in refreshIcons(). Clicks go the other way: they change the workspace or editor, or
 * start one of the supplied commands, and the buttons are redrawn when the resulting signals
 * arrive. The constructor reads the workspace straight away, so it must not be null.
 */
#include "Views/MainWindow/PreviewToolbar.h"

#include "Editor/EditorViewModel.h"
#include "Library/EditorSession.h"
#include "Platform/L10n.h"
#include "Platform/Tasks.h"
#include "Views/Editor/PreviewZoomControls.h"
#include "Views/Profiles/ProfileChipBar.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/SymbolIcon.h"
#include "Views/Shell/ToneLabel.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace quill {

namespace {

QToolButton* makeIconButton(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIconSize(QSize(18, 18));
    return button;
}

}  // namespace

// Workspace text wins over the editor's message and carries its own error flag; an editor message
// is always shown as a plain one. With neither, the returned line has no text, which refresh()
// takes as the cue to hide the label.
PreviewToolbar::StatusLine PreviewToolbar::statusLine(const MacWorkspaceModel& workspace) {
    if (workspace.statusText()) return {workspace.statusText(), workspace.statusIsError()};
    const std::shared_ptr<EditorViewModel> editor = workspace.editor().viewModel();
    if (editor && editor->statusMessage()) return {editor->statusMessage()->text(), false};
    return {};
}

// Works on a copy because QString::replace() edits in place. Matching is case-sensitive and covers
// every occurrence: "ORVENA" is replaced, while "Orvena" stays as it is.
QString PreviewToolbar::brandText(const QString& brand) {
    QString text = brand;
    return text.replace(QStringLiteral("ORVENA"), QStringLiteral("Quill Marrow"), Qt::CaseSensitive);
}

PreviewToolbar::PreviewToolbar(std::shared_ptr<MacWorkspaceModel> workspace, Commands commands, QWidget* parent)
    : QWidget(parent), workspace_(std::move(workspace)), commands_(std::move(commands)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 10, 16, 10);
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    column->addLayout(row);

    brand_ = new ToneLabel(brandText(L10n::text("common.brand")), AppTheme::ink(), AppTheme::titleFont(), this);
    row->addWidget(brand_);
    status_ = new QLabel(this);
    status_->setWordWrap(true);
    // QLabel would otherwise guess the format, and a message containing something like a tag could
    // be rendered as rich text.
    status_->setTextFormat(Qt::PlainText);
    row->addWidget(status_, 1);
    // Zero stretch yields to the status label while that is shown; once the label is hidden, this
    // spacer takes the free width and keeps the controls at the right.
    row->addStretch(0);
    zoom_ = new PreviewZoomControls(workspace_, this);
    row->addWidget(zoom_);

    beforeAfter_ = makeIconButton(this);
    beforeAfter_->setToolTip(L10n::text("editor.beforeAfter"));
    beforeAfter_->setAccessibleName(L10n::text("editor.beforeAfter"));
    row->addWidget(beforeAfter_);
    focus_ = makeIconButton(this);
    row->addWidget(focus_);
    export_ = new QToolButton(this);
    export_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    export_->setText(L10n::text("common.export"));
    export_->setToolTip(L10n::text("mac.exportScaledHelp"));
    export_->setIconSize(QSize(16, 16));
    row->addWidget(export_);

    chips_ = new ProfileChipBar(workspace_->profiles(), this);
    column->addWidget(chips_);

    connect(beforeAfter_, &QToolButton::clicked, this, [this] {
        // The editor is looked up at click time. The signal below is emitted even when there is no
        // editor to toggle.
        if (auto e = editor()) e->setIsComparing(!e->isComparing());
        emit beforeAfterPressed();
    });
    connect(focus_, &QToolButton::clicked, this, [this] { workspace_->toggleFocusPreviewAnimated(); });
    // Modifiers are read at the moment of the click, which lets one button serve both the direct
    // export and the Shift variant.
    connect(export_, &QToolButton::clicked, this, [this] { exportWith(QGuiApplication::keyboardModifiers()); });
    connect(chips_, &ProfileChipBar::selected, this, [this](std::optional<QUuid> id) {
        if (!commands_.applyActiveProfile) return;
        // The task captures its own copy of the command and the id, so running it does not touch
        // the toolbar. An empty id is passed on unchanged.
        TaskHandle::start([apply = commands_.applyActiveProfile, id](CancellationToken) { return apply(id); });
    });
    connect(chips_, &ProfileChipBar::manageRequested, this, [this] { workspace_->setShowProfileManager(true); });

    using W = MacWorkspaceModel;
    for (auto signal : {&W::statusTextChanged, &W::statusIsErrorChanged, &W::isFocusPreviewChanged,
                        &W::selectedImageURLsChanged, &W::imageFilesChanged, &W::isGalleryModeChanged,
                        &W::gallerySearchTextChanged})
        connect(workspace_.get(), signal, this, &PreviewToolbar::refresh);
    if (auto e = editor()) {
        using E = EditorViewModel;
        for (auto signal : {&E::statusMessageChanged, &E::isComparingChanged, &E::originalImageChanged,
                            &E::selectedToolChanged})
            connect(e.get(), signal, this, &PreviewToolbar::refresh);
    }
    // Must come last, as it touches every widget created above.
    refresh();
}

std::shared_ptr<EditorViewModel> PreviewToolbar::editor() const { return workspace_->editor().viewModel(); }

// Checks again that exporting is possible, whatever the button's state. Shift opens the scale
// sheet and returns, so it never falls through to a direct export, even when no sheet command was
// supplied.
void PreviewToolbar::exportWith(Qt::KeyboardModifiers modifiers) {
    if (!workspace_->canExport()) return;
    if (modifiers & Qt::ShiftModifier) {
        if (commands_.presentExportScaleSheet) commands_.presentExportScaleSheet();
        return;
    }
    if (!commands_.exportImages) return;
    TaskHandle::start([run = commands_.exportImages](CancellationToken) { return run(); });
}

void PreviewToolbar::refresh() {
    const bool focus = workspace_->isFocusPreview();
    const bool hasPhoto = workspace_->editor().hasPhoto();

    const StatusLine line = statusLine(*workspace_);
    // In focus preview the label is hidden but its text is still updated, so it is current when
    // the tools return.
    status_->setVisible(line.text.has_value() && !focus);
    if (line.text) {
        QFont font = AppTheme::captionFont();
        font.setWeight(line.isError ? QFont::DemiBold : QFont::Normal);
        status_->setFont(font);
        status_->setText(*line.text);
        // Caps the wrapped text at two lines, measured with the font just set: a line spacing of
        // 15 gives a maximum of 30.
        status_->setMaximumHeight(2 * QFontMetrics(font).lineSpacing());
    }
    // Zoom stays available throughout focus preview, whatever canZoomPreview() says.
    zoom_->setControlsEnabled(focus || workspace_->canZoomPreview());
    beforeAfter_->setEnabled(hasPhoto);
    focus_->setEnabled(hasPhoto);
    const QString focusText = L10n::text(focus ? "editor.showTools" : "editor.fullscreen");
    focus_->setToolTip(focusText);
    focus_->setAccessibleName(focusText);
    export_->setVisible(!focus);
    export_->setEnabled(workspace_->canExport() && bool(commands_.exportImages));
    chips_->setVisible(!focus);
    refreshIcons();
}

// Icons and the status colour are made from resolved colours and do not follow the palette by
// themselves. Keeping them apart from refresh() lets a theme change redo just these.
void PreviewToolbar::refreshIcons() {
    const QPalette& p = palette();
    if (const StatusLine line = statusLine(*workspace_); line.text) {
        // Starts from the label's own palette so that only the text colour changes.
        QPalette statusPalette = status_->palette();
        statusPalette.setColor(QPalette::WindowText,
                               line.isError ? QColor(Qt::red) : AppTheme::inkMuted().resolve(p));
        status_->setPalette(statusPalette);
    }
    const QColor ink = AppTheme::ink().resolve(p);
    const QColor disabled = AppTheme::inkMuted().resolve(p);
    const auto e = editor();
    const bool comparing = e && e->isComparing();
    beforeAfter_->setIcon(SymbolIcon::icon(
        comparing ? QStringLiteral("rectangle.split.2x1.fill") : QStringLiteral("rectangle.split.2x1"), ink, disabled));
    focus_->setIcon(SymbolIcon::icon(workspace_->isFocusPreview() ? QStringLiteral("arrow.down.right.and.arrow.up.left")
                                                                  : QStringLiteral("arrow.up.left.and.arrow.down.right"),
                                     ink, disabled));
    export_->setIcon(SymbolIcon::icon(QStringLiteral("square.and.arrow.up"), ink, disabled));
}

void PreviewToolbar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Setting the label's palette in refreshIcons() notifies the label, not this widget, so the
    // call does not loop back here.
    if (event->type() == QEvent::PaletteChange) refreshIcons();
}

}  // namespace quill
