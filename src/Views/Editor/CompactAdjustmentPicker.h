#pragma once
#include "Model/AdjustmentControl.h"

#include <QAbstractButton>
#include <QWidget>

#include <memory>
#include <vector>

class QScrollArea;

// A narrow stand-in for AdjustmentPanel: a strip of small chips, one per control,
// and a single LabeledSlider for the chosen one, in a centred column (spacing 10).
//
// The strip scrolls sideways without scroll bars (chips spacing 2, padding 2 at the
// ends). A chip is 64 px wide with 6 px above and below: the control's symbol
// (systemImage, or "slider.horizontal.3") at 18 px in a 28-px square, then 4 px
// below it the title in the caption-2 font on one line, shrinking to 75 % before it
// is elided; accent when selected (on accent at 12 %, radius 10), muted otherwise.
// While the control's value is modified (|value| > 0.005) a 6-px accent dot sits on
// the square's top-trailing corner, moved 4 px right and 2 px up. A chip's
// accessible name is the title; it is checked exactly while selected.
//
// selectedID is view state: choosing a chip sets it and writes nothing. The slider
// shows the first control whose id is selectedID, else the first control (then no
// chip is selected), and none for an empty list. The slider writes like
// AdjustmentPanel's (EditorPanelCommands::writeAdjustments, drags bracketed by
// setAdjustmentGestureActive). Follows adjustmentsChanged. Main thread only; holds
// the editor weakly and the commands by reference.
namespace quill {

class EditorPanelCommands;
class EditorViewModel;
class LabeledSlider;

class CompactAdjustmentPicker final : public QWidget {
    Q_OBJECT
public:
    // `selectedID` empty: the first control's id (or empty for an empty list).
    CompactAdjustmentPicker(std::vector<AdjustmentControl> controls, std::shared_ptr<EditorViewModel> model,
                            EditorPanelCommands& commands, QString selectedID = {}, QWidget* parent = nullptr);

    const QString& selectedID() const { return selectedID_; }
    void setSelectedID(const QString& id);

    // The control the slider shows; null for an empty list.
    const AdjustmentControl* shownControl() const;
    LabeledSlider* slider() const { return slider_; }
    QAbstractButton* chip(const QString& id) const;
    // Whether the chip of `id` shows the modified dot.
    bool showsDot(const QString& id) const;
    QScrollArea* strip() const { return strip_; }

    static bool isModified(double value);

private:
    void rebuildSlider();
    void refresh();

    std::vector<AdjustmentControl> controls_;
    std::weak_ptr<EditorViewModel> model_;
    EditorPanelCommands& commands_;
    QString selectedID_;
    QScrollArea* strip_ = nullptr;
    std::vector<QAbstractButton*> chips_;
    LabeledSlider* slider_ = nullptr;
    int shownIndex_ = -1;
};

}  // namespace quill
