#pragma once
#include "Library/LibraryRoot.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QHash>
#include <QUuid>

#include <memory>
#include <vector>

// The sidebar's outline of a window's library: one top-level row per library root,
// in the order given, and under it the root's folder tree (FolderNode), each row
// keyed by its folder's standardized path.
//
// Rows show the name verbatim (a root's displayName, a folder's name) with a
// symbol: "folder.fill" for an online root, "externaldrive.badge.exclamationmark"
// for an offline one, "folder" for a folder. An offline root is drawn in the
// muted ink at 55 %, carries the tooltip L10n::macFolderVolumeOffline(name) and
// has no children (it cannot be opened); other rows use the ink colour. A folder
// has an expander only when it has sub-folders.
//
// setRoots() compares before it changes anything: the same folders in the same
// shape change nothing, or only the rows whose looks changed (dataChanged);
// anything else resets the model. So views keep their expansion, selection and
// scroll position through rebuilds that change nothing.
//
// Main thread (it makes icons).
namespace quill {

class LibraryTreeModel final : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        UrlRole = Qt::UserRole + 1,  // QString: the standardized path
        IsRootRole,                  // bool
        IsOnlineRole,                // bool: the row's root is online
        RootIdRole,                  // QUuid of the row's root
        SymbolRole,                  // QString: the symbol's name
    };

    explicit LibraryTreeModel(QObject* parent = nullptr);
    ~LibraryTreeModel() override;

    void setRoots(const std::vector<LibraryRoot>& roots);
    // The colours rows are drawn in (the view's ink and muted ink).
    void setColors(const QColor& ink, const QColor& muted);

    // The row of a standardized path; invalid when no row has it.
    QModelIndex indexOfURL(const QString& url) const;
    // Every row, parents before children.
    std::vector<QModelIndex> allIndexes() const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    struct Node;
    Node* nodeOf(const QModelIndex& index) const;
    QModelIndex indexOf(const Node* node) const;
    void rebuild(const std::vector<LibraryRoot>& roots);

    std::vector<std::unique_ptr<Node>> roots_;
    QHash<QString, Node*> byURL_;
    QColor ink_;
    QColor muted_;
};

}  // namespace quill
