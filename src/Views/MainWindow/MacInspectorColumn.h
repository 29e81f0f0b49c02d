#pragma once
#include <QWidget>

#include <functional>
#include <memory>

// The right-hand column of a main window while it shows one photo outside focus
// preview: the window editor's EditorInspectorColumn, built with
//   fallback file name  the last path component of selectedImageURL (none without one)
//   empty message       "mac.noPhotoLoaded"
//   onNeedPreferences   `openPreferences` when given (the application's opener,
//                       which falls back to the notification itself), else posting
//                       "quillmarrow.openPreferences" with no object
//   view state          histogram rgb, both sections shown.
// The view state starts anew with resetViewState(), which the root calls each time
// it shows the column anew (after the gallery or focus preview hid it); the
// fallback name follows the selection.
//
// Face count: a change of the editor's selected tool to restore (not the first
// value, and not a reselection of the tool already selected) starts a task nobody
// keeps that awaits refreshFaceCount on the workspace's current editor; the editor
// drops its result when the photo changed meanwhile. Main thread.
namespace quill {

class EditorInspectorColumn;
class EditorModelAvailability;
class MacWorkspaceModel;

class MacInspectorColumn final : public QWidget {
    Q_OBJECT
public:
    // `models` answers which optional tools the picker offers; none: the application's resources.
    explicit MacInspectorColumn(std::shared_ptr<MacWorkspaceModel> workspace,
                                std::function<void()> openPreferences = {},
                                std::shared_ptr<const EditorModelAvailability> models = nullptr,
                                QWidget* parent = nullptr);

    EditorInspectorColumn* inspector() const { return inspector_; }
    // Histogram rgb, both sections shown.
    void resetViewState();

private:
    void refreshFallbackName();
    void onToolChanged();

    std::shared_ptr<MacWorkspaceModel> workspace_;
    EditorInspectorColumn* inspector_ = nullptr;
    int lastTool_ = -1;
};

}  // namespace quill
