#pragma once
#include <QString>

#include <vector>

namespace quill {

// One folder of a library root's tree in the sidebar. Identified by `url` (the
// folder's path); two nodes are equal when all three fields are, children
// element by element.
struct FolderNode {
    QString url;
    QString name;                      // as shown in the tree
    std::vector<FolderNode> children;  // subfolders, sorted by name

    bool operator==(const FolderNode&) const = default;
};

}  // namespace quill
