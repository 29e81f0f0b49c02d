/*
 * Checks decideShortcut as a plain function: a ShortcutKey holding modifiers, key, kind of window
 * and workspace state goes in, and a ShortcutAction comes out, with no window or event involved.
 * mainWindowKey builds one baseline key press, an Adjust then changes only the state a row is
 * about, and expectTable compares the decision with the row's answer. A::pass is the answer for a
 * key that must be left to whoever would get it otherwise, so rows expecting it matter as much as
 * those expecting an action.
 */
#include "App/ShortcutDecision.h"

#include <gtest/gtest.h>

#include <functional>

using namespace quill;

using A = ShortcutAction;
using W = ShortcutWindow;

namespace {

constexpr Qt::KeyboardModifiers none = Qt::NoModifier;
constexpr Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers shift = Qt::ShiftModifier;

// A main window showing one photo of a listed folder, its workspace the active one.
ShortcutKey mainWindowKey(Qt::KeyboardModifiers modifiers, int key) {
    // Flags not named here keep their defaults, and rows such as "left, single photo" count on
    // galleryMode being off by default.
    ShortcutWorkspaceState ws;
    ws.exists = ws.hasPhoto = ws.hasImages = ws.hasLibraryRoots = ws.hasSelectionAnchor = true;
    ShortcutKey in;
    in.modifiers = modifiers;
    in.key = key;
    in.window = W::main;
    // The active workspace and the window's own one start equal but are separate copies. An Adjust
    // that changes just one of them shows which of the two a decision reads.
    in.active = ws;
    in.windowWorkspace = ws;
    return in;
}

using Adjust = std::function<void(ShortcutKey&)>;
// Rows without a change still need something callable, since calling an empty std::function
// throws.
const Adjust asIs = [](ShortcutKey&) {};
const Adjust editing = [](ShortcutKey& in) { in.editingText = true; };
const Adjust gallery = [](ShortcutKey& in) { in.windowWorkspace.galleryMode = true; };
const Adjust galleryEditing = [](ShortcutKey& in) { in.windowWorkspace.galleryMode = in.editingText = true; };
// Sets the flag in both copies, so a row using it cannot tell which one stopped the key;
// gallerySheet can, as it leaves the active copy without a sheet.
const Adjust sheet = [](ShortcutKey& in) { in.active.sheetShown = in.windowWorkspace.sheetShown = true; };
const Adjust gallerySheet = [](ShortcutKey& in) { in.windowWorkspace.galleryMode = in.windowWorkspace.sheetShown = true; };
// Only the active copy loses its photo. The rotation and magnifier rows that then expect pass show
// that those keys follow the active workspace, not the window's.
const Adjust noPhoto = [](ShortcutKey& in) { in.active.hasPhoto = false; };
// Both workspace states stay as they were, so when a row expects pass here, the kind of window
// alone must have decided it.
const Adjust otherWindow = [](ShortcutKey& in) { in.window = W::other; };
const Adjust otherWindowEditing = [](ShortcutKey& in) { in.window = W::other; in.editingText = true; };
const Adjust noWindowNoWorkspace = [](ShortcutKey& in) {
    in.window = W::none;
    in.active = in.windowWorkspace = {};
};
const Adjust noImages = [](ShortcutKey& in) { in.windowWorkspace.hasImages = false; };
const Adjust noRoots = [](ShortcutKey& in) { in.windowWorkspace.hasLibraryRoots = false; };
// Gallery mode has to be on as well: in single photo mode Return is passed on anyway, and the row
// would hold without the anchor being looked at.
const Adjust noAnchorGallery = [](ShortcutKey& in) {
    in.windowWorkspace.galleryMode = true;
    in.windowWorkspace.hasSelectionAnchor = false;
};
const Adjust focusPreview = [](ShortcutKey& in) { in.windowWorkspace.focusPreview = true; };
const Adjust focusPreviewEditing = [](ShortcutKey& in) { in.windowWorkspace.focusPreview = in.editingText = true; };
// The preview flag stays set in another window, so only the window can be the reason that Escape
// is passed on.
const Adjust focusPreviewOtherWindow = [](ShortcutKey& in) {
    in.windowWorkspace.focusPreview = true;
    in.window = W::other;
};

// One row: the key press, the change to the baseline and the expected decision. The name is
// printed when the row fails.
struct Case {
    const char* name;
    Qt::KeyboardModifiers modifiers;
    int key;
    Adjust adjust;
    ShortcutAction expected;
};

// Each row starts from a fresh baseline, so one row's change cannot leak into the next. EXPECT_EQ
// lets the remaining rows run after a failure, and as they all fail on the same source line, the
// name is what tells them apart.
void expectTable(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        ShortcutKey in = mainWindowKey(c.modifiers, c.key);
        c.adjust(in);
        EXPECT_EQ(decideShortcut(in), c.expected) << c.name;
    }
}

}  // namespace

