/*
 * Ties a combo box of sort orders to one stored setting in both directions: a pick is written, and
 * the setting's change signal leads back to showStored().
 */
#include "Views/MainWindow/FilmstripSortPicker.h"

#include "Library/FilmstripSortOrder.h"
#include "Platform/L10n.h"
#include "Platform/RawValue.h"
#include "Platform/UserDefaults.h"

#include <QSignalBlocker>

namespace quill {

FilmstripSortPicker::FilmstripSortPicker(QWidget* parent) : QComboBox(parent) {
    for (const auto order : allCases<FilmstripSortOrder>()) addItem(title(order), rawValue(order));
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(L10n::text("mac.filmstripSortBy"));
    showStored();
    // activated is sent for user choices alone, so showStored() never writes the setting back.
    connect(this, &QComboBox::activated, this,
            [this](int index) { UserDefaults::standard().set(filmstripSortKey, itemData(index).toString()); });
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString& key) {
        if (key == filmstripSortKey) showStored();
    });
}

// With nothing stored, the file name order is shown; findData() gives -1 for an unknown text,
// which clears the selection.
void FilmstripSortPicker::showStored() {
    const QString raw =
        UserDefaults::standard().string(filmstripSortKey).value_or(rawValue(FilmstripSortOrder::filename));
    const QSignalBlocker block(this);
    setCurrentIndex(findData(raw));
}

}  // namespace quill
