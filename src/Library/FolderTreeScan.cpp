/*
 * Builds the folder tree by recursion and grafts deeper folders into it. listSubfolders
 * standardizes the root and starts scan, whose levels share one ScanState, so cancellation and the
 * node budget hold for the whole tree. insertFolderPath finds existing nodes by comparing paths in
 * that same standardized form.
 */
#include "Library/FolderTreeScan.h"

#include "Library/LibraryPaths.h"
#include "Library/LocalizedStandardOrder.h"

#include <QFile>

#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace quill {
namespace {

struct ScanState {
    const CancellationToken& cancel;
    int nodesLeft;
};

std::vector<FolderNode> scan(const QString& folder, int depth, ScanState& state) {
    std::vector<FolderNode> nodes;
    if (depth > maxFolderTreeDepth || state.cancel.isCancelled() || state.nodesLeft <= 0) return nodes;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) return nodes;
    const int dirFd = ::dirfd(dir);
    // Names are gathered and the directory closed before descending, so the recursion holds one
    // open directory at a time.
    std::vector<QString> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (state.cancel.isCancelled()) break;
        if (entry->d_name[0] == '.') continue;
        if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
        // Some file systems leave the type unknown, so such an entry needs a stat to tell whether
        // it is a folder.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode)) continue;
        }
        auto name = fileNameFromDisk(entry->d_name);
        if (!name) continue;
        names.push_back(std::move(*name));
    }
    ::closedir(dir);
    // Siblings first, so the budget is spent breadth first within a folder.
    for (QString& name : names) {
        if (state.nodesLeft <= 0) break;
        --state.nodesLeft;
        // Braced initializers run left to right, so the path is built from name before name is
        // moved away.
        nodes.push_back(FolderNode{appendingPathComponent(folder, name), std::move(name), {}});
    }
    for (FolderNode& node : nodes) node.children = scan(node.url, depth + 1, state);
    sortByLocalizedName(nodes, [](const FolderNode& n) -> const QString& { return n.name; });
    return nodes;
}

}  // namespace

std::vector<FolderNode> listSubfolders(const QString& folder, const CancellationToken& cancel, int maxNodes) {
    ScanState state{cancel, maxNodes};
    return scan(standardizedPath(folder), 0, state);
}

// Each call takes one component: {a, b} below /r goes to /r/a, then /r/a/b, where the empty list
// makes `nodes` the target's children. `parent` must be standardized, or existing nodes may go
// unmatched.
bool insertFolderPath(QStringList components, std::vector<FolderNode>& nodes, const QString& parent,
                      const std::optional<std::vector<FolderNode>>& replacement) {
    if (components.isEmpty()) {
        if (replacement) nodes = *replacement;
        return nodes.empty();
    }
    const QString first = components.takeFirst();
    const QString url = appendingPathComponent(parent, first);
    for (FolderNode& node : nodes) {
        if (standardizedPath(node.url) == url) return insertFolderPath(components, node.children, url, replacement);
    }
    std::vector<FolderNode> children;
    const bool empty = insertFolderPath(components, children, url, replacement);
    nodes.push_back(FolderNode{url, first, std::move(children)});
    sortByLocalizedName(nodes, [](const FolderNode& n) -> const QString& { return n.name; });
    return empty;
}

}  // namespace quill
