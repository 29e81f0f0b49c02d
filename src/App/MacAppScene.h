#pragma once
#include "Library/MacWorkspaceModel.h"

#include <QString>
#include <QWidget>

#include <memory>

// One main window: a page in a MainWindowFrame's tabs. It owns the window's
// workspace (made on first use and kept as long as the page) and shows the
// library's root view for it.
//
// `blank` is true for a page opened as a new tab: its workspace then starts
// without the last library selection. When first shown the page registers its
// workspace (without a window yet; the chrome adds it), makes it the active one
// and raises the menu generation; when destroyed it removes its registry entry
// (the active workspace is left to run out by itself).
//
// Title: the selected photo's file name, else the selected folder's name, else
// the brand text; subtitle: the folder's name while a photo is selected, else
// empty. The page keeps the photo information panel in step with its editor
// (PhotoInfoEditorLink) from the moment its workspace is made. Main thread.
namespace quill {

class MainWindowFrame;
class PageChrome;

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

    QString pageTitle() const;
    QString pageSubtitle() const;

    // The frame whose tabs hold the page (null while it is in none).
    MainWindowFrame* frame() const;
    PageChrome& chrome() { return *chrome_; }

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

    const bool blank_;
    std::shared_ptr<MacWorkspaceModel> workspace_;
    PageChrome* chrome_ = nullptr;
    bool appeared_ = false;
    bool closing_ = false;
};

}  // namespace quill
