/*
 * Hosts the editor's inspector in the window and feeds it from the workspace. The selected image's
 * file name is passed on at the start and again at each change of the selection. The editor's tool
 * changes go through onToolChanged(), which compares them with lastTool_ and starts a face count
 * when the tool becomes restore.
 */
#include "Views/MainWindow/MacInspectorColumn.h"

#include "Editor/EditorViewModel.h"
#include "Library/MacWorkspaceModel.h"
#include "Platform/L10n.h"
#include "Platform/NotificationCenter.h"
#include "Views/Editor/EditorInspectorColumn.h"

#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace quill {
namespace {

// Trailing slashes are dropped first, so "/a/b/" gives "b" and not an empty name. A lone "/" is
// kept by the size test and gives an empty string; no path gives no name.
std::optional<QString> lastPathComponent(const std::optional<QString>& path) {
    if (!path) return std::nullopt;
    QString p = *path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    return p.section(QLatin1Char('/'), -1);
}

// Holds the editor while its faces are counted.
QCoro::Task<> countFaces(std::shared_ptr<EditorViewModel> editor) {
    QCoro::Task<> counting = editor->refreshFaceCount();
    co_await counting;
}

}  // namespace

MacInspectorColumn::MacInspectorColumn(std::shared_ptr<MacWorkspaceModel> workspace,
                                       std::function<void()> openPreferences,
                                       std::shared_ptr<const EditorModelAvailability> models, QWidget* parent)
    : QWidget(parent), workspace_(std::move(workspace)) {
    setObjectName(QStringLiteral("MacInspectorColumn"));
    if (!openPreferences)
        openPreferences = [] { NotificationCenter::shared().post(QString::fromLatin1(Notifications::kOpenPreferences)); };
    const std::shared_ptr<EditorViewModel> editor = workspace_->editor().viewModel();
    inspector_ = new EditorInspectorColumn(editor, lastPathComponent(workspace_->selectedImageURL()),
                                           L10n::text("mac.noPhotoLoaded"), std::move(openPreferences),
                                           std::move(models), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(inspector_);

    connect(workspace_.get(), &MacWorkspaceModel::selectedImageURLChanged, this,
            &MacInspectorColumn::refreshFallbackName);
    if (editor) {
        // Recorded before connecting, so a tool already selected when the column is built does not
        // count as a change.
        lastTool_ = int(editor->selectedTool());
        connect(editor.get(), &EditorViewModel::selectedToolChanged, this, &MacInspectorColumn::onToolChanged);
    }
}

void MacInspectorColumn::refreshFallbackName() {
    inspector_->setFallbackFileName(lastPathComponent(workspace_->selectedImageURL()));
}

void MacInspectorColumn::onToolChanged() {
    const std::shared_ptr<EditorViewModel> editor = workspace_->editor().viewModel();
    if (!editor) return;
    const int tool = int(editor->selectedTool());
    // Only a real change passes: restore reported twice counts once, while leaving restore and
    // coming back counts again.
    if (tool == lastTool_) return;
    lastTool_ = tool;
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    if (editor->selectedTool() == EditorTool::restore) countFaces(editor);
}

void MacInspectorColumn::resetViewState() {
    inspector_->setHistogramMode(HistogramDisplayMode::rgb);
    inspector_->setShowHistogram(true);
    inspector_->setShowInfo(true);
}

}  // namespace quill
