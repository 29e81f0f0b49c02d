#pragma once
#include <QWidget>

#include <functional>
#include <memory>

class QMimeData;
class QVariantAnimation;

// The content of a main window: a MacRootSplitter over the window's backdrop (a
// linear gradient from well at the top leading corner to shade at the bottom
// trailing one), with four panes made once and shown by the workspace's mode:
//   sidebar    200…320 wide    shown unless in focus preview
//   gallery    at least 480    shown in gallery mode
//   preview    at least 480,   shown outside gallery mode
//              640 in focus preview
//   inspector  260…520 wide    shown outside gallery mode and focus preview
// The centre (gallery or preview) stretches; no pane constrains its height. Pane
// count: 1 in focus preview, else 2 in gallery mode, else 3; the root keeps the
// SplitViewAutosaveBridge told (enabled unless in focus preview), so the stored
// side widths are applied and saved for that count. The inspector starts its view
// state anew each time it is shown anew. The root changes neither mode.
//
// A change of isFocusPreview while the root is on screen moves the side panes
// out of (or back into) view over 0.22 s, ease-in-out; the end state is the one
// above. A mode change during that movement ends it at once.
//
// Drops anywhere on the window: accepted when the data's URLs include a local
// file (droppedLocalFiles); each of them, in order, is handed on a later turn of
// the event loop to the workspace's handleDroppedURL (a folder becomes a root, a
// photo opens, anything else is ignored). Other URLs (web addresses) and drops
// without a local file are refused and reach nothing.
//
// The photo information panel follows the window's editor (PhotoInfoEditorLink:
// changes only, never when the root is made). Main thread.
namespace quill {

class MacRootSplitter;
class MacWorkspaceModel;
class SplitViewAutosaveBridge;

class MacRootView final : public QWidget {
    Q_OBJECT
public:
    using PaneFactory = std::function<QWidget*(const std::shared_ptr<MacWorkspaceModel>&)>;

    // What the root is made with; every empty member takes its default.
    struct Environment {
        // The inspector's way to the preferences window (see MacInspectorColumn).
        std::function<void()> openPreferences;
        // The four panes: MacFolderSidebar, MacGalleryColumn (grid spacing 16),
        // MacPreviewColumn and MacInspectorColumn by default.
        PaneFactory sidebar;
        PaneFactory gallery;
        PaneFactory preview;
        PaneFactory inspector;
    };

    explicit MacRootView(std::shared_ptr<MacWorkspaceModel> workspace, Environment environment = {},
                         QWidget* parent = nullptr);
    ~MacRootView() override;

    // The local files among the data's URLs, in order.
    static QStringList droppedLocalFiles(const QMimeData* data);

    static constexpr int kFocusAnimationMs = 220;

    MacRootSplitter* splitter() const { return splitter_; }
    SplitViewAutosaveBridge* bridge() const { return bridge_; }
    QWidget* sidebar() const { return sidebar_; }
    QWidget* gallery() const { return gallery_; }
    QWidget* preview() const { return preview_; }
    QWidget* inspector() const { return inspector_; }
    int paneCount() const;
    bool isAnimating() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void applyMode(bool animate);
    void showPanes();
    void finishAnimation();
    void animateSides(const QList<int>& from, const QList<int>& to, std::function<void()> done);

    std::shared_ptr<MacWorkspaceModel> workspace_;
    MacRootSplitter* splitter_ = nullptr;
    SplitViewAutosaveBridge* bridge_ = nullptr;
    QWidget* sidebar_ = nullptr;
    QWidget* gallery_ = nullptr;
    QWidget* preview_ = nullptr;
    QWidget* inspector_ = nullptr;
    QVariantAnimation* animation_ = nullptr;
    std::function<void()> animationDone_;
    bool focusShown_ = false;
};

}  // namespace quill
