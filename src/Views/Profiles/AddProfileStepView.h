#pragma once
#include "Model/ProfileStepKind.h"
#include "Model/ProfileStepPayload.h"

#include <QDialog>

#include <functional>
#include <set>
#include <vector>

class QAbstractButton;
class QPushButton;

// The sheet in which the user picks a new step for the profile being edited: a
// window-modal dialog (at least 340 × 400, ideally 380 × 460) with a header
// (Cancel, the centred title "profileStep.addStep" balanced by a 60 × 1 spacer;
// padded 16 / 12), a divider, and one section per group of
// ProfileStepCatalog::groups() with one flat row per kind: its title, and for a
// kind the profile already has the "checkmark" symbol, the title muted and the row
// disabled. Dust-and-scratch and deblur belong to no group and are never listed.
//
// Choosing a row emits `added` with the kind's default payload, built from the LUT
// library and the preferred installed face model at that moment; the sheet does
// not close itself (its owner adds the step and closes it). Cancel rejects the
// dialog. The sheet is rebuilt each time it opens. Main thread only.
namespace quill {

class LUTStore;

struct AddProfileStepSources {
    LUTStore* lutStore = nullptr;                            // none: LUTStore::shared()
    std::function<FaceRestoreModelID()> preferredFaceModel;  // none: the preferred installed model
};

class AddProfileStepView : public QDialog {
    Q_OBJECT
public:
    using Sources = AddProfileStepSources;

    AddProfileStepView(std::set<ProfileStepKind> existingKinds, Sources sources = {}, QWidget* parent = nullptr);

    // The row of `kind`, or null when the sheet does not list it.
    QAbstractButton* row(ProfileStepKind kind) const;
    QPushButton* cancelButton() const { return cancel_; }
    QSize sizeHint() const override { return {380, 460}; }

signals:
    void added(const ProfileStepPayload& payload);

private:
    void choose(ProfileStepKind kind);

    Sources sources_;
    QPushButton* cancel_ = nullptr;
    std::vector<std::pair<ProfileStepKind, QAbstractButton*>> rows_;
};

}  // namespace quill
