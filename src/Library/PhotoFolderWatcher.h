#pragma once
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>

class QSocketNotifier;

// Tells when the photos of the watched folders change on disk, whoever changed
// them: a photo file appears, goes, is renamed, is written (closed after writing)
// or has its dates or permissions changed; or the folder itself goes or moves.
// One folder level (subfolders are not watched). Backed by inotify: one instance
// per watcher, made with the first folder, one watch per folder.
//
// SPELLINGS. One folder can be asked for under several paths (through a symbolic
// link, a bind mount). inotify gives all of them the one watch of the folder, so
// a watch holds every path that asked for it: a change is reported under each,
// and leaving one out keeps the watch while another still asks for it.
//
// WHAT COUNTS. An entry whose name starts with "." (the hidden folder of the
// sidecars, temporary files) or has no photo extension (a legacy sidecar
// "x.jpg.json", a mask, a save's temporary "x.jpg.AbCdEf") changes nothing: the
// companion files the application writes beside every photo it saves do not
// cause a re-read. A lost event queue (the kernel's overflow) counts as a change
// of every folder.
//
// COALESCING. Changes come in bursts (a batch writes one file after another, a
// copy writes one file in many pieces). The first change starts a single-shot
// timer of kCoalesceInterval; changes until it fires join it; when it fires,
// changed(folder) is emitted once for each folder changed meanwhile, in no set
// order. A folder is so reported at most once an interval however busy it is, and
// within one interval (plus the event loop's delay) of its first change. The
// timer is not restarted by later changes, so a steady stream of writes never
// postpones the report.
//
// FAILURES. When inotify cannot be had or refuses a watch (the per-user limits of
// instances and watches), the folder is not watched and a warning is logged once
// for it; nothing else happens. A folder that does not exist is not watched. A
// watched folder that is deleted or moved away is reported once and loses its
// watch; setFolders() with it again watches it anew if it is back.
//
// THREADS. A QObject of the main thread (of the thread it lives in): the events
// are read there, whenever the inotify descriptor is readable, without blocking.
namespace quill {

class PhotoFolderWatcher final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kCoalesceInterval{150};

    explicit PhotoFolderWatcher(QObject* parent = nullptr);
    ~PhotoFolderWatcher() override;

    // From now on watches exactly `folders` (standardized paths): a folder already
    // watched keeps its watch (a change pending for it is still reported), one
    // left out loses it (and a change pending for it is dropped).
    void setFolders(const QSet<QString>& folders);
    // The folders that have a watch now.
    QSet<QString> watchedFolders() const;

Q_SIGNALS:
    void changed(const QString& folder);

private:
    bool ensureInstance();
    void addWatch(const QString& folder);
    void dropWatch(const QString& folder);
    void readEvents();
    void flush();

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QHash<int, QSet<QString>> foldersOfWatch_;
    QHash<QString, int> watchOfFolder_;
    QSet<QString> pending_;
    QSet<QString> warned_;
    QTimer coalesce_;
};

}  // namespace quill
