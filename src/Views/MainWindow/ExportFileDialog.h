#pragma once
#include <QFileDialog>

#include <functional>
#include <optional>

// The export's save dialog: a file dialog that refuses a name that would write over
// the photo being exported before it asks anything about replacing a file. On
// accepting, the name is turned into the path the export would write (`writtenAs`,
// the name as selected when unset); when that path is the same file as `refused`,
// a warning with "status.exportCopiesOnly" is shown over the dialog, with a beep,
// and the dialog stays open for another name (the refused file no longer selected in
// its list). Any other name is accepted as a file
// dialog accepts it (asking before an existing file is replaced).
//
// Threads: main thread only.
namespace quill {

class ExportFileDialog final : public QFileDialog {
public:
    explicit ExportFileDialog(QWidget* parent) : QFileDialog(parent) {}

    std::optional<QString> refused;
    std::function<QString(const QString& selected)> writtenAs;

    void accept() override;
};

}  // namespace quill
