#pragma once
#include "Model/EditorTool.h"

#include <QAbstractButton>
#include <QWidget>

#include <memory>
#include <vector>

class QHBoxLayout;

// The inspector's tool picker: a row of tool buttons (spacing 2) over the selected
// tool's title (spacing 6), as one accessible group named "mac.toolPicker".
//
// The row offers availableTools() of the editor's optional models, asked anew on
// every refresh: when the selected tool changes and on the notification
// "quillmarrow.optionalMLModels.didChange"; the buttons are rebuilt only when the
// list changed. A tool button (object name = the tool's raw value) shows icon(tool)
// at 16 px, accent when selected, else muted, across its slot and 30 px high, on a
// radius-6 rounded rectangle of accent at 14 % when selected (clear otherwise); its
// tooltip and accessible name are the tool's title, it is checked exactly while its
// tool is selected (the accessible selected state), and a click sets the editor's
// selectedTool to it, also when it is already selected (the editor's setter decides
// what that does).
//
// The title is the selected tool's, also when that tool is not offered: caption
// font, semibold, ink, centred on one line, shrunk down to 85 % before it is
// elided. Main thread only; holds the editor weakly.
namespace quill {

class EditorViewModel;

class EditorInspectorToolPicker final : public QWidget {
    Q_OBJECT
public:
    EditorInspectorToolPicker(std::shared_ptr<EditorViewModel> model,
                              std::shared_ptr<const EditorModelAvailability> models, QWidget* parent = nullptr);

    // The symbol name of each tool's button.
    static QString icon(EditorTool tool);

    // The button of `tool`; null when it is not offered.
    QAbstractButton* toolButton(EditorTool tool) const;
    QString titleText() const;

    void refresh();

private:
    void rebuildButtons();

    std::weak_ptr<EditorViewModel> model_;
    std::shared_ptr<const EditorModelAvailability> models_;
    std::vector<EditorTool> tools_;
    std::vector<QAbstractButton*> buttons_;
    QHBoxLayout* row_;
    class ToolTitle* title_;
};

}  // namespace quill
