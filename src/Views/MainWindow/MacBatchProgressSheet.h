#pragma once
#include <QDialog>

#include <memory>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// The sheet a main window shows while its workspace runs a batch profile or a
// multi-export, and after the run until the user confirms it. It reads the
// workspace's batch fields as they change and writes only the cancel flag.
//
// Column 380 wide, inset 24, items 16 apart, on the raised background:
//   title         batchSheetTitle, or "batch.title" when empty (title font)
//   profile line  L10n::batchProfileLabel(batchProfileName); gone, with its gap,
//                 when the name is empty
//   progress bar  batchCurrent of max(batchTotal, 1), the value clamped to that
//                 range (a bar given a value outside its range would stop moving)
//   counting line running: batchProgress(current, total); finished after a
//                 cancel: batchCancelled(completed, total); finished:
//                 batchFinished(completed, failed)
//   file line     batchFileName in at most two lines (broken anywhere, the rest
//                 elided); gone when empty or finished
//   failures      finished with batchFailures: "batch.failuresHeading" over one
//                 line per failed photo, in a read-only box whose text can be
//                 selected and copied; gone otherwise
//   one button    "common.cancel" while running (Escape): sets
//                 batchCancelRequested (a second press changes nothing); after
//                 the run "common.done" (Return, accent): dismissBatchProgress.
// Escape never just closes the sheet: while running it is Cancel, afterwards
// Done. Main thread.
namespace quill {

class MacWorkspaceModel;

class MacBatchProgressSheet final : public QDialog {
    Q_OBJECT
public:
    MacBatchProgressSheet(std::shared_ptr<MacWorkspaceModel> workspace, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* profileLabel() const { return profile_; }
    QProgressBar* progressBar() const { return bar_; }
    QLabel* countLabel() const { return count_; }
    QLabel* fileLabel() const { return file_; }
    QPlainTextEdit* failuresBox() const { return failures_; }
    QPushButton* button() const { return button_; }

    // The file name as the file line shows it: broken anywhere into at most two
    // lines of `width` pixels in `font`, the second elided at its end.
    static QString twoLineText(const QString& text, const QFont& font, int width);

public Q_SLOTS:
    void reject() override;

private:
    void refresh();
    void press();

    std::weak_ptr<MacWorkspaceModel> workspace_;
    QLabel* title_;
    QLabel* profile_;
    QProgressBar* bar_;
    QLabel* count_;
    QLabel* file_;
    QPlainTextEdit* failures_;
    QPushButton* button_;
};

}  // namespace quill
