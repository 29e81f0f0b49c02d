#pragma once
#include "Tools/MultipleExposureExport.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

// Opens the multiple-exposure editor on photos in the shared tool window.
//
// openMultipleExposureWindow(paths, parent, onExported):
//   1. fewer than two paths: nothing;
//   2. a close callback still held by the tool window runs first (an editor on show
//      is reset and forgotten, so the new opening starts afresh);
//   3. the shared state is taken, or made when the slot is empty;
//   4. its export-success callback tells `onExported` the written file's path, then
//      dismisses the tool window; its cancel callback dismisses the window;
//   5. the photos are loaded (a busy cursor meanwhile), and the editor view is
//      presented titled "multipleExposure.windowTitle", with the window-closed
//      callback: reset the state and empty the slot.
// Every way of ending an opening (export success, Cancel, Escape, the close button, a
// new opening) runs the window-closed callback once. The slot releases the state
// with deleteLater; the export and the view hold it strongly while they need it.
//
// The export asks where to save through services.savePanel (the application gives
// its export save panel); without one the export ends as if cancelled. Main thread.
namespace quill {

class MultipleExposureEditorState;

// The state on show, or null.
std::shared_ptr<MultipleExposureEditorState> sharedMultipleExposureEditorState();

void openMultipleExposureWindow(const QStringList& paths, QWidget* parent,
                                std::function<void(const QString& path)> onExported,
                                MultipleExposureExportServices services = {});

}  // namespace quill
