/*
 * Exercises replacing a whole file through a hidden temporary in the target's folder: the content
 * and mode that result, what a failed write leaves behind, how temporaries are named, and when
 * stale ones are removed. Each test works in its own TempDir, so a folder listing shows exactly
 * what the writes left there. The test hook is shared state outside the tests, called while the
 * temporary exists; its return value decides whether the write goes on.
 */
#include "Platform/AtomicFile.h"
#include "Support/TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <ctime>

using namespace quill;

namespace {}  // namespace

TEST(AtomicFile, WritesAndReplacesKeepingTheFileMode) {
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("a.json"));
    ASSERT_TRUE(writeFileAtomically(path, "first").has_value());
    ::chmod(QFile::encodeName(path).constData(), 0600);
    // The mode was narrowed to 0600 between the two writes, so this one has to carry it over to
    // the file that replaces the old one.
    ASSERT_TRUE(writeFileAtomically(path, "second").has_value());
    EXPECT_EQ(test::readFile(path), "second");
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);  // no temporary left
}

TEST(AtomicFile, AnInterruptedWriteLeavesTheOldFileIntact) {
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("sidecar.json"));
    ASSERT_TRUE(writeFileAtomically(path, "old content").has_value());
    // Returning false makes the write fail at the point where the hook runs, which stands in for
    // an interruption.
    setAtomicWriteHookForTesting([](const QString&) { return false; });
    const auto result = writeFileAtomically(path, "new content that never lands");
    // Reset before the first ASSERT, which returns from the test on failure and would leave the
    // hook refusing later writes.
    setAtomicWriteHookForTesting(nullptr);
    ASSERT_FALSE(result.has_value());
    // The error carries the target's path, not the temporary's.
    EXPECT_EQ(result.error().path, path);
    EXPECT_EQ(test::readFile(path), "old content");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(AtomicFile, FailuresAreClearErrors) {
    test::TempDir dir;
    // A write does not create the missing parent folder.
    EXPECT_FALSE(writeFileAtomically(dir.file(QStringLiteral("missing/x.json")), "x").has_value());
    if (::geteuid() != 0) {  // root writes anywhere
        // Mode 0500 lets the owner list and enter the folder but not create entries in it.
        QDir(dir.path()).mkdir(QStringLiteral("ro"));
        ::chmod(QFile::encodeName(dir.file(QStringLiteral("ro"))).constData(), 0500);
        EXPECT_FALSE(writeFileAtomically(dir.file(QStringLiteral("ro/x.json")), "x").has_value());
    }
}

TEST(AtomicFile, RefusesASymlinkedFolderWhenAsked) {
    test::TempDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("real"));
    ASSERT_EQ(::symlink(QFile::encodeName(dir.file(QStringLiteral("real"))).constData(),
                        QFile::encodeName(dir.file(QStringLiteral("link"))).constData()),
              0);
    AtomicWriteOptions strict;
    strict.refuseSymlinkedFolder = true;
    EXPECT_FALSE(writeFileAtomically(dir.file(QStringLiteral("link/x")), "x", strict).has_value());
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("real/x"))));
    // The same path works with default options, which shows that the link is usable and that the
    // refusal above came from the option.
    EXPECT_TRUE(writeFileAtomically(dir.file(QStringLiteral("link/x")), "x").has_value());
}

