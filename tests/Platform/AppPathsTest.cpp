/*
 * Checks that the application's folder paths land below a test's isolated root, and that creating
 * a private folder gives owner-only modes without altering a folder that was there before. Each
 * test makes its own IsolatedEnvironment first, because the expected paths are built from its
 * root.
 */
#include "Platform/AppPaths.h"
#include "Support/TestSupport.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace quill;

TEST(AppPaths, TestModeRedirectsEveryLocation) {
    test::IsolatedEnvironment env;
    const QString root = env.root();
    EXPECT_EQ(AppPaths::applicationSupport(), root + QStringLiteral("/data"));
    EXPECT_EQ(AppPaths::caches(), root + QStringLiteral("/cache"));
    // Only the prefix is compared, so the test does not depend on the folder's name below the
    // root.
    EXPECT_TRUE(AppPaths::temporary().startsWith(root));
    EXPECT_EQ(AppPaths::modelsDirectory(), root + QStringLiteral("/data/Quillmarrow/Models"));
    EXPECT_EQ(AppPaths::lutsDirectory(), root + QStringLiteral("/data/Quillmarrow/LUTs"));
    EXPECT_EQ(AppPaths::aiBakesDirectory(), root + QStringLiteral("/data/org.quillmarrow.Quillmarrow/AIBakes/v1"));
    EXPECT_EQ(AppPaths::thumbnailsDirectory(), root + QStringLiteral("/cache/org.quillmarrow.Quillmarrow/Thumbnails/v2"));
}

TEST(AppPaths, CreatedFoldersAreOwnerOnlyAndExistingOnesKeepTheirMode) {
    test::IsolatedEnvironment env;
    ::mkdir(QFile::encodeName(env.root() + QStringLiteral("/data")).constData(), 0755);
    const auto made = AppPaths::ensurePrivateDirectory(AppPaths::aiBakesDirectory());
    ASSERT_TRUE(made.has_value()) << made.error().toStdString();
    struct stat st {};
    // Looks at the deepest folder and at the topmost new one: a mode applied to the last level
    // alone would show at the second.
    for (const QString& p : {AppPaths::aiBakesDirectory(), env.root() + QStringLiteral("/data/org.quillmarrow.Quillmarrow")}) {
        ASSERT_EQ(::stat(QFile::encodeName(p).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << p.toStdString();
    }
    ASSERT_EQ(::stat(QFile::encodeName(env.root() + QStringLiteral("/data")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_TRUE(AppPaths::ensurePrivateDirectory(AppPaths::aiBakesDirectory()).has_value());  // idempotent
}

TEST(AppPaths, AFileInTheWayIsAnError) {
    test::IsolatedEnvironment env;
    QFile f(env.root() + QStringLiteral("/blocker"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Leaves an empty regular file, below which no folder can be made, not even by root.
    f.close();
    EXPECT_FALSE(AppPaths::ensurePrivateDirectory(env.root() + QStringLiteral("/blocker/sub")).has_value());
}
