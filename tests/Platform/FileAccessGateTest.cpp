/*
 * Checks that the gate grants access only to paths that exist and can be read, that it counts
 * starts and stops, and that tests can swap the shared instance.
 */
#include "Platform/FileAccessGate.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

using namespace quill;

TEST(FileAccessGate, StartsOnlyOnPathsThatCanBeRead) {
    test::TempDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("locked"));
    QFile file(dir.file(QStringLiteral("photo.jpg")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    FileAccessGate gate;
    EXPECT_TRUE(gate.startAccessing(dir.path()));
    EXPECT_TRUE(gate.startAccessing(file.fileName()));
    EXPECT_FALSE(gate.startAccessing(dir.file(QStringLiteral("missing"))));
    EXPECT_FALSE(gate.startAccessing(QString()));
    if (::geteuid() != 0) {  // root reads everything
        ::chmod(QFile::encodeName(dir.file(QStringLiteral("locked"))).constData(), 0300);
        // Mode 0300 leaves write and search but no read permission, so the folder exists and is
        // still refused.
        EXPECT_FALSE(gate.startAccessing(dir.file(QStringLiteral("locked"))));
        ::chmod(QFile::encodeName(dir.file(QStringLiteral("locked"))).constData(), 0700);
    }
    gate.stopAccessing(dir.path());
    // Only the two granted starts count; refused paths add nothing.
    EXPECT_EQ(gate.startedCount(), 2);
    EXPECT_EQ(gate.stoppedCount(), 1);

    FileAccessGate counting;
    FileAccessGate::setSharedForTesting(&counting);
    EXPECT_EQ(&FileAccessGate::shared(), &counting);
    // The shared gate is now a local object, so it must be unset before that object goes out of
    // scope.
    FileAccessGate::setSharedForTesting(nullptr);
    EXPECT_NE(&FileAccessGate::shared(), &counting);
}