TEST(AtomicFile, TemporariesAreRecognisableAndNameTheirKind) {
    const struct {
        const char* name;
        // The ending the target's name must have; empty accepts any target. In
        // .photo.tif.msk.quilltmp-3k9z1 the target is photo.tif.msk, so .msk and the full name
        // match while .json does not.
        const char* kind;
        bool matches;
    } cases[] = {
        {".photo.tif.msk.quilltmp-3k9z1", "", true},
        {".photo.tif.msk.quilltmp-3k9z1", ".msk", true},
        {".photo.tif.msk.quilltmp-3k9z1", "photo.tif.msk", true},
        {".photo.tif.msk.quilltmp-3k9z1", ".json", false},
        {".photo.tif.json.tmp-1a2b", ".json", true},        // the earlier form
        {".photo.tif.json.tmp-1a2b3c4d5", ".json", false},  // too many digits for it
        {"photo.tif.msk.quilltmp-3k9z1", "", false},        // not hidden
        {".photo.tif.msk.quilltmp-", "", false},            // no digits
        {".photo.tif.msk.quilltmp-3K9Z1", "", false},       // not base 36 as written
        {"..quilltmp-1", "", false},                        // no target name
        {".notes.msk", ".msk", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isAtomicWriteTemporary(QString::fromUtf8(c.name), QString::fromUtf8(c.kind)), c.matches)
            << c.name << " / " << c.kind;

    // A long name keeps its ending (the kind), cut on a whole UTF-8 character.
    test::TempDir dir;
    // 249 bytes: the last 200 begin inside a two-byte character.
    const QString longName = QString(120, QChar(0x00E9)) + QStringLiteral(".tiff.msk");
    QStringList seen;
    // Lists the folder while the temporary is on disk and the target is not yet, so one name is
    // expected. Returning true lets the write finish.
    setAtomicWriteHookForTesting([&](const QString&) {
        seen = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        return true;
    });
    ASSERT_TRUE(writeFileAtomically(dir.file(longName), "mask").has_value());
    setAtomicWriteHookForTesting(nullptr);
    ASSERT_EQ(seen.size(), 1);
    // A dot, the 249 bytes, .quilltmp- and a single digit would make 261 bytes, above the 255 that
    // common Linux file systems allow for a name, so the target's part has to be shortened from
    // the front.
    EXPECT_TRUE(isAtomicWriteTemporary(seen[0], QStringLiteral(".tiff.msk"))) << seen[0].toStdString();
    // Skips the leading dot. Each é takes two bytes from an even offset, and 249 - 200 = 49 is
    // odd, so a plain byte cut would start with half a character.
    EXPECT_TRUE(QStringView(seen[0]).mid(1).startsWith(QChar(0x00E9)));
}

TEST(AtomicFile, AWriteRemovesItsKindsStaleTemporaries) {
    test::TempDir dir;
    // Makes a 7-byte file, dated an hour back if old is set. The ASSERTs leave only this lambda
    // when they fail, not the test.
    const auto make = [&](const QString& name, bool old) {
        QFile f(dir.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("partial");
        f.close();
        if (old) {
            // The first entry is the access time, left alone by UTIME_OMIT; the second is the
            // modification time, which is what makes the file count as stale.
            const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(dir.file(name)).constData(), times, 0), 0);
        }
    };
    make(QStringLiteral(".a.jpg.json.quilltmp-1"), true);
    make(QStringLiteral(".b.jpg.json.tmp-2"), true);
    make(QStringLiteral(".c.jpg.json.quilltmp-3"), false);  // young: a write may still be running
    make(QStringLiteral(".d.jpg.msk.quilltmp-4"), true);    // another kind
    make(QStringLiteral(".e.jpg.json"), true);              // not a temporary
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral(".f.jpg.json.quilltmp-5")));  // not a file

    // By default a write clears only its own target's temporaries.
    ASSERT_TRUE(writeFileAtomically(dir.file(QStringLiteral("a.jpg.json")), "{}").has_value());
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral(".a.jpg.json.quilltmp-1"))));
    // Just as old and also a .json temporary, but its target is b.jpg.json, not the file written.
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral(".b.jpg.json.tmp-2"))));

    AtomicWriteOptions sidecars;
    // Widens the cleanup to temporaries of any .json target in the folder, so writing z.jpg.json
    // now removes the one for b.jpg.json.
    sidecars.temporaryKind = QStringLiteral(".json");
    ASSERT_TRUE(writeFileAtomically(dir.file(QStringLiteral("z.jpg.json")), "{}", sidecars).has_value());
    QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral(".c.jpg.json.quilltmp-3"), QStringLiteral(".d.jpg.msk.quilltmp-4"),
                                 QStringLiteral(".e.jpg.json"), QStringLiteral(".f.jpg.json.quilltmp-5"),
                                 QStringLiteral("a.jpg.json"), QStringLiteral("z.jpg.json")}));

    // The explicit sweep counts what it removed and what it kept.
    const TemporarySweep sweep = removeStaleTemporaries(dir.path(), {}, std::chrono::seconds(0));
    // With no kind and a minimum age of zero, the young .c and the .msk one both go, 7 bytes each.
    // The plain file .e and the folder .f stay but are not counted as kept.
    EXPECT_EQ(sweep.removed, 2);
    EXPECT_EQ(sweep.removedBytes, 14);
    EXPECT_EQ(sweep.kept, 0);
}