// New tab and zoom are decided even with no window and no workspace, whereas rotation needs an
// active workspace with a photo, no sheet and no text being edited. Ctrl+R in another window still
// gives rotateRight, because the active copy keeps its photo there; with noPhoto the same key
// gives pass.
TEST(ShortcutDecision, CommandKeys) {
    expectTable({
        {"redo", ctrl | shift, Qt::Key_Z, asIs, A::redo},
        {"redo in a field", ctrl | shift, Qt::Key_Z, editing, A::textRedo},
        {"other ctrl+shift key", ctrl | shift, Qt::Key_L, asIs, A::pass},
        {"new tab", ctrl, Qt::Key_T, asIs, A::newTab},
        {"new tab in preferences, no workspace", ctrl, Qt::Key_T, noWindowNoWorkspace, A::newTab},
        {"close in a main window", ctrl, Qt::Key_W, asIs, A::closeTab},
        {"close elsewhere", ctrl, Qt::Key_W, otherWindow, A::pass},
        {"zoom in", ctrl, Qt::Key_Equal, asIs, A::zoomIn},
        {"zoom in with +", ctrl, Qt::Key_Plus, asIs, A::zoomIn},
        {"zoom in, nothing open", ctrl, Qt::Key_Equal, noWindowNoWorkspace, A::zoomIn},
        {"zoom out", ctrl, Qt::Key_Minus, asIs, A::zoomOut},
        {"zoom out with _", ctrl, Qt::Key_Underscore, asIs, A::zoomOut},
        {"actual size", ctrl, Qt::Key_0, asIs, A::zoomToActualSize},
        {"fit", ctrl, Qt::Key_9, asIs, A::zoomToFit},
        {"select all photos", ctrl, Qt::Key_A, asIs, A::selectAllImages},
        {"select all text", ctrl, Qt::Key_A, otherWindowEditing, A::textSelectAll},
        {"undo", ctrl, Qt::Key_Z, asIs, A::undo},
        {"undo in a preferences field", ctrl, Qt::Key_Z, otherWindowEditing, A::textUndo},
        {"cut in a field", ctrl, Qt::Key_X, editing, A::textCut},
        {"copy in a field", ctrl, Qt::Key_C, editing, A::textCopy},
        {"paste in a field", ctrl, Qt::Key_V, editing, A::textPaste},
        {"cut on the grid", ctrl, Qt::Key_X, asIs, A::pass},
        {"paste on the grid", ctrl, Qt::Key_V, asIs, A::pass},
        {"rotate left", ctrl, Qt::Key_L, asIs, A::rotateLeft},
        {"rotate right", ctrl, Qt::Key_R, asIs, A::rotateRight},
        {"rotate from the preferences", ctrl, Qt::Key_R, otherWindow, A::rotateRight},
        {"rotate under a sheet", ctrl, Qt::Key_L, sheet, A::pass},
        {"rotate without a photo", ctrl, Qt::Key_R, noPhoto, A::pass},
        {"rotate while typing", ctrl, Qt::Key_R, editing, A::pass},
        {"rotate, nothing open", ctrl, Qt::Key_R, noWindowNoWorkspace, A::pass},
        {"unknown command key", ctrl, Qt::Key_K, asIs, A::pass},
    });
}

