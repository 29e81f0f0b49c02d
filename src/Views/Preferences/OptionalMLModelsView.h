#pragma once
#include "Inpainting/OptionalMLModelsController.h"

#include <QString>
#include <QWidget>

#include <vector>

class QLabel;
class QPushButton;

// The preferences section that lists the downloadable models: a thin widget over
// OptionalMLModelsController, which holds every decision (row states, texts, one
// install at a time, the error line, the success hooks).
//
// Layout: a section titled "optionalML.title"; one row per listed entry, in the
// controller's order: a column (spacing 4) of the title (headline: body font,
// semibold), the detail and the status line (caption font, secondary colour; the
// status line hidden when empty), a stretch of at least 8, and at the trailing
// end either the "optionalML.installed" label (caption, secondary) or the
// "optionalML.download" button, enabled as the controller says (no button for an
// entry this build cannot download: "optionalML.installed" when the model is
// there anyway, else "optionalML.notInstalled"). Rows are spaced 12 inside and 4
// above and below. Under the rows, "optionalML.unavailable" (caption, secondary)
// while no entry can be downloaded, then "optionalML.modelsFolder": where model
// files go, the folder as a link that opens it (in the link colour of the view's
// palette, so of its appearance), and docs/models.md; then the error
// line in the caption font and red, shown only while the controller has an error.
//
// Child widgets carry object names for tests and accessibility tools:
// "title:<id>", "detail:<id>", "status:<id>", "installed:<id>", "notInstalled:<id>",
// "download:<id>", "unavailable", "modelsFolder" and "error".
//
// Hiding the view (other than by minimising its window) cancels a running
// install, as does destroying it.
//
// Threads: main thread only.
namespace quill {

class OptionalMLModelsView : public QWidget {
    Q_OBJECT
public:
    explicit OptionalMLModelsView(OptionalMLModelsController::Hooks hooks = {},
                                  OptionalMLModelsController::Installer installer = {}, QWidget* parent = nullptr);

    OptionalMLModelsController& controller() { return controller_; }

protected:
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct RowWidgets {
        QString id;
        QLabel* title = nullptr;
        QLabel* detail = nullptr;
        QLabel* status = nullptr;
        QLabel* installed = nullptr;
        QLabel* notInstalled = nullptr;
        QPushButton* download = nullptr;
    };

    void startDownload(const QString& id);
    void refresh();
    void applyColours();

    OptionalMLModelsController controller_;
    std::vector<RowWidgets> rows_;
    QLabel* unavailable_ = nullptr;
    QLabel* modelsFolder_ = nullptr;
    QLabel* error_ = nullptr;
};

}  // namespace quill
