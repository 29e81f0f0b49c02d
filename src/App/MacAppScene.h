#pragma once
#include "Library/MacWorkspaceModel.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

// One main window: a page in a MainWindowFrame's tabs. It owns the window's
// workspace (made with the page and kept as long as it) and shows the window's
// root view (MacRootView) for it: the split of sidebar, centre and inspector,
// which also takes the files and folders dropped on the window and keeps the
// photo information panel in step with the window's editor. Its inspector opens
// the preferences through ShellHandlers::openPreferences.
//
// `blank` is true for a page opened as a new tab: its workspace then starts
// without the last library selection. When first shown the page registers its
// workspace (without a window yet; the chrome adds it), makes it the active one
// and raises the menu generation; when destroyed it removes its registry entry
// (the active workspace is left to run out by itself).
//
// Also when first shown, in this order: the two shell handlers (ShellHandlers)
// become this window's, and the workspace's one-time start-up runs
// (bootstrapIfNeeded with restoreSelection = not blank), after which a photo
// handed over from outside and still waiting opens here (OpenedFiles). The
// page's minimum size then becomes minimumContentSize() of its screen.
//
// While the page lives: "quillmarrow.openPreferences" opens the preferences
// window; the application becoming active reloads thumbnails emptied under
// memory pressure (reloadThumbnailsIfNeeded); the editor losing its photo turns
// the screen magnifier off; the editor gaining or losing its photo, the selection
// and the profile, LUT and batch sheets each raise the menu generation. The
// workspace's sheets are presented from its flags (MainWindowSheets).
//
// Title: the selected photo's file name, else the selected folder's name, else
// the brand text; subtitle: the folder's name while a photo is selected, else
// empty. Main thread.
namespace quill {

class MainWindowFrame;
class MacRootView;
class MainWindowSheets;
class PageChrome;
class SceneManager;

class MacAppScene final : public QWidget {
    Q_OBJECT
public:
    explicit MacAppScene(bool blank, QWidget* parent = nullptr);
    ~MacAppScene() override;

    // The one place a main window's workspace is made: a new MacWorkspaceModel
    // with its own editor and the shared profile store.
    // A workspace whose folder panels open on `window` (none: every panel reads as cancelled).
    static std::shared_ptr<MacWorkspaceModel> makeWorkspace(QWidget* window = nullptr);

    bool isBlank() const { return blank_; }
    MacWorkspaceModel* workspace();
    std::shared_ptr<MacWorkspaceModel> sharedWorkspace();

    // 1100 × 700 when a screen's available area holds it; none on smaller screens,
    // where the frame's own minimum applies, so the window always fits.
    static QSize minimumContentSize(const QSize& available);

    QString pageTitle() const;
    QString pageSubtitle() const;

    // The frame whose tabs hold the page (null while it is in none).
    MainWindowFrame* frame() const;
    PageChrome& chrome() { return *chrome_; }
    MacRootView* rootView() const { return root_; }
    MainWindowSheets& sheets();

    // The manager that opened the page: its handlers open tabs and preferences there.
    void setSceneManager(SceneManager* manager);

    // True between a close request and its end; a second request meanwhile is ignored.
    bool isClosing() const { return closing_; }
    void setClosing(bool closing) { closing_ = closing; }

    // The page a widget belongs to (the widget itself or an ancestor), else null.
    static MacAppScene* of(QWidget* widget);

Q_SIGNALS:
    void titleChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onAppear();
    void observeWorkspace();

    const bool blank_;
    std::shared_ptr<MacWorkspaceModel> workspace_;
    PageChrome* chrome_ = nullptr;
    MacRootView* root_ = nullptr;
    MainWindowSheets* sheets_ = nullptr;
    QPointer<SceneManager> manager_;
    bool hadPhoto_ = false;
    bool appeared_ = false;
    bool closing_ = false;
};

}  // namespace quill
