/*
 * Holds edit documents whose write failed and writes them again, on a timer or on request. A
 * failed save enters through keep(); retry() copies the entries into a job on the inpaint mask
 * writer, waits for it, and reconciles the results with whatever the map holds by then. Document
 * equality decides whether a result still concerns the kept entry. Entries are keyed by cleaned
 * absolute path, and the timer runs only while the map has entries.
 */
#include "Editor/UnsavedEdits.h"

#include "Editor/InpaintMaskWriter.h"
#include "Platform/Log.h"
#include "Platform/Tasks.h"

#include <QDir>
#include <QFileInfo>

#include <utility>
#include <vector>

namespace quill {
namespace {

// Cleans the path as text and does not resolve symbolic links, so a photo reached through a link
// has a separate entry.
QString standardized(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

struct Attempt {
    QString path;
    EditSidecarDocument document;
};

struct AttemptResult {
    QString path;
    EditSidecarDocument document;
    std::optional<SidecarError> failure;  // none: written
    bool photoGone = false;
};

}  // namespace

UnsavedEdits& UnsavedEdits::shared() {
    // Never destroyed: its timer must not outlive the application object's thread.
    static UnsavedEdits* store = new UnsavedEdits;
    return *store;
}

UnsavedEdits::UnsavedEdits() {
    retryTimer_.setInterval(kRetryInterval);
    connect(&retryTimer_, &QTimer::timeout, this, [this] { retryInBackground(); });
}

std::optional<UnsavedEdits::Entry> UnsavedEdits::find(const QString& photoPath) const {
    const auto found = entries_.find(standardized(photoPath));
    if (found == entries_.end()) return std::nullopt;
    return found->second;
}

bool UnsavedEdits::contains(const QString& photoPath) const {
    return !entries_.empty() && entries_.contains(standardized(photoPath));
}

QStringList UnsavedEdits::photos() const {
    QStringList paths;
    for (const auto& [path, entry] : entries_) paths.append(path);
    return paths;
}

// Replacing an entry does not emit changed(), because the set of kept photos stays the same.
void UnsavedEdits::keep(const QString& photoPath, EditSidecarDocument document, int error) {
    const bool added = entries_.insert_or_assign(standardized(photoPath), Entry{std::move(document), error}).second;
    updateTimer();
    if (added) Q_EMIT changed();
}

void UnsavedEdits::supersede(const QString& photoPath, const EditSidecarDocument& document) {
    if (const auto found = entries_.find(standardized(photoPath)); found != entries_.end()) found->second.document = document;
}

// A finished write removes the entry only if its document equals the kept one. If A was being
// written when B was kept, the end of A leaves B in place.
void UnsavedEdits::written(const QString& photoPath, const EditSidecarDocument& document) {
    const auto found = entries_.find(standardized(photoPath));
    if (found == entries_.end() || !(found->second.document == document)) return;
    entries_.erase(found);
    updateTimer();
    Q_EMIT changed();
}

void UnsavedEdits::forget(const QString& photoPath) {
    if (entries_.erase(standardized(photoPath)) == 0) return;
    updateTimer();
    Q_EMIT changed();
}

// The document carries its photo's file name, so that changes along with the key. An entry already
// kept under the new path is replaced. The map cannot become empty here, so the timer needs no
// update.
void UnsavedEdits::moved(const QString& fromPath, const QString& toPath) {
    auto found = entries_.extract(standardized(fromPath));
    if (found.empty()) return;
    Entry entry = std::move(found.mapped());
    entry.document.sourceFileName = QFileInfo(toPath).fileName();
    entries_.insert_or_assign(standardized(toPath), std::move(entry));
    Q_EMIT changed();
}

QCoro::Task<> UnsavedEdits::retry() {
    if (entries_.empty()) co_return;
    std::vector<Attempt> attempts;
    for (const auto& [path, entry] : entries_) attempts.push_back({path, entry.document});
    // The job owns copies of the documents, so the writer thread never touches entries_, which may
    // change while the writes run.
    auto writing = inpaintMaskWriter().submit([attempts = std::move(attempts)] {
        std::vector<AttemptResult> results;
        for (const Attempt& attempt : attempts) {
            AttemptResult result{attempt.path, attempt.document, std::nullopt, !QFileInfo::exists(attempt.path)};
            if (!result.photoGone) {
                if (auto done = EditSidecarDocument::write(attempt.document, attempt.path); !done)
                    result.failure = done.error();
            }
            results.push_back(std::move(result));
        }
        return results;
    });
    const std::vector<AttemptResult> results = co_await writing;
    for (const AttemptResult& result : results) {
        if (result.photoGone) continue;
        if (!result.failure) {
            qCInfo(logCategory("Sidecar")) << "The kept edits were written:" << result.path;
            written(result.path, result.document);
            continue;
        }
        // The reason may have changed (a full disk made read-only): the next message says the new one.
        const auto found = entries_.find(result.path);
        // Only the document that was tried gets the new error; one kept or superseded meanwhile
        // has its own outcome to come.
        if (found != entries_.end() && found->second.document == result.document) found->second.error = result.failure->error;
    }
}

void UnsavedEdits::retryInBackground() {
    if (entries_.empty()) return;
    TaskHandle::start([](CancellationToken) { return UnsavedEdits::shared().retry(); });
}

void UnsavedEdits::clearForTesting() {
    const bool had = !entries_.empty();
    entries_.clear();
    updateTimer();
    if (had) Q_EMIT changed();
}

void UnsavedEdits::updateTimer() {
    if (entries_.empty()) {
        retryTimer_.stop();
    } else if (!retryTimer_.isActive()) {
        // A running timer is left alone, since a restart would push the retry back: failures at 0
        // and 20 seconds still lead to a retry at 30, not 50.
        retryTimer_.start();
    }
}

}  // namespace quill
