#pragma once
#include "LUTLibrary/GMICCategoryPicker.h"
#include "LUTLibrary/GMICFlowSheet.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <optional>

class QLabel;
class QStackedWidget;

// The film-LUT pack's flow sheet: a window-modal dialog over the LUT library
// window whose content follows the flow's step, and which hands the user's
// decisions back through three actions; it starts and ends no work itself.
//
// Pages: no flow — a spinner with 32 points around it (seen only while the sheet
// closes); progress — the title "lut.gmic.offerTitle", a spinner, the message as
// given (body font, primary colour, centred) and "common.cancel" (also Escape),
// 20 points apart, 32 around; categories — a GMICCategoryPickerView, made afresh
// for every categories step (a different folder starts it again).
//
// Size: at least 420 × 200, first shown at 480 × 520. Closing the sheet by any
// other means (Escape, the window's close button) calls the action of the step
// shown: onCancelProgress, onCancelCategories, or onClosed without a flow.
// Object names for tests: "message", "cancelProgress", "picker". Main thread.
namespace quill {

class GMICCategoryPickerView;

class GMICFlowSheetView final : public QDialog {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onCancelProgress;
        std::function<void(const QStringList& categoryFolders, bool includeVariants)> onImportCategories;
        std::function<void()> onCancelCategories;
        std::function<void()> onClosed;
    };

    static constexpr QSize kMinimumSize{420, 200};
    static constexpr QSize kIdealSize{480, 520};

    explicit GMICFlowSheetView(Actions actions, GMICCategoryPicker::Counter counter = {}, QWidget* parent = nullptr);

    void setFlow(const std::optional<GMICFlowSheet>& flow);
    const std::optional<GMICFlowSheet>& flow() const { return flow_; }
    GMICCategoryPickerView* pickerView() const { return picker_; }
    int currentPage() const;

    void reject() override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColours();

    Actions actions_;
    GMICCategoryPicker::Counter counter_;
    std::optional<GMICFlowSheet> flow_;
    QStackedWidget* pages_ = nullptr;
    QLabel* message_ = nullptr;
    GMICCategoryPickerView* picker_ = nullptr;
};

}  // namespace quill
