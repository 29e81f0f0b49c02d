/*
 * Builds the captions, the listing title and the sort-and-count group for column headers;
 * addSortAndCount makes both its captions with captionLabel and hands back the count label for the
 * caller to fill.
 */
#include "Views/MainWindow/ColumnHeader.h"

#include "Platform/L10n.h"
#include "Views/MainWindow/FilmstripSortPicker.h"
#include "Views/Shell/ToneLabel.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>

namespace quill {

QLabel* captionLabel(QWidget* parent, const DynamicColor& color, bool semibold) {
    QFont font = AppTheme::captionFont();
    if (semibold) font.setWeight(QFont::DemiBold);
    return new ToneLabel(QString(), color, font, parent);
}

QString listingTitle(const std::optional<QString>& folder) {
    if (!folder) return L10n::text("mac.photos");
    // The name is empty for "/" and also for a path ending in a slash, such as "/a/b/", so the
    // whole path is used.
    const QString name = QFileInfo(*folder).fileName();
    return name.isEmpty() ? *folder : name;
}

SortAndCount addSortAndCount(QHBoxLayout* row, QWidget* header) {
    auto* sortLabel = captionLabel(header, AppTheme::inkMuted(), false);
    sortLabel->setText(L10n::text("mac.filmstripSortBy"));
    row->addWidget(sortLabel);
    auto* picker = new FilmstripSortPicker(header);
    row->addWidget(picker);
    auto* count = captionLabel(header, AppTheme::inkMuted(), false);
    row->addWidget(count);
    return {picker, count};
}

}  // namespace quill
