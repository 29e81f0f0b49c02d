/*
 * Checks the life of a private work folder: it is created under the application's temporary
 * folder, open to its owner only, and removed when its object is destroyed. After release() the
 * object no longer has a path and the caller removes the folder with removeWorkFolder.
 */
#include "Platform/Download/PrivateWorkFolder.h"
#include "Platform/AppPaths.h"
#include "Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace quill;

TEST(PrivateWorkFolder, IsNewOwnerOnlyAndRemovedWithoutFollowingLinks) {
    test::IsolatedEnvironment env;
    test::TempDir outside;
    // Lies behind the link made below, so it survives only if the removal does not descend through
    // links.
    QFile keep(outside.file(QStringLiteral("keep")));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();

    QString path;
    {
        PrivateWorkFolder work(QStringLiteral("Quillmarrow-Test-"));
        path = work.path();
        ASSERT_FALSE(path.isEmpty());
        EXPECT_EQ(QFileInfo(path).path(), AppPaths::temporary());
        EXPECT_EQ(QFileInfo(path).fileName().size(), qsizetype(strlen("Quillmarrow-Test-")) + 36);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        // The mask drops the file type bits and leaves the permissions.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        PrivateWorkFolder other(QStringLiteral("Quillmarrow-Test-"));
        // Both folders exist at once with the same prefix, so the rest of the name must differ.
        EXPECT_NE(other.path(), path);
        // A link to a folder outside: removing the work folder removes the link only.
        ASSERT_TRUE(QFile::link(outside.path(), path + QStringLiteral("/link")));
        QDir().mkpath(path + QStringLiteral("/a/b"));
    }
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(QFileInfo::exists(keep.fileName()));

    PrivateWorkFolder released(QStringLiteral("Quillmarrow-Test-"));
    const QString owned = released.release();
    EXPECT_TRUE(released.path().isEmpty());
    EXPECT_TRUE(QFileInfo(owned).isDir());
    EXPECT_TRUE(removeWorkFolder(owned));
    EXPECT_FALSE(QFileInfo::exists(owned));
    EXPECT_TRUE(removeWorkFolder(owned)) << "a missing folder counts as removed";
}
