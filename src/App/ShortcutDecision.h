#pragma once
#include <Qt>

// What the keyboard shortcut monitor does with one key press, decided from what
// it read at that moment alone: no state, no side effects. The monitor
// (ShortcutMonitor) gathers a ShortcutKey, asks decideShortcut() and runs the
// action; `pass` leaves the key to the focus widget and the menus unchanged.
//
// Modifiers: only Ctrl (the command key), Shift, Alt and Meta count; the keypad
// flag that arrows and keypad keys carry and every other flag are ignored. Keys
// are compared as Qt key codes, never as text (Ctrl+letter gives control
// characters as text on X11). Letters match with or without Shift as Qt reports
// them upper case.
//
// Tried top to bottom within the modifier set; the first row that matches decides:
//
//   Ctrl+Shift  Z                 redo (textRedo while editing text)
//   Ctrl        T                 newTab, always (also with no handler installed)
//               W                 closeTab in a main window, else pass
//               = +  / - _        zoomIn / zoomOut, always (also without a workspace)
//               0  / 9            zoomToActualSize / zoomToFit, always
//               A                 selectAllImages (textSelectAll while editing text)
//               Z                 undo (textUndo while editing text)
//               X C V             textCut, textCopy, textPaste while editing text
//               L  / R            rotateLeft / rotateRight when image commands can run
//   none        arrows            arrowKey below
//               Return, Enter     returnKey below
//               Tab               tabKey below
//   anything else goes to the tail: the magnifier toggles on Shift with Comma or
//   Less, or on Less alone, when image commands can run; then Escape alone gives
//   escapeKey below; everything else passes.
//
// Image commands can run when the active workspace exists, its editor holds a
// photo, none of its sheets is shown and the window is not editing text.
//
// The main window's keys need a main window with a workspace (its own, else the
// active one), not editing text (Tab excepted), and act on that workspace:
//   arrowKey   listed photos, no sheet: in the gallery move the highlight
//              (moveLeft/Right/Up/Down); otherwise Left/Right give previousPhoto/
//              nextPhoto and Up/Down pass.
//   returnKey  gallery, no sheet, a selection anchor: openAnchor.
//   tabKey     library roots, no sheet: while editing text, in the gallery
//              endEditingAndShowSingleImage, elsewhere pass (Tab moves between
//              fields); otherwise showSingleImage in the gallery, else showGallery.
//   escapeKey  focus preview: exitFocusPreview.
namespace quill {

enum class ShortcutWindow { none, main, other };

// What the monitor reads of one workspace; `exists` false means there is none.
struct ShortcutWorkspaceState {
    bool exists = false;
    bool hasPhoto = false;            // its editor holds a photo
    bool sheetShown = false;          // a profile, LUT, batch, file-name, export-size or trash sheet
    bool hasImages = false;           // the folder lists photos
    bool hasLibraryRoots = false;
    bool galleryMode = false;
    bool focusPreview = false;
    bool hasSelectionAnchor = false;  // selectionAnchorItem() is set
};

struct ShortcutKey {
    Qt::KeyboardModifiers modifiers;
    int key = 0;  // a Qt::Key
    ShortcutWindow window = ShortcutWindow::none;
    bool editingText = false;  // the window's focus is a text field
    ShortcutWorkspaceState active;          // the active workspace
    ShortcutWorkspaceState windowWorkspace;  // the main window's own, else the active one
};

enum class ShortcutAction {
    pass,
    newTab, closeTab,
    undo, redo, selectAllImages,
    textUndo, textRedo, textSelectAll, textCut, textCopy, textPaste,
    zoomIn, zoomOut, zoomToActualSize, zoomToFit,
    rotateLeft, rotateRight, toggleMagnifier,
    moveLeft, moveRight, moveUp, moveDown,
    previousPhoto, nextPhoto, openAnchor,
    showSingleImage, endEditingAndShowSingleImage, showGallery,
    exitFocusPreview,
};

// The modifiers that count: Shift, Ctrl, Alt and Meta.
Qt::KeyboardModifiers shortcutModifiers(Qt::KeyboardModifiers modifiers);
bool canUseImageCommands(const ShortcutKey& key);
ShortcutAction decideShortcut(const ShortcutKey& key);

}  // namespace quill
