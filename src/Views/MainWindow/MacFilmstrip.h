#pragma once
#include <QWidget>

#include <memory>

class QLabel;

// The filmstrip under the preview outside gallery mode: a 1-point hairline along
// its top edge, then (inset 8 at the top, 6 apart) a header row and the strip
// (FilmstripStrip) of every photo of the selected folder.
//
// Header (spacing 8, insets 12 left and right): the folder's name (the last path
// component of selectedFolderURL, else "mac.photos"; caption, semibold ink); a
// stretch of at least 8; "mac.filmstripSortBy" (caption, muted); the
// FilmstripSortPicker; the count of all of imageFiles (L10n::macFilmstripImageCount;
// the gallery's search does not apply), caption, muted.
//
// The sort setting (filmstripSortKey) is the gallery's: a change of it while the
// filmstrip is shown re-sorts the workspace's imageFiles (sortImageFiles, any
// unknown text by file name). The filmstrip keeps no state of its own: header and
// strip are rebuilt from the workspace when it reports a change. Main thread.
namespace quill {

class FilmstripSortPicker;
class FilmstripStrip;
class MacWorkspaceModel;

class MacFilmstrip final : public QWidget {
    Q_OBJECT
public:
    explicit MacFilmstrip(std::shared_ptr<MacWorkspaceModel> workspace, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    FilmstripSortPicker* sortPicker() const { return picker_; }
    QLabel* countLabel() const { return count_; }
    FilmstripStrip* strip() const { return strip_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshHeader();
    void resortListing();

    std::shared_ptr<MacWorkspaceModel> workspace_;
    QLabel* title_;
    FilmstripSortPicker* picker_;
    QLabel* count_;
    FilmstripStrip* strip_;
};

}  // namespace quill