// These keys need a main window and read the window's own workspace: the rows for an empty folder,
// missing roots, a missing anchor and a sheet change only that copy. Tab has two answers while
// typing: in the gallery it ends the editing and shows the single image, elsewhere it is passed on
// so that it can move between fields.
TEST(ShortcutDecision, MainWindowKeys) {
    expectTable({
        {"left, single photo", none, Qt::Key_Left, asIs, A::previousPhoto},
        {"right, single photo", none, Qt::Key_Right, asIs, A::nextPhoto},
        {"up, single photo", none, Qt::Key_Up, asIs, A::pass},
        {"down, single photo", none, Qt::Key_Down, asIs, A::pass},
        {"left, gallery", none, Qt::Key_Left, gallery, A::moveLeft},
        {"right, gallery", none, Qt::Key_Right, gallery, A::moveRight},
        {"up, gallery", none, Qt::Key_Up, gallery, A::moveUp},
        {"down, gallery", none, Qt::Key_Down, gallery, A::moveDown},
        {"arrow while typing", none, Qt::Key_Left, galleryEditing, A::pass},
        {"arrow under a sheet", none, Qt::Key_Down, gallerySheet, A::pass},
        {"arrow, empty folder", none, Qt::Key_Right, noImages, A::pass},
        {"arrow elsewhere", none, Qt::Key_Left, otherWindow, A::pass},
        {"arrow, no window", none, Qt::Key_Left, noWindowNoWorkspace, A::pass},
        {"return, gallery", none, Qt::Key_Return, gallery, A::openAnchor},
        {"keypad enter, gallery", none, Qt::Key_Enter, gallery, A::openAnchor},
        {"return, single photo", none, Qt::Key_Return, asIs, A::pass},
        {"return, no anchor", none, Qt::Key_Return, noAnchorGallery, A::pass},
        {"return under a sheet", none, Qt::Key_Return, gallerySheet, A::pass},
        {"return while typing", none, Qt::Key_Return, galleryEditing, A::pass},
        {"tab, gallery", none, Qt::Key_Tab, gallery, A::showSingleImage},
        {"tab, single photo", none, Qt::Key_Tab, asIs, A::showGallery},
        {"tab in the gallery's field", none, Qt::Key_Tab, galleryEditing, A::endEditingAndShowSingleImage},
        {"tab in a field outside the gallery", none, Qt::Key_Tab, editing, A::pass},
        {"tab without library folders", none, Qt::Key_Tab, noRoots, A::pass},
        {"tab under a sheet", none, Qt::Key_Tab, gallerySheet, A::pass},
        {"tab elsewhere", none, Qt::Key_Tab, otherWindow, A::pass},
        {"escape in focus preview", none, Qt::Key_Escape, focusPreview, A::exitFocusPreview},
        {"escape otherwise", none, Qt::Key_Escape, asIs, A::pass},
        {"escape while typing", none, Qt::Key_Escape, focusPreviewEditing, A::pass},
        {"escape in another window", none, Qt::Key_Escape, focusPreviewOtherWindow, A::pass},
        {"shift+escape", shift, Qt::Key_Escape, focusPreview, A::pass},
    });
}

// Comma needs Shift, while Less works with or without it. The other window row still toggles,
// since the active workspace is the one asked.
TEST(ShortcutDecision, MagnifierKeys) {
    expectTable({
        // Shift+comma arrives as Less with Shift on common layouts.
        {"shift+comma", shift, Qt::Key_Comma, asIs, A::toggleMagnifier},
        {"shift+comma as <", shift, Qt::Key_Less, asIs, A::toggleMagnifier},
        {"< key", none, Qt::Key_Less, asIs, A::toggleMagnifier},
        {"< from the preferences", none, Qt::Key_Less, otherWindow, A::toggleMagnifier},
        {"comma alone", none, Qt::Key_Comma, asIs, A::pass},
        {"ctrl+<", ctrl, Qt::Key_Less, asIs, A::pass},
        {"no photo", shift, Qt::Key_Comma, noPhoto, A::pass},
        {"sheet", none, Qt::Key_Less, sheet, A::pass},
        {"typing <", none, Qt::Key_Less, editing, A::pass},
    });
}

// Modifier bits beyond the four must not change a decision: Ctrl with the keypad bit and Plus
// gives zoomIn, just as Ctrl and Plus does. Alt and Meta do count, so adding Alt to Ctrl+Z turns
// undo into pass. Qt reports Shift+Tab as Key_Backtab, hence that key in its row.
TEST(ShortcutDecision, OnlyShiftCtrlAltAndMetaCount) {
    const Qt::KeyboardModifiers keypad = Qt::KeypadModifier;
    const Qt::KeyboardModifiers group = Qt::GroupSwitchModifier;
    expectTable({
        {"keypad arrow", none | keypad, Qt::Key_Left, asIs, A::previousPhoto},
        {"keypad +", ctrl | keypad, Qt::Key_Plus, asIs, A::zoomIn},
        {"keypad enter", keypad, Qt::Key_Enter, gallery, A::openAnchor},
        {"group switch", ctrl | group, Qt::Key_Z, asIs, A::undo},
        {"alt+left", Qt::AltModifier, Qt::Key_Left, asIs, A::pass},
        {"meta+z", Qt::MetaModifier, Qt::Key_Z, asIs, A::pass},
        {"ctrl+alt+z", ctrl | Qt::AltModifier, Qt::Key_Z, asIs, A::pass},
        {"shift+tab", shift, Qt::Key_Backtab, asIs, A::pass},
        {"shift+left", shift, Qt::Key_Left, gallery, A::pass},
    });
    // The mask checked by itself: three bits go in and only Ctrl is left.
    EXPECT_EQ(shortcutModifiers(ctrl | keypad | group), ctrl);
}
