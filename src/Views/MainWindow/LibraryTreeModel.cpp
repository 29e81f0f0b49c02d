/*
 * Presents the library's roots and folders to Qt views as a one-column tree. setRoots() compares
 * the incoming data with a private tree of nodes and calls rebuild() when they differ. The nodes
 * are owned from roots_ downwards, while byURL_, the parent links and the model indexes hold plain
 * pointers to them. Those pointers last until the next rebuild, which therefore has to run inside
 * a model reset.
 */
#include "Views/MainWindow/LibraryTreeModel.h"

#include "Library/LibraryPaths.h"
#include "Platform/L10nMessages.h"
#include "Views/Shell/SymbolIcon.h"

#include <functional>

namespace quill {

// One row of the tree. Nodes are held by unique_ptr, so their addresses stay fixed while the
// vectors around them grow, which the plain pointers to them depend on.
struct LibraryTreeModel::Node {
    QString url;  // standardized
    QString name;
    bool isRoot = false;
    bool online = true;
    QUuid rootId;
    Node* parent = nullptr;
    int row = 0;
    std::vector<std::unique_ptr<Node>> children;
};

LibraryTreeModel::LibraryTreeModel(QObject* parent) : QAbstractItemModel(parent) {}
LibraryTreeModel::~LibraryTreeModel() = default;

namespace {

// Walks both trees in step and stops at the first difference in count, path, name or order. It is
// a template because Node is private to the model and can't be named here.
template <typename NodeT>
bool sameFolders(const std::vector<FolderNode>& folders, const std::vector<std::unique_ptr<NodeT>>& nodes) {
    if (folders.size() != nodes.size()) return false;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const auto& node = *nodes[i];
        if (node.url != standardizedPath(folders[i].url) || node.name != folders[i].name) return false;
        if (!sameFolders(folders[i].children, node.children)) return false;
    }
    return true;
}

}  // namespace

void LibraryTreeModel::setRoots(const std::vector<LibraryRoot>& roots) {
    // A root's displayName is left out of this comparison on purpose: a new name alone is handled
    // below with dataChanged, whereas a renamed folder fails sameFolders() and resets the model.
    // The size check also keeps roots_[i] in range, since the loop stops once same is false.
    bool same = roots.size() == roots_.size();
    for (std::size_t i = 0; same && i < roots.size(); ++i) {
        const LibraryRoot& root = roots[i];
        const Node& node = *roots_[i];
        // An offline root lists no folders.
        same = node.rootId == root.id && node.url == standardizedPath(root.url) && node.online == root.isOnline &&
               (!root.isOnline || sameFolders(root.children, node.children));
    }
    if (!same) {
        beginResetModel();
        rebuild(roots);
        endResetModel();
        return;
    }
    for (std::size_t i = 0; i < roots.size(); ++i) {
        Node& node = *roots_[i];
        if (node.name == roots[i].displayName) continue;
        node.name = roots[i].displayName;
        const QModelIndex at = indexOf(&node);
        Q_EMIT dataChanged(at, at);
    }
}

void LibraryTreeModel::rebuild(const std::vector<LibraryRoot>& roots) {
    // byURL_ points into the nodes freed here, so the two are always cleared together.
    roots_.clear();
    byURL_.clear();
    std::function<void(Node&, const std::vector<FolderNode>&)> addFolders = [&](Node& parent,
                                                                               const std::vector<FolderNode>& folders) {
        for (const FolderNode& folder : folders) {
            auto node = std::make_unique<Node>();
            node->url = standardizedPath(folder.url);
            node->name = folder.name;
            node->online = parent.online;
            node->rootId = parent.rootId;
            node->parent = &parent;
            // The node is appended after its own subtree is built. That recursion adds to node's
            // children and not to parent's, so the size read here is still the node's position
            // when it is pushed.
            node->row = int(parent.children.size());
            byURL_.insert(node->url, node.get());
            addFolders(*node, folder.children);
            parent.children.push_back(std::move(node));
        }
    };
    for (const LibraryRoot& root : roots) {
        auto node = std::make_unique<Node>();
        node->url = standardizedPath(root.url);
        node->name = root.displayName;
        node->isRoot = true;
        node->online = root.isOnline;
        node->rootId = root.id;
        node->row = int(roots_.size());
        // A folder's row wins over a root with the same path, in either order: a root never
        // replaces an entry, but a folder's insert does. Of two roots with one path, the first is
        // found by indexOfURL().
        if (!byURL_.contains(node->url)) byURL_.insert(node->url, node.get());
        if (root.isOnline) addFolders(*node, root.children);
        roots_.push_back(std::move(node));
    }
}

