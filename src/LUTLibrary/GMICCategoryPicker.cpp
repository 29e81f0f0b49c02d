/*
 * Lists the category folders and counts their files on the thread pool, then applies the results
 * to the picker. start() runs the listing once and fills categories_ and selected_;
 * refreshCounts() follows, and runs again when the variant choice changes. Both use coroutines
 * that work on copied values and test a QPointer after co_await, before they touch the picker.
 */
#include "LUTLibrary/GMICCategoryPicker.h"

#include "Platform/Tasks.h"

#include <QDir>
#include <QPointer>

namespace quill {

GMICCategoryPicker::GMICCategoryPicker(QString lutsDirectory, Counter counter, QObject* parent)
    : QObject(parent), lutsDirectory_(std::move(lutsDirectory)), counter_(std::move(counter)) {
    if (!counter_) counter_ = &GMICFilmLUTPack::cubeFileCount;
}

void GMICCategoryPicker::start() {
    if (started_) return;
    started_ = true;
    // The display names are looked up here, on the main thread.
    std::vector<GMICFilmLUTPack::Category> known = GMICFilmLUTPack::categories();
    QPointer<GMICCategoryPicker> self(this);
    // The values are passed as parameters, not captured: a coroutine keeps its parameters in its
    // frame, while the lambda object and its captures are gone once this statement ends.
    [](QPointer<GMICCategoryPicker> self, QString directory,
       std::vector<GMICFilmLUTPack::Category> known) -> QCoro::Task<> {
        QFuture<std::vector<GMICFilmLUTPack::Category>> listing =
            runInPool([directory, known] { return GMICFilmLUTPack::availableCategories(directory, known); });
        std::vector<GMICFilmLUTPack::Category> found = co_await listing;
        if (!self) co_return;
        self->categories_ = std::move(found);
        self->selected_.clear();
        for (const auto& category : self->categories_)
            if (category.defaultSelected) self->selected_.insert(category.folderName);
        // Set before changed(), so an observer that calls setIncludeVariants() already starts a
        // count; the refreshCounts() below then supersedes it.
        self->listed_ = true;
        Q_EMIT self->changed();
        self->refreshCounts();
    }(self, lutsDirectory_, std::move(known));
}

void GMICCategoryPicker::setSelected(const QString& folderName, bool on) {
    const bool changedSelection = on ? !selected_.contains(folderName) : selected_.contains(folderName);
    if (!changedSelection) return;
    if (on) {
        selected_.insert(folderName);
    } else {
        selected_.remove(folderName);
    }
    Q_EMIT changed();
}

void GMICCategoryPicker::setIncludeVariants(bool on) {
    if (includeVariants_ == on) return;
    includeVariants_ = on;
    Q_EMIT changed();
    // Before the listing has arrived there is nothing to count; its own count
    // takes the choice as it is then.
    if (listed_) refreshCounts();
}

QStringList GMICCategoryPicker::selectedFolders() const {
    // Walks categories_ because a QSet has no stable order.
    QStringList folders;
    const QDir luts(lutsDirectory_);
    for (const auto& category : categories_)
        if (selected_.contains(category.folderName)) folders.append(luts.filePath(category.folderName));
    return folders;
}

void GMICCategoryPicker::refreshCounts() {
    // Taking a new number makes each count still running outdated, though it runs to its end.
    const std::uint64_t generation = refreshes_.next();
    QStringList folderNames;
    for (const auto& category : categories_) folderNames.append(category.folderName);
    QPointer<GMICCategoryPicker> self(this);
    [](QPointer<GMICCategoryPicker> self, std::uint64_t generation, QString directory, QStringList folderNames,
       bool includeVariants, Counter counter) -> QCoro::Task<> {
        QFuture<QHash<QString, int>> counting = runInPool([directory, folderNames, includeVariants, counter] {
            QHash<QString, int> counts;
            const QDir luts(directory);
            for (const QString& name : folderNames) counts.insert(name, counter(luts.filePath(name), includeVariants));
            return counts;
        });
        QHash<QString, int> counts = co_await counting;
        // A dropped count leaves isLoading_ as it is; the newer refresh clears it when its own
        // counts arrive.
        if (!self || !self->refreshes_.isCurrent(generation)) co_return;
        self->counts_ = std::move(counts);
        self->isLoading_ = false;
        Q_EMIT self->changed();
    }(self, generation, lutsDirectory_, folderNames, includeVariants_, counter_);
}

}  // namespace quill
