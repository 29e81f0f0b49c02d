#pragma once
#include "LUTLibrary/GMICCategoryPicker.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// The film-LUT pack's category picker: a thin widget over GMICCategoryPicker.
//
// Layout: a bar with "common.cancel" (leading) and "lut.gmic.import" (trailing,
// the default button, disabled unless the picker can import) around the title
// "lut.gmic.pickerTitle"; below, a spinner while the categories are loading,
// else a scrolling list of two sections: the "lut.gmic.includeVariants" check box
// with the hint "lut.gmic.pickerHint" (caption), and under the header
// "lut.gmic.pickerTitle" one row per category: a check box with the display name
// (primary colour) over its count (L10n::lutGmicCategoryCount, caption,
// secondary colour), the whole row disabled while the count is 0.
//
// Loading starts when the view is made. Import calls `onImport` with the chosen
// folders in the list's order and the variant choice; the view neither closes nor
// changes the step. Object names for tests: "cancel", "import", "spinner",
// "includeVariants", "category:<folder>", "count:<folder>". Main thread.
namespace quill {

class GMICCategoryPickerView final : public QWidget {
    Q_OBJECT
public:
    using ImportAction = std::function<void(const QStringList& categoryFolders, bool includeVariants)>;

    GMICCategoryPickerView(const QString& lutsDirectory, ImportAction onImport, std::function<void()> onCancel,
                           GMICCategoryPicker::Counter counter = {}, QWidget* parent = nullptr);

    GMICCategoryPicker& picker() { return picker_; }
    void importSelection();

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Row {
        QString folderName;
        QWidget* row = nullptr;
        QCheckBox* toggle = nullptr;
        QLabel* count = nullptr;
    };

    void refresh();
    void rebuildRows();
    void applyColours();

    GMICCategoryPicker picker_;
    ImportAction onImport_;
    std::function<void()> onCancel_;
    QPushButton* import_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QCheckBox* includeVariants_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* sectionHeader_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    std::vector<Row> rows_;
    bool rowsBuilt_ = false;
};

}  // namespace quill
