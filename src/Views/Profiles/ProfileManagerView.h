#pragma once
#include "Model/EditProfile.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QListWidget;
class QPushButton;
class QToolButton;

// The sheet listing every batch profile of the store, where profiles are created,
// opened for editing and deleted.
//
// A window-modal dialog (at least 480 × 440, ideally 560 × 560): Done (closes),
// the title "profile.title", "+" (new profile; tooltip and accessible name
// "profile.newProfile"); the list, the hint "profile.emptyHint" while the store is
// empty, and the footer "profile.footer".
//
// A row: the label-colour dot, the name and the summary (at most two lines), the
// "checkmark.circle.fill" mark for the active profile, and a trash button. A plain
// click on a row edits it (with a modifier it only selects); the trash button, the
// row's context menu and the Delete key (every selected row: their ids first, then
// one delete each) delete at once, without asking. The list follows the store,
// keeping the selection of the profiles still there.
//
// Summary: "profile.summaryCopiesOnly" or "profile.summaryOverwrite", the first
// four step summaries, "+N" for the others, and for copies the naming title, joined
// by " · ".
//
// Editing works on a draft: "+" makes newProfile(), a row a copy; the editor opens
// over the manager; its Save stores the draft with upsert, its Cancel drops it;
// either way the editor closes and the draft is gone. A change the store could
// not write to the settings (ProfileStore::saveFailed) shows "profile.saveFailed"
// above the footer until a later change is written. Main thread only.
namespace quill {

class ProfileEditorView;
class ProfileStore;

class ProfileManagerView : public QDialog {
    Q_OBJECT
public:
    explicit ProfileManagerView(ProfileStore& store, QWidget* parent = nullptr);

    static EditProfile newProfile();
    static QString summary(const EditProfile& profile);

    void createProfile();
    void editProfile(const QUuid& id);
    // Deletes the profiles of the selected rows.
    void deleteSelected();

    ProfileEditorView* editor() const { return editor_; }
    QListWidget* list() const { return list_; }
    QLabel* emptyHint() const { return emptyHint_; }
    QLabel* footer() const { return footer_; }
    QLabel* saveError() const { return saveError_; }
    QToolButton* newButton() const { return new_; }
    QPushButton* doneButton() const { return done_; }

    QSize sizeHint() const override { return {560, 560}; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildRows();
    void openEditor(EditProfile draft, bool isNew);
    void closeEditor();
    QWidget* rowWidget(const EditProfile& profile, bool active);

    ProfileStore& store_;
    QListWidget* list_ = nullptr;
    QLabel* emptyHint_ = nullptr;
    QLabel* footer_ = nullptr;
    QLabel* saveError_ = nullptr;
    QToolButton* new_ = nullptr;
    QPushButton* done_ = nullptr;
    QPointer<ProfileEditorView> editor_;
};

}  // namespace quill
