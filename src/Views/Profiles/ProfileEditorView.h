#pragma once
#include "Model/EditProfile.h"

#include <QDialog>
#include <QPointer>

#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// The form in which one batch profile is created or changed, on its own copy of
// the profile: nothing reaches the store until the owner stores what `saved`
// hands back.
//
// A window-modal dialog (440–560 × 420–760, ideally 500 × 580): a header (Cancel,
// also Escape; the title "profile.newTitle" or "profile.editTitle"; Save, the
// default button for Return, enabled only while the profile is valid), a divider,
// and a scrolling form of sections: general (name, colour label), one per step
// (the kind's title, a remove button, the step's ProfileStepEditorRow), adding a
// step (header "profile.sectionSteps" only while there are none; the add button;
// the phase hint) and the files section.
//
// Step sections are rebuilt only when the list of step ids changes, so each row
// keeps what it remembers (the scale editor's dimensions). Removing a step acts at
// once. Adding opens AddProfileStepView; a kind not yet present becomes a new step
// (new id) and the steps are put in phase order; a present kind adds nothing; the
// sheet closes either way.
//
// Valid: the name trimmed of white space and line breaks is not empty, and copies
// into a fixed folder have a folder bookmark. Save puts the steps in phase order,
// turns keepName into dateSerial for copies beside the original, and emits `saved`
// with the name as typed. Cancel, Escape or closing the window emits `cancelled`.
// The editor never closes itself: its owner closes it on either signal.
// Main thread only.
namespace quill {

class AddProfileStepView;
class ProfileFilesSection;
class ProfileStepEditorRow;

class ProfileEditorView : public QDialog {
    Q_OBJECT
public:
    ProfileEditorView(EditProfile profile, bool isNew, QWidget* parent = nullptr);

    const EditProfile& profile() const { return profile_; }
    static bool isValid(const EditProfile& profile);
    // The profile as Save hands it back.
    static EditProfile finished(EditProfile profile);

    void save();
    // Adds a step of the payload's kind unless one is present (the sheet's `added`).
    void addStep(const ProfileStepPayload& payload);
    void removeStep(const QUuid& id);
    void openAddStep();

    QLineEdit* nameField() const { return name_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* stepsHeader() const { return stepsHeader_; }
    AddProfileStepView* addStepSheet() const;
    // The step sections in order: their titles and rows.
    std::vector<QString> stepSectionTitles() const;
    std::vector<ProfileStepEditorRow*> stepRows() const;

    QSize sizeHint() const override { return {500, 580}; }

signals:
    void saved(const EditProfile& profile);
    void cancelled();

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void rebuildStepSections();
    void refreshValidity();

    EditProfile profile_;
    std::vector<QUuid> shownStepIDs_;
    QLineEdit* name_ = nullptr;
    QComboBox* color_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* addStep_ = nullptr;
    QLabel* stepsHeader_ = nullptr;
    QVBoxLayout* stepsColumn_ = nullptr;
    std::vector<QWidget*> stepSections_;
    ProfileFilesSection* files_ = nullptr;
    QPointer<AddProfileStepView> sheet_;
};

}  // namespace quill
