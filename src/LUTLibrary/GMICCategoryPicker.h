#pragma once
#include "LUTLibrary/GMICFilmLUTPack.h"
#include "Platform/Cancellation.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// The film-LUT pack's category picker without widgets: which categories the
// unpacked pack holds, which are chosen, whether variant files count, and how
// many importable files each category has.
//
// Phases:
//   loading     isLoading, no categories: the picker shows a spinner
//   counting    isLoading, categories listed, no counts yet: rows show 0, disabled
//   ready       !isLoading: rows enabled where their count is above 0
//   recounting  ready, a refresh for a changed variant choice is running: the
//               earlier counts stay until the new ones arrive
// start() lists the categories (GMICFilmLUTPack::availableCategories with the
// known table, built here on the main thread), chooses those chosen by default
// (replacing any earlier choice), then counts without variants. Every change of
// includeVariants recounts every category. Counts replace the whole map and only
// the newest refresh is applied: an older one that ends later is dropped, so the
// counts shown always match the current variant choice; loading ends with the
// first counts applied after the listing.
//
// A row is enabled while its count is above 0; disabling never changes the
// choice (a default category with no file stays chosen and is imported). Import
// is possible when something is chosen and loading has ended; the chosen
// folders come out in the categories' order as "<luts folder>/<folder name>".
//
// Threads: main thread; the listing and the counting run on the thread pool on
// copies of the values they need and never check for cancellation. Results that
// arrive after the picker is gone change nothing.
namespace quill {

class GMICCategoryPicker : public QObject {
    Q_OBJECT
public:
    // Counts one category folder (default GMICFilmLUTPack::cubeFileCount); called on pool threads.
    using Counter = std::function<int(const QString& folder, bool includeVariants)>;

    explicit GMICCategoryPicker(QString lutsDirectory, Counter counter = {}, QObject* parent = nullptr);

    const QString& lutsDirectory() const { return lutsDirectory_; }
    const std::vector<GMICFilmLUTPack::Category>& categories() const { return categories_; }
    const QSet<QString>& selected() const { return selected_; }
    bool includeVariants() const { return includeVariants_; }
    const QHash<QString, int>& counts() const { return counts_; }
    bool isLoading() const { return isLoading_; }

    int count(const QString& folderName) const { return counts_.value(folderName, 0); }
    bool isSelected(const QString& folderName) const { return selected_.contains(folderName); }
    bool isRowEnabled(const QString& folderName) const { return count(folderName) > 0; }
    bool canImport() const { return !selected_.isEmpty() && !isLoading_; }

    // Starts loading (once; later calls do nothing).
    void start();
    void setSelected(const QString& folderName, bool on);
    void setIncludeVariants(bool on);
    // The chosen category folders, in the categories' order.
    QStringList selectedFolders() const;

Q_SIGNALS:
    void changed();

private:
    void refreshCounts();

    const QString lutsDirectory_;
    Counter counter_;
    std::vector<GMICFilmLUTPack::Category> categories_;
    QSet<QString> selected_;
    bool includeVariants_ = false;
    QHash<QString, int> counts_;
    bool isLoading_ = true;
    bool started_ = false;
    bool listed_ = false;
    Generation refreshes_;
};

}  // namespace quill
