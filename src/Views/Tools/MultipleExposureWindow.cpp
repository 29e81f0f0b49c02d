/*
 * Runs one multiple-exposure editing session at a time in the shared tool window. Opening ends any
 * earlier session, fills a state held in a single static slot, and hands its view to the host
 * together with a callback that empties the slot again.
 */
#include "Views/Tools/MultipleExposureWindow.h"

#include "Platform/L10n.h"
#include "Tools/MultipleExposureEditorState.h"
#include "Views/Tools/MultipleExposureEditorView.h"
#include "Views/Tools/ToolPluginHostWindow.h"

#include <QApplication>
#include <QPointer>

namespace quill {
namespace {

std::shared_ptr<MultipleExposureEditorState>& slot() {
    static std::shared_ptr<MultipleExposureEditorState> state;
    return state;
}

void multipleExposureWindowClosed() {
    // The slot is emptied before reset() runs, so code reached from the reset finds no shared
    // state, while the local pointer keeps the object alive until the call returns.
    if (auto state = std::exchange(slot(), nullptr)) state->reset();
}

}  // namespace

std::shared_ptr<MultipleExposureEditorState> sharedMultipleExposureEditorState() { return slot(); }

void openMultipleExposureWindow(const QStringList& paths, QWidget* parent,
                                std::function<void(const QString& path)> onExported,
                                MultipleExposureExportServices services) {
    if (paths.size() < 2) return;
    // Must come before the slot is read. Otherwise present() would run the old callback later and
    // reset the state that has just been loaded.
    ToolPluginHostWindow::runCloseCallback();  // an editor still on show is reset and forgotten
    if (!slot()) slot() = MultipleExposureEditorState::create();
    const std::shared_ptr<MultipleExposureEditorState> state = slot();
    // Neither callback captures the state, so it can't keep itself alive through them. The
    // exported path is reported before dismiss() ends the session.
    state->onExportSuccess = [onExported = std::move(onExported)](const QString& path) {
        if (onExported) onExported(path);
        ToolPluginHostWindow::dismiss();
    };
    state->onCancel = [] { ToolPluginHostWindow::dismiss(); };

    QApplication::setOverrideCursor(Qt::WaitCursor);
    state->load(paths);
    QApplication::restoreOverrideCursor();

    auto* view = new MultipleExposureEditorView(state, std::move(services));
    ToolPluginHostWindow::present(L10n::text("multipleExposure.windowTitle"), parent, &multipleExposureWindowClosed,
                                  view);
}

}  // namespace quill
