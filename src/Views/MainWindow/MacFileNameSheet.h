#pragma once
#include <QDialog>

#include <memory>

class QLineEdit;
class QPushButton;

// The sheet that asks for a photo's new name, to rename it or to duplicate it
// under another name. It edits the workspace's fileNameDraft in place and keeps
// no state of its own: the workspace holds the mode, the target and the draft.
//
// Layout: 360 points wide, padding 20, spacing 16: the title in the headline
// font ("mac.duplicateTitle" in duplicate mode, else "mac.renameTitle"), a
// one-line field bound to fileNameDraft (the title as its placeholder, focused
// when shown), then Cancel and OK at the trailing edge.
//
// Cancel and Escape close the sheet (the owner resets the workspace when the
// dialog has finished). OK and Return run commitFileNameSheet() and leave the
// sheet open: the operation closes it when done. OK is enabled only while the
// draft is valid, so Return with an invalid draft does nothing. Main thread.
namespace quill {

class MacWorkspaceModel;

class MacFileNameSheet final : public QDialog {
    Q_OBJECT
public:
    MacFileNameSheet(std::shared_ptr<MacWorkspaceModel> workspace, QWidget* parent);

    QLineEdit* nameField() const { return field_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }
    QString title() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    std::weak_ptr<MacWorkspaceModel> workspace_;
    QLineEdit* field_;
    QPushButton* cancel_;
    QPushButton* ok_;
};

}  // namespace quill
