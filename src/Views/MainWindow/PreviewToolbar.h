#pragma once
#include "Library/MacWorkspaceModel.h"
#include <qcoro/qcorotask.h>

#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QToolButton;

// The header of the preview column: the toolbar row and, below it 8 pt apart, the
// profile chip bar; padded 16 pt left and right, 10 pt top and bottom.
//
// Row (spacing 12), left to right:
//   brand        "common.brand" with every "ORVENA" (exact case) replaced by
//                "Quill Marrow"; title font, ink
//   status       statusLine(): red semibold for an error, muted regular otherwise,
//                caption font, at most two lines; absent without a text and in
//                focus preview
//   stretch
//   zoom         PreviewZoomControls, enabled in focus preview, else by canZoomPreview
//   before/after "rectangle.split.2x1(.fill)" as isComparing; "editor.beforeAfter";
//                disabled without a photo; toggles the comparison, then reports
//                beforeAfterPressed (the column clears its handle flag)
//   focus        "arrow.down.right.and.arrow.up.left" in focus preview, else
//                "arrow.up.left.and.arrow.down.right"; tooltip and accessible name
//                "editor.showTools" / "editor.fullscreen"; disabled without a photo;
//                toggles the focus preview (ease-in-out 0.22 s)
//   export       "common.export" with "square.and.arrow.up", "mac.exportScaledHelp";
//                enabled by canExport (and while the export command is wired);
//                absent in focus preview. The keyboard modifiers at the click:
//                Shift → presentExportScaleSheet; otherwise an unkept task awaiting
//                exportImages (no pixel size, no override)
// Chip bar (absent in focus preview): a choice → an unkept task awaiting
// applyActiveProfile(id); manage → showProfileManager = true.
//
// The workspace commands come in as Commands; one left empty leaves its control
// doing nothing (the export button disabled). Every control follows the observed
// values at once. Main thread only.
namespace quill {

class PreviewZoomControls;
class ProfileChipBar;

class PreviewToolbar final : public QWidget {
    Q_OBJECT
public:
    struct Commands {
        std::function<QCoro::Task<>()> exportImages;
        std::function<void()> presentExportScaleSheet;
        std::function<QCoro::Task<>(std::optional<QUuid>)> applyActiveProfile;
    };

    struct StatusLine {
        std::optional<QString> text;
        bool isError = false;
        bool operator==(const StatusLine&) const = default;
    };
    // The workspace's text (an error when flagged), else the editor's message, normal.
    static StatusLine statusLine(const MacWorkspaceModel& workspace);
    // `brand` with every exact "ORVENA" replaced by "Quill Marrow".
    static QString brandText(const QString& brand);

    PreviewToolbar(std::shared_ptr<MacWorkspaceModel> workspace, Commands commands, QWidget* parent = nullptr);

    QLabel* brandLabel() const { return brand_; }
    QLabel* statusLabel() const { return status_; }
    PreviewZoomControls* zoomControls() const { return zoom_; }
    QToolButton* beforeAfterButton() const { return beforeAfter_; }
    QToolButton* focusButton() const { return focus_; }
    QToolButton* exportButton() const { return export_; }
    ProfileChipBar* chipBar() const { return chips_; }
    // Export with these modifiers, as a click does with the keyboard's.
    void exportWith(Qt::KeyboardModifiers modifiers);

signals:
    void beforeAfterPressed();

protected:
    void changeEvent(QEvent* event) override;

private:
    std::shared_ptr<EditorViewModel> editor() const;
    void refresh();
    void refreshIcons();

    std::shared_ptr<MacWorkspaceModel> workspace_;
    Commands commands_;
    QLabel* brand_ = nullptr;
    QLabel* status_ = nullptr;
    PreviewZoomControls* zoom_ = nullptr;
    QToolButton* beforeAfter_ = nullptr;
    QToolButton* focus_ = nullptr;
    QToolButton* export_ = nullptr;
    ProfileChipBar* chips_ = nullptr;
};

}  // namespace quill
