/*
 * Checks the outbox's limits on the number of reports and on their total size, and the access
 * rights of its folder and files. Reports enter through spool and pending lists them oldest first,
 * so the payloads are numbered or lettered to show which ones survived.
 */
#include "Platform/CrashReport/CrashReportOutbox.h"

#include "Support/TestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace quill;

TEST(CrashReportOutbox, KeepsTheFiftyNewestInAnOwnerOnlyFolder) {
    test::TempDir dir;
    CrashReportOutbox outbox(dir.file(QStringLiteral("Reports")));
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(outbox.spool(QByteArray::number(i)).has_value());
    const QStringList pending = outbox.pending();
    ASSERT_EQ(pending.size(), CrashReportOutbox::kMaxReports);
    for (int i = 0; i < pending.size(); ++i) {
        QFile file(pending[i]);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Of 0 to 59 the first ten were dropped, so index 0 holds 10 and index 49 holds 59.
        EXPECT_EQ(file.readAll(), QByteArray::number(i + 10));
        EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
    }
    EXPECT_EQ(QFileInfo(outbox.folder()).permissions() & (QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup), 0);
}

TEST(CrashReportOutbox, KeepsAtMostFiveMegabytesDroppingTheOldestAndOthersFilesStay) {
    test::TempDir dir;
    CrashReportOutbox outbox(dir.path());
    QFile other(dir.file(QStringLiteral("notes.txt")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    const QByteArray twoMegabytes(2 * 1024 * 1024, 'x');
    // Each report is 2 MiB plus one letter; three exceed the limit and two fit, so the one ending
    // in a goes.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(outbox.spool(twoMegabytes + char('a' + i)).has_value());
    const QStringList pending = outbox.pending();
    ASSERT_EQ(pending.size(), 2);
    QFile newest(pending[1]);
    ASSERT_TRUE(newest.open(QIODevice::ReadOnly));
    EXPECT_TRUE(newest.readAll().endsWith('c'));
    ASSERT_TRUE(outbox.spool(QByteArray(6 * 1024 * 1024, 'y')).has_value());  // larger than the whole outbox
    // The spool call succeeded, yet neither the oversized report nor the two before it remain.
    EXPECT_TRUE(outbox.pending().isEmpty());
    EXPECT_TRUE(QFile::exists(other.fileName()));
}
