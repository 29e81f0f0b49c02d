#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

// Checks that file operations lose nothing: a record of the SHA-256 of every
// regular file under some folders and in the Trash folders that could receive
// them, taken before and after an operation.
//
//   test::TrashSandbox trash(root);                 // the user's Trash inside the test
//   const auto before = test::FileInventory::take({root});
//   ... operate ...
//   const auto after = test::FileInventory::take({root});
//   EXPECT_TRUE(test::lostContents(before, after).isEmpty());
//   EXPECT_EQ(after.hashAt(newPath), before.hashAt(oldPath));
//   EXPECT_TRUE(after.isTrashed(before.hashAt(gonePath)));
//
// Links are listed as nothing (never followed). The Trash folders are the user's
// (XDG_DATA_HOME/Trash) and, for each folder on another mount than the user's
// data folder, that mount's top-directory trashes (.Trash-<uid>, .Trash/<uid>).
namespace quill::test {

// Points XDG_DATA_HOME (so the user's Trash) into `root` while it lives.
class TrashSandbox {
public:
    explicit TrashSandbox(const QString& root);
    ~TrashSandbox();
    TrashSandbox(const TrashSandbox&) = delete;
    TrashSandbox& operator=(const TrashSandbox&) = delete;
    QString trashFolder() const;

private:
    QString dataHome_;
    std::optional<QByteArray> previous_;
};

struct FileInventory {
    std::map<QString, QByteArray> files;  // path → SHA-256 (hex), Trash entries included

    static FileInventory take(const QStringList& folders);
    std::optional<QByteArray> hashAt(const QString& path) const;
    // A file with this content lies in a Trash's "files" folder, with its .trashinfo.
    bool isTrashed(const std::optional<QByteArray>& hash) const;
    // Regular files outside the Trash folders, by path.
    QStringList paths() const;
};

// The paths in `before` whose content is found nowhere in `after`.
QStringList lostContents(const FileInventory& before, const FileInventory& after);

}  // namespace quill::test
