#pragma once
#include "Model/EditSidecarDocument.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <map>
#include <optional>

// The edits of photos whose sidecar could not be written (a full disk, a read-only
// folder), kept in memory for the rest of the session so that no switch of photo,
// tab or folder loses them.
//
// One store per process (shared()), keyed by the photo's standardised path: the
// document the failed save built and the system's error number of the failure.
// Opening a photo takes its kept document before the sidecar on disk, and the photo
// has unsaved changes while it is kept (EditorViewModel). An entry goes when a
// write of that document, or of a newer one of the photo, succeeds.
//
// Retries, so that the edits reach the disk as soon as it takes them: every
// sidecar save first queues the kept documents again (retry()), and while the
// store holds any a timer does the same every kRetryInterval; nothing else is
// retried, so a photo that stays unwritable costs one small write attempt per
// interval. A retry writes on the companion-file writer (InpaintMaskWriter), after
// every save queued before it, so it never lands over a newer document; an entry
// replaced while its retry ran stays. A photo whose file is gone is not written
// (its sidecar would name nothing) and stays kept, unless the workspace moved it.
//
// Threads: main thread only; the writes run on the writer thread.
namespace quill {

class UnsavedEdits : public QObject {
    Q_OBJECT
public:
    struct Entry {
        EditSidecarDocument document;
        int error = 0;  // why the last write failed (errno; 0 when unknown)
    };
    static constexpr std::chrono::seconds kRetryInterval{30};

    static UnsavedEdits& shared();

    std::optional<Entry> find(const QString& photoPath) const;
    bool contains(const QString& photoPath) const;
    bool isEmpty() const { return entries_.empty(); }
    // The kept photos' paths, sorted.
    QStringList photos() const;

    // After a failed write of `document`: keeps it (replacing an older one).
    void keep(const QString& photoPath, EditSidecarDocument document, int error);
    // A newer document of a kept photo is on its way to the disk: later retries
    // write that one, never the older one over it. Nothing when the photo is not kept.
    void supersede(const QString& photoPath, const EditSidecarDocument& document);
    // After `document` was written: the photo is forgotten unless a newer document
    // was kept for it meanwhile.
    void written(const QString& photoPath, const EditSidecarDocument& document);
    // The photo's edits were removed on purpose (Reset All): nothing is kept for it.
    void forget(const QString& photoPath);
    // The photo was moved or renamed (its companion files went with it): what is
    // kept follows it, under its new name.
    void moved(const QString& fromPath, const QString& toPath);
    // Writes every kept document again; returns when those writes have ended.
    QCoro::Task<> retry();
    // Starts retry() without waiting for it.
    void retryInBackground();

    // Tests: forgets every entry.
    void clearForTesting();

Q_SIGNALS:
    // A photo was kept, or forgotten.
    void changed();

private:
    UnsavedEdits();
    void updateTimer();

    std::map<QString, Entry> entries_;
    QTimer retryTimer_;
};

}  // namespace quill
