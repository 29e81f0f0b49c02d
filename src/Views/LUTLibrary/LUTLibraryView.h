#pragma once
#include "LUTLibrary/LUTLibraryController.h"

#include <QDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>

#include <functional>

class QLabel;
class QPushButton;
class QStackedWidget;

// The LUT library window: a window-modal sheet over a main window, drawn from a
// LUTLibraryController (which holds every decision) over the shared LUTStore.
//
// Layout: a bar with "common.done" (leading, closes) and "lut.importFiles"
// (trailing, opens the import panel) around the title "lut.title"; the section
// header "lut.title"; when the library is empty the hint "lut.emptyHint"
// (caption, secondary, 8 points above and below; in a build without the film-LUT
// pack followed by "lut.gmic.unavailable"), else the list; under it the
// status line (caption, secondary) while there is one. At least 480 × 440,
// first shown at 560 × 560.
//
// Rows (LUTLibraryRow): the display name (primary) over the original file name
// (caption, secondary, one line) when they differ, both plain text with control
// characters replaced and elided in the middle; then 28 × 28 icon buttons
// "chevron.up" ("lut.moveUp"), "chevron.down" ("lut.moveDown") and "trash"
// ("common.delete"), tinted secondary, disabled at the ends as the controller
// says. A row's context menu holds "common.delete". The list selects several
// rows; Delete or Backspace deletes the selected rows; dragging selected rows
// moves them through LUTStore::move with the offsets and destination as dropped.
// No deletion asks.
//
// The import panel lists ".cube" files (several at once, files only) with the
// title "lut.importPanelHint"; the chosen files go to the controller.
//
// The offer is an alert "lut.gmic.offerTitle" / "lut.gmic.offerMessage" with
// "lut.gmic.load", "lut.gmic.viewWebsite" (only when the build names an https
// page) and "lut.gmic.noThanks" (also Escape). The failure alert has the same
// title, the message, and "common.done". The flow sheet is a GMICFlowSheetView
// shown exactly while the controller has a flow.
//
// When an alert or the flow sheet closes, the window becomes active again.
//
// Every time the window is shown it asks for the offer (after the show has been
// handled). Closing the window closes the controller: timers stop, tasks are
// cancelled, the pack's work folder goes. Object names for tests: "done",
// "importFiles", "emptyHint", "list", "status", "offer", "error", "flowSheet";
// per row "name", "fileName", "moveUp", "moveDown", "delete". Main thread.
namespace quill {

class GMICFlowSheetView;
class LUTLibraryView;

// The list: rows as item widgets; drops become LUTStore moves.
class LUTLibraryList final : public QListWidget {
    Q_OBJECT
public:
    explicit LUTLibraryList(LUTLibraryView* owner);
    // The selected rows' offsets, ascending.
    std::vector<int> selectedOffsets() const;
    // Where a drop lands as a LUTStore::move destination: before the row under the
    // pointer, after it when the pointer is in its lower part, the end when over
    // no row (`targetRow` -1 or out of range).
    static int dropOffset(int targetRow, bool belowRow, int count);

protected:
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    LUTLibraryView* owner_;
};

class LUTLibraryView final : public QDialog {
    Q_OBJECT
public:
    // Returns the chosen paths (empty: cancelled). Default: a file dialog.
    using FileChooser = std::function<QStringList(QWidget* parent)>;

    static constexpr QSize kMinimumSize{480, 440};
    static constexpr QSize kIdealSize{560, 560};

    explicit LUTLibraryView(LUTStore& store, LUTLibraryController::Hooks hooks = {}, FileChooser chooser = {},
                            QWidget* parent = nullptr);
    ~LUTLibraryView() override;

    LUTLibraryController& controller() { return controller_; }
    LUTLibraryList* list() const { return list_; }
    GMICFlowSheetView* flowSheet() const;
    QMessageBox* offerAlert() const { return offer_; }
    QMessageBox* errorAlert() const { return error_; }

    void openImportPanel();
    // Moves the rows at `offsets` before the row at `toOffset` (the count: the end).
    void moveRows(const std::vector<int>& offsets, int toOffset);
    void deleteRows(const std::vector<int>& offsets);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void done(int result) override;

private:
    void rebuildRows();
    void refresh();
    void syncOffer();
    void syncError();
    void syncSheet();
    void applyColours();
    // After an alert or the flow sheet over the window has gone: the window takes
    // the keyboard focus back, so that Escape and the list's keys reach it (without
    // a window manager nothing hands it back).
    void takeBackFocus();

    LUTLibraryController controller_;
    FileChooser chooser_;
    QStackedWidget* content_ = nullptr;
    QLabel* header_ = nullptr;
    QLabel* emptyHint_ = nullptr;
    LUTLibraryList* list_ = nullptr;
    QLabel* status_ = nullptr;
    QPointer<QMessageBox> offer_;
    QPointer<QMessageBox> error_;
    QPointer<GMICFlowSheetView> sheet_;
};

}  // namespace quill
