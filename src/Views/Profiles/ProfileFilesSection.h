#pragma once
#include <QGroupBox>
#include <QString>
#include <qcoro/qcorotask.h>

#include "Model/EditProfile.h"

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

// The last section of the profile editor: whether the profile writes new copies
// or saves over the photos it treats and, for copies, where they go, in which
// format and quality, and under which names.
//
// The section edits the editor's working copy in place (the editor outlives its
// sections) and says `edited` after each change; reload() makes the controls
// follow the copy after the editor changed it. Rows are shown and hidden, never
// rebuilt; hidden fields keep their values. Rows, in order:
//   copies only (toggle, always)
//   only with copies only: destination; the folder row (path hint or "no folder",
//   muted, at most 220 px wide; a long path is shortened in the middle to about
//   two lines and wraps after its separators, the whole path in the tooltip; and
//   the choose button) only for the fixed folder; format; quality only when the format is not PNG (a slider over
//   0.05…1.0, 1000 steps, no read-out); file name (the styles offered for the
//   destination, no selection when the stored style is not among them); prefix
//   only for the prefix style.
//
// Naming rule: when the user changes the destination, with copies only, to
// beside-original while the style is keepName, the style becomes dateSerial at
// once (copies would otherwise overwrite their sources). Showing or reloading
// never rewrites the style.
//
// The folder button runs the folder chooser (a window-modal directory dialog
// unless replaced) and awaits it. Unless a folder comes back nothing changes;
// then the folder's bookmark is made; when that fails nothing changes and
// nothing is said; otherwise destinationBookmark, destinationPathHint (the
// folder's path) and destination = fixed folder are set, in this order. The
// section may be gone when the chooser answers; the answer is then dropped.
// Main thread only.
namespace quill {

class ProfileFilesSection : public QGroupBox {
    Q_OBJECT
public:
    using FolderChooser = std::function<QCoro::Task<std::optional<QString>>(QString message)>;

    ProfileFilesSection(EditProfile& profile, QWidget* parent = nullptr);

    void setFolderChooser(FolderChooser chooser) { chooser_ = std::move(chooser); }
    // The controls follow the working copy, without reporting edits.
    void reload();
    // What the folder button does; the returned task may be awaited or dropped.
    QCoro::Task<> chooseFolder();

    QCheckBox* copiesOnlyToggle() const { return copiesOnly_; }
    QComboBox* destinationPicker() const { return destination_; }
    QLabel* pathLabel() const { return path_; }
    QPushButton* folderButton() const { return folderButton_; }
    QComboBox* formatPicker() const { return format_; }
    QSlider* qualitySlider() const { return quality_; }
    QComboBox* namingPicker() const { return naming_; }
    QLineEdit* prefixField() const { return prefix_; }
    QLabel* footerLabel() const { return footer_; }
    QWidget* destinationRow() const { return destinationRow_; }
    QWidget* pathRow() const { return pathRow_; }
    QWidget* formatRow() const { return formatRow_; }
    QWidget* qualityRow() const { return qualityRow_; }
    QWidget* namingRow() const { return namingRow_; }
    QWidget* prefixRow() const { return prefixRow_; }

    // The slider's positions and the quality they stand for.
    static constexpr int qualitySteps = 1000;
    static double qualityForPosition(int position);
    static int positionForQuality(double quality);

Q_SIGNALS:
    void edited();

private:
    void changeDestination(int index);
    void changed();

    EditProfile& profile_;
    FolderChooser chooser_;
    QCheckBox* copiesOnly_ = nullptr;
    QComboBox* destination_ = nullptr;
    QLabel* path_ = nullptr;
    QPushButton* folderButton_ = nullptr;
    QComboBox* format_ = nullptr;
    QSlider* quality_ = nullptr;
    QComboBox* naming_ = nullptr;
    QLineEdit* prefix_ = nullptr;
    QLabel* footer_ = nullptr;
    QWidget* destinationRow_ = nullptr;
    QWidget* pathRow_ = nullptr;
    QWidget* formatRow_ = nullptr;
    QWidget* qualityRow_ = nullptr;
    QWidget* namingRow_ = nullptr;
    QWidget* prefixRow_ = nullptr;
};

}  // namespace quill