void LibraryTreeModel::setColors(const QColor& ink, const QColor& muted) {
    if (ink == ink_ && muted == muted_) return;
    ink_ = ink;
    muted_ = muted;
    const QList<int> roles{Qt::DecorationRole, Qt::ForegroundRole};
    if (!roots_.empty()) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0), roles);
    // One dataChanged covers siblings under a single parent, so the top level is announced first
    // and then the children of each row that has some.
    for (const QModelIndex& at : allIndexes()) {
        const int rows = rowCount(at);
        if (rows > 0) Q_EMIT dataChanged(index(0, 0, at), index(rows - 1, 0, at), roles);
    }
}

QModelIndex LibraryTreeModel::indexOfURL(const QString& url) const {
    const Node* node = byURL_.value(url);
    return node ? indexOf(node) : QModelIndex();
}

// Depth first, in display order: a root, its first folder, everything under that folder, then the
// next folder.
std::vector<QModelIndex> LibraryTreeModel::allIndexes() const {
    std::vector<QModelIndex> all;
    std::function<void(const Node&)> visit = [&](const Node& node) {
        all.push_back(indexOf(&node));
        for (const auto& child : node.children) visit(*child);
    };
    for (const auto& root : roots_) visit(*root);
    return all;
}

LibraryTreeModel::Node* LibraryTreeModel::nodeOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : nullptr;
}

QModelIndex LibraryTreeModel::indexOf(const Node* node) const {
    // The stored row saves a search among the siblings. The const_cast is needed because
    // createIndex() takes a non-const pointer.
    return createIndex(node->row, 0, const_cast<Node*>(node));
}

QModelIndex LibraryTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    const auto& list = parent.isValid() ? nodeOf(parent)->children : roots_;
    if (row >= int(list.size())) return {};
    return indexOf(list[std::size_t(row)].get());
}

QModelIndex LibraryTreeModel::parent(const QModelIndex& child) const {
    const Node* node = nodeOf(child);
    return node && node->parent ? indexOf(node->parent) : QModelIndex();
}

int LibraryTreeModel::rowCount(const QModelIndex& parent) const {
    // Children hang from column 0 alone, as Qt expects of tree models.
    if (parent.column() > 0) return 0;
    return int(parent.isValid() ? nodeOf(parent)->children.size() : roots_.size());
}

int LibraryTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

bool LibraryTreeModel::hasChildren(const QModelIndex& parent) const {
    return rowCount(parent) > 0;
}

QVariant LibraryTreeModel::data(const QModelIndex& index, int role) const {
    const Node* node = nodeOf(index);
    if (!node) return {};
    const bool offlineRoot = node->isRoot && !node->online;
    const QString symbol = !node->isRoot         ? QStringLiteral("folder")
                           : offlineRoot         ? QStringLiteral("externaldrive.badge.exclamationmark")
                                                 : QStringLiteral("folder.fill");
    QColor color = offlineRoot ? muted_ : ink_;
    // Scales the alpha the muted colour already has: 1.0 becomes 0.55, and 0.8 becomes 0.44.
    if (offlineRoot) color.setAlphaF(color.alphaF() * 0.55f);
    switch (role) {
        case Qt::DisplayRole:
            return node->name;
        case Qt::DecorationRole:
            return SymbolIcon::icon(symbol, color);
        case Qt::ForegroundRole:
            // Until setColors() supplies an ink, the colour of an online row is invalid; an empty
            // value then lets the view use its own text colour.
            return color.isValid() ? QVariant(color) : QVariant();
        case Qt::ToolTipRole:
            return offlineRoot ? QVariant(L10n::macFolderVolumeOffline(node->name)) : QVariant();
        case UrlRole:
            return node->url;
        case IsRootRole:
            return node->isRoot;
        case IsOnlineRole:
            return node->online;
        case RootIdRole:
            return node->rootId;
        case SymbolRole:
            return symbol;
        default:
            return {};
    }
}

}  // namespace quill
