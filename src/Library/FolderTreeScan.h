#pragma once
#include "Library/FolderNode.h"
#include "Platform/Cancellation.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The folder tree of the sidebar: scanning a folder's subfolders, and inserting
// a folder that lies deeper than a scan reached.
//
// SCAN (listSubfolders). The folder is listed at depth 0 and each subfolder
// recursively while the depth is at most maxFolderTreeDepth (5), so folders six
// levels down carry no children. Entries are looked at without following links
// (a link to a folder, or a link loop, is not a folder here); names starting with
// "." and names that are not valid UTF-8 are skipped; siblings are sorted in the
// Finder's order. One scan makes at most maxFolderTreeNodes nodes, so a dropped
// home folder ends in bounded time and memory (what was found by then is kept).
// A folder that cannot be read contributes no subfolders. Cancellation is tested
// before each folder and each entry; a cancelled scan returns what it has.
// Nothing is written. Any thread.
//
// INSERTION (insertFolderPath). Walks `components` below `parent` through
// `nodes`, creating missing nodes (standardized path, the component as name,
// kept sorted); at the end, `replacement`, when given, becomes the target's
// children. Returns whether the target node has no children.
namespace quill {

inline constexpr int maxFolderTreeDepth = 5;
inline constexpr int maxFolderTreeNodes = 20000;

std::vector<FolderNode> listSubfolders(const QString& folder, const CancellationToken& cancel = {},
                                       int maxNodes = maxFolderTreeNodes);

bool insertFolderPath(QStringList components, std::vector<FolderNode>& nodes, const QString& parent,
                      const std::optional<std::vector<FolderNode>>& replacement = std::nullopt);

}  // namespace quill
