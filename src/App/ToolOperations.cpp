/*
 * Starts two photo tools for a workspace. Multiple exposure takes the selected photos to its
 * window, together with an action that reports exports back to the workspace and a save panel
 * adapted by askWithExportSavePanel(). Colourising checks for the model and an open photo, then
 * awaits the editor's bake before it awaits the sidecar save, so the save starts after the bake
 * has ended.
 */
#include "App/ToolOperations.h"

#include "App/MacWorkspaceRegistry.h"
#include "App/ShellDialogs.h"
#include "App/ShellHandlers.h"
#include "App/SidecarFlush.h"
#include "Editor/EditorViewModel.h"
#include "Library/MacWorkspaceModel.h"
#include "Platform/ImageIO/QImageBitmap.h"
#include "Platform/L10n.h"
#include "Restoration/Colorize.h"
#include "Views/MainWindow/WorkspaceDialogs.h"
#include "Views/Tools/MultipleExposureWindow.h"
#include "Views/Tools/ToolPluginHostWindow.h"

#include <QApplication>
#include <QPointer>

namespace quill {
namespace {

std::optional<bool>& colorizeAvailableOverride() {
    static std::optional<bool> available;
    return available;
}

bool isColorizeModelAvailable() {
    // value_or() evaluates its argument first, so the resolver is asked even when an override
    // decides the result.
    return colorizeAvailableOverride().value_or(CoreMLColorizeResolver::isModelAvailable());
}

// The application's export save panel over the tool window: format, quality and
// size estimate, and the replace question asked for the path that is written.
QCoro::Task<std::optional<ExportSavePanelResult>> askWithExportSavePanel(ExportSavePanelRequest request) {
    // Kept in the coroutine's frame, as is the request, so both last through the wait for the
    // answer.
    WorkspaceDialogs dialogs(ToolPluginHostWindow::window());
    auto asking = dialogs.presentExportSavePanel(request.suggestedName, bitmapFromQImage(request.image),
                                                 std::nullopt, request.forcePNG, request.directory.value_or(QString()),
                                                 std::nullopt);
    const std::optional<MacExportSavePanelResult> answer = co_await asking;
    if (!answer) co_return std::nullopt;
    co_return ExportSavePanelResult{answer->url, {answer->format, answer->quality}};
}

}  // namespace

void setColorizeModelAvailableForTesting(std::optional<bool> available) { colorizeAvailableOverride() = available; }

std::function<void(const QString& path)> multipleExposureExportAction(MacWorkspaceModel& workspace) {
    // The action holds only a weak pointer, so an export that ends after the workspace is gone
    // does nothing.
    return [weak = QPointer<MacWorkspaceModel>(&workspace)](const QString& path) {
        if (weak) weak->handleMultipleExposureExport(path);
    };
}

void openMultipleExposure(MacWorkspaceModel& workspace) {
    const std::vector<QString> urls = workspace.orderedSelectedImageURLs();
    // An exposure needs at least two photos; with none or one selected no window opens.
    if (urls.size() < 2) return;
    QWidget* parent = QApplication::activeWindow();
    // No window is active while another application has the focus; the top-level window of the
    // workspace's page then serves as parent, or null if it has none.
    if (!parent) {
        QWidget* page = MacWorkspaceRegistry::window(&workspace);
        parent = page ? page->window() : nullptr;
    }
    MultipleExposureExportServices services;
    services.savePanel = &askWithExportSavePanel;
    openMultipleExposureWindow(QStringList(urls.begin(), urls.end()), parent, multipleExposureExportAction(workspace),
                               std::move(services));
}

void presentColorizeModelRequiredAlert() {
    if (ShellDialogs::current().confirmColorizeModelRequired()) ShellHandlers::openPreferences();
}

// The workspace must not be null. Taken by value, it stays alive across both waits, even if its
// window closes meanwhile.
QCoro::Task<> colorizeOpenPhoto(std::shared_ptr<MacWorkspaceModel> workspace) {
    if (!isColorizeModelAvailable()) {
        presentColorizeModelRequiredAlert();
        co_return;
    }
    if (!workspace->editor().hasPhoto()) {
        workspace->setStatusText(L10n::text("colorize.loadFailed"));
        workspace->setStatusIsError(true);
        co_return;
    }
    const std::shared_ptr<EditorViewModel> editor = workspace->editor().viewModel();
    // A busy editor is not given a second bake, yet the sidecar is still saved below.
    if (editor && !editor->isProcessing()) {
        auto colorizing = editor->runColorizeBake(true);
        co_await colorizing;
    }
    auto flushing = flushSidecarOnQuit(workspace);
    co_await flushing;
}

}  // namespace quill
