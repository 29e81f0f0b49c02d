#pragma once
#include "Library/FolderNode.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <vector>

namespace quill {

// One folder the user added to a window's library.
//
// IDENTITY. A root is identified by `id` alone: two roots are equal when their
// ids are (a reconnected root keeps its id while its url, tree and bookmark
// change). hasSameFields() compares every field, for the places that must see
// such changes.
struct LibraryRoot {
    QUuid id;                          // new when added or restored; kept on reconnection
    QString url;                       // the folder's standardized path
    std::vector<FolderNode> children;  // top level of the folder tree; empty when made
    bool isAccessing = false;          // this workspace started access to `url` and holds it
    QByteArray bookmarkData;           // what identifies the folder again (Platform/Bookmark); persisted
    bool isOnline = true;              // the folder existed when last looked at
    QString displayName;               // last path component of `url` when made

    bool operator==(const LibraryRoot& other) const { return id == other.id; }
};

inline bool hasSameFields(const LibraryRoot& a, const LibraryRoot& b) {
    return a.id == b.id && a.url == b.url && a.children == b.children && a.isAccessing == b.isAccessing &&
           a.bookmarkData == b.bookmarkData && a.isOnline == b.isOnline && a.displayName == b.displayName;
}

inline size_t qHash(const LibraryRoot& root, size_t seed = 0) {
    return qHash(root.id, seed);
}

}  // namespace quill
