#include "Platform/AtomicFile.h"
#include "Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quill;

namespace {
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

TEST(AtomicFile, WritesAndReplacesKeepingTheFileMode) {
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("a.json"));
    ASSERT_TRUE(writeFileAtomically(path, "first").has_value());
    ::chmod(QFile::encodeName(path).constData(), 0600);
    ASSERT_TRUE(writeFileAtomically(path, "second").has_value());
    EXPECT_EQ(readAll(path), "second");
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);  // no temporary left
}

TEST(AtomicFile, AnInterruptedWriteLeavesTheOldFileIntact) {
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("sidecar.json"));
    ASSERT_TRUE(writeFileAtomically(path, "old content").has_value());
    setAtomicWriteHookForTesting([](const QString&) { return false; });
    const auto result = writeFileAtomically(path, "new content that never lands");
    setAtomicWriteHookForTesting(nullptr);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().path, path);
    EXPECT_EQ(readAll(path), "old content");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(AtomicFile, FailuresAreClearErrors) {
    test::TempDir dir;
    EXPECT_FALSE(writeFileAtomically(dir.file(QStringLiteral("missing/x.json")), "x").has_value());
    if (::geteuid() != 0) {  // root writes anywhere
        QDir(dir.path()).mkdir(QStringLiteral("ro"));
        ::chmod(QFile::encodeName(dir.file(QStringLiteral("ro"))).constData(), 0500);
        EXPECT_FALSE(writeFileAtomically(dir.file(QStringLiteral("ro/x.json")), "x").has_value());
    }
}

TEST(AtomicFile, RefusesASymlinkedFolderWhenAsked) {
    test::TempDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("real"));
    ASSERT_EQ(::symlink(QFile::encodeName(dir.file(QStringLiteral("real"))).constData(),
                        QFile::encodeName(dir.file(QStringLiteral("link"))).constData()), 0);
    AtomicWriteOptions strict;
    strict.refuseSymlinkedFolder = true;
    EXPECT_FALSE(writeFileAtomically(dir.file(QStringLiteral("link/x")), "x", strict).has_value());
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("real/x"))));
    EXPECT_TRUE(writeFileAtomically(dir.file(QStringLiteral("link/x")), "x").has_value());
}
