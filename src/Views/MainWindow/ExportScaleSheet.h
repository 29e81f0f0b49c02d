#pragma once
#include "Model/ExportScaleDraft.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The sheet a scaled export asks its size in: a fit-into box or a typed width
// and height, with or without the source's proportions. It edits the
// workspace's exportScaleDraft in place and keeps no copy: each edit replaces
// the draft once (one notification), and the controls follow the draft.
//
// Column 380 wide, inset 20, items 14 apart:
//   "exportScale.title" (headline)
//   a grid (12 between columns, 10 between rows):
//     "exportScale.fitInto"  | a menu of the presets (presetLabel)
//     "exportScale.width"    | a whole-number field (96 wide, current locale, no
//                              digit grouping) and "px"
//     "exportScale.height"   | the same for the height
//   "exportScale.keepProportions" check box
//   the result: "exportScale.resultingSize" and exportScaleResult(width, height,
//     percent) with fewer than two photos selected, else
//     exportScaleAppliedToCount(n)
//   "common.cancel" (Escape): cancelExportScaleSheet; "common.ok" (Return,
//     default): the fields committed, then confirmExportScaleSheet.
// Each keystroke that reads as a whole number edits the draft at once (the other
// side and the result follow; the typed field keeps its text); a field's text is
// committed again when editing finishes (Return, focus leaving) and
// before OK; text that is not a whole number changes nothing (the field shows
// the draft again); numbers are read without overflow and clamped to 1 … 16000
// (ExportScaleDraft::parseTypedSide). Nothing is committed once the sheet was
// answered (a field losing the focus as the sheet closes or is destroyed). The
// width field has the focus when shown.
// Main thread.
namespace quill {

class MacWorkspaceModel;

class ExportScaleSheet final : public QDialog {
    Q_OBJECT
public:
    ExportScaleSheet(std::shared_ptr<MacWorkspaceModel> workspace, QWidget* parent = nullptr);
    ~ExportScaleSheet() override;

    // "n × n" (the multiplication sign between single spaces), or "exportScale.custom".
    static QString presetLabel(const ExportFitPreset& preset);

    QComboBox* presetPicker() const { return presets_; }
    QLineEdit* widthField() const { return width_; }
    QLineEdit* heightField() const { return height_; }
    QCheckBox* keepProportionsBox() const { return keep_; }
    QLabel* resultLabel() const { return result_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* okButton() const { return ok_; }

public Q_SLOTS:
    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void edit(ExportScaleDraft next);
    void commitWidth();
    void commitHeight();
    // The side typed in `field`: nothing when it still shows the draft's `side`, the
    // draft `typing` it when it reads as a side, else the fields drawn again.
    void commitSide(QLineEdit* field, int ExportScaleDraft::*side,
                    ExportScaleDraft (ExportScaleDraft::*typing)(qint64) const);

    std::weak_ptr<MacWorkspaceModel> workspace_;
    QComboBox* presets_;
    QLineEdit* width_;
    QLineEdit* height_;
    QCheckBox* keep_;
    QLabel* resultCaption_;
    QLabel* result_;
    QPushButton* cancel_;
    QPushButton* ok_;
    // Set once OK or Cancel decided: a field losing the focus as the sheet
    // closes commits nothing more.
    bool closing_ = false;
    // The field being typed in: each keystroke that reads as a side edits the draft
    // at once (the other side and the resulting size follow), but this field keeps
    // the text as typed until editing finishes.
    QLineEdit* typing_ = nullptr;
    void typed(QLineEdit* field);
};

}  // namespace quill
