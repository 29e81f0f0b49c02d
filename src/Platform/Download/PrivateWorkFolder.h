#pragma once
#include <QString>

// A private folder for one download-and-unpack job: "<temporary>/<prefix><UUID>"
// (the UUID in its 36-character text form), created exclusively with mode 0700, so
// a folder that already exists is never reused and no other user can put anything
// into it between the download, its check and the unpack.
//
// The folder is removed with everything in it when the object ends, unless
// release() handed it to the caller, who then removes it with removeWorkFolder().
// Removal never follows a link: a link inside the folder (or the folder's path
// itself turned into a link) is removed as a link, never what it points to.
//
// Failures: path() is empty when the folder could not be created.
// Threads: any thread; one object is used by one thread at a time.
namespace quill {

class PrivateWorkFolder {
public:
    explicit PrivateWorkFolder(const QString& prefix);
    ~PrivateWorkFolder();
    PrivateWorkFolder(const PrivateWorkFolder&) = delete;
    PrivateWorkFolder& operator=(const PrivateWorkFolder&) = delete;

    const QString& path() const { return path_; }
    // Gives up ownership: the folder stays, its path is returned.
    QString release();

private:
    QString path_;
};

// Removes `path` and everything below it without following links; false (and a
// log line) when something could not be removed. A missing path counts as removed.
bool removeWorkFolder(const QString& path);

}  // namespace quill
