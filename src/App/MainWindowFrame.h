#pragma once
#include <QList>
#include <QMainWindow>
#include <QTabWidget>

// A top-level window holding main windows (MacAppScene pages) as closable tabs.
// The tab bar hides while the frame holds fewer than two pages.
//
// Closing. A page closes only through saveAndCloseMainWindow(), which writes its
// photo's sidecar first: the tab's close button, Close (Ctrl+W) and the title
// bar's close all go there. A title-bar close closes the pages in turn and the
// frame goes once it is empty; a page whose sidecar cannot be written stays open,
// and so does the frame. New Tab (Ctrl+T) asks for a blank main window.
//
// Signals report what the page chrome follows: activation, moves, resizes, the
// current page, and `closing` just before an accepted close. The frame deletes
// itself once closed. Main thread.
namespace quill {

class MacAppScene;

class MainWindowFrame final : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindowFrame(QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }
    QList<MacAppScene*> pages() const;
    MacAppScene* currentPage() const;

    // Appends the page as the current tab and lets its chrome apply itself.
    void addPage(MacAppScene* page);
    // Takes the page out of the tabs without deleting it.
    void removePage(MacAppScene* page);

    // Whether a page's chrome has restored this frame's saved geometry.
    bool isFrameRestored() const { return frameRestored_; }
    void setFrameRestored() { frameRestored_ = true; }

    // Closes the frame (with the pages it still holds) without closing them first;
    // for the last page's own close and for frames emptied by a merge.
    void closeApproved();

    // The frame a widget (a page or anything in it) lies in: its nearest frame
    // ancestor, else null.
    static MainWindowFrame* of(const QWidget* widget);

Q_SIGNALS:
    void activated();
    void moved();
    void resized();
    void closing();
    void currentPageChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QTabWidget* tabs_;
    bool frameRestored_ = false;
    bool closeApproved_ = false;
};

}  // namespace quill
