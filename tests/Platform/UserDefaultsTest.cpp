/*
 * Checks the JSON-backed settings store: typed writes, typed reads that return nothing on a
 * mismatch, and what happens when the file, its folder or its lock causes trouble. An instance
 * keeps its values in memory, and a write takes a lock, merges with what is on disk and replaces
 * the file in one step. Many tests therefore open a second instance on the same path, which shows
 * what was really stored rather than what the first one remembers. Failures are injected through a
 * hook in the atomic writer, and a helper process plays a foreign lock holder.
 */
#include "Platform/UserDefaults.h"

#include "Platform/AtomicFile.h"
#include "Platform/FileLock.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QPointF>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QThread>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

using namespace quill;

TEST(UserDefaults, RoundTripsTypedValuesThroughTheStore) {
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("s.json"));
    {
        UserDefaults d(path);
        // The explicit length is needed because the data begins with a zero byte, where a plain C
        // string would end.
        d.set(QStringLiteral("quillmarrow.profiles.v3"), QByteArray("\x00\x01json", 6));
        d.set(QStringLiteral("quillmarrow.aiBakeCacheMaxMB.v1"), 250);
        d.set(QStringLiteral("quillmarrow.flag.v1"), true);
        d.set(QStringLiteral("quillmarrow.ratio.v1"), 0.75);
        d.set(QStringLiteral("quillmarrow.roots.v2"), QStringList{QStringLiteral("/a"), QStringLiteral("/b")});
        d.set(QStringLiteral("quillmarrow.name.v1"), QStringLiteral("Grüße"));
    }
    UserDefaults d(path);  // a fresh reader sees what was stored
    EXPECT_EQ(d.data(QStringLiteral("quillmarrow.profiles.v3")), QByteArray("\x00\x01json", 6));
    EXPECT_EQ(d.integer(QStringLiteral("quillmarrow.aiBakeCacheMaxMB.v1")), 250);
    // The getter returns an optional, so comparing with true also fails when the value is absent.
    EXPECT_EQ(d.boolean(QStringLiteral("quillmarrow.flag.v1")), true);
    EXPECT_EQ(d.number(QStringLiteral("quillmarrow.ratio.v1")), 0.75);
    EXPECT_EQ(d.stringList(QStringLiteral("quillmarrow.roots.v2")),
              (QStringList{QStringLiteral("/a"), QStringLiteral("/b")}));
    EXPECT_EQ(d.string(QStringLiteral("quillmarrow.name.v1")), QStringLiteral("Grüße"));
}

TEST(UserDefaults, WrongTypesAndMissingKeysReadAsAbsent) {
    test::TempDir dir;
    UserDefaults d(dir.file(QStringLiteral("new/folder/s.json")));  // the first write makes the folder
    ASSERT_TRUE(d.set(QStringLiteral("text"), QStringLiteral("abc")));
    d.set(QStringLiteral("half"), 2.5);
    d.set(QStringLiteral("bytes"), QByteArray("xyz"));
    // These checks test whether the optional holds a value, not the value itself; an empty
    // optional is what a wrong type must give.
    EXPECT_FALSE(d.integer(QStringLiteral("text")));
    EXPECT_FALSE(d.number(QStringLiteral("text")));
    EXPECT_FALSE(d.boolean(QStringLiteral("text")));
    // A fraction is not rounded or cut to fit: 2.5 has no integer reading.
    EXPECT_FALSE(d.integer(QStringLiteral("half")));
    EXPECT_FALSE(d.data(QStringLiteral("text")));
    EXPECT_FALSE(d.stringList(QStringLiteral("text")));
    EXPECT_FALSE(d.string(QStringLiteral("bytes")));
    EXPECT_FALSE(d.integer(QStringLiteral("missing")));
    EXPECT_FALSE(d.contains(QStringLiteral("missing")));
}

TEST(UserDefaults, SignalsOnlyRealChanges) {
    test::TempDir dir;
    UserDefaults d(dir.file(QStringLiteral("s.json")));
    QSignalSpy spy(&d, &UserDefaults::changed);
    d.set(QStringLiteral("k"), 1);
    d.set(QStringLiteral("k"), 1);
    d.set(QStringLiteral("k"), 2);
    d.remove(QStringLiteral("k"));
    d.remove(QStringLiteral("k"));
    // Five calls, three signals: the repeated set to 1 and the second remove change nothing and
    // stay silent.
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("k"));
}

TEST(UserDefaults, TestsGetTheirOwnStandardStore) {
    test::IsolatedEnvironment env;
    // Written through the global accessor and read through the environment, which shows that both
    // reach the same store under the test's own root.
    UserDefaults::standard().set(QStringLiteral("isolated"), 7);
    EXPECT_EQ(env.defaults().integer(QStringLiteral("isolated")), 7);
    EXPECT_TRUE(env.defaults().fileName().startsWith(env.root()));
}

namespace {

QStringList filesIn(const QString& folder) {
    // Hidden files are listed too, so a leftover temporary file with a leading dot would be
    // noticed.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

// Takes the lock named by its argument, says so, and holds it until killed.
const test::Helper holdLock("hold-lock", [](const QStringList& args) {
    // Without an argument, value(0) gives an empty name instead of failing on the index.
    auto lock = FileLock::acquire(args.value(0));
    if (!lock) return 1;
    std::fputs("locked\n", stdout);
    // Output to a pipe is buffered, so without the flush the parent would not see the line while
    // this process sleeps.
    std::fflush(stdout);
    // Longer than the ten seconds the parent waits for the line, so the lock is still held when
    // the parent tries it.
    QThread::sleep(60);
    return 0;
});

}  // namespace

TEST(UserDefaults, ReadsTheOlderIniStoreOnce) {
    test::TempDir dir;
    const QString ini = dir.file(QStringLiteral("s.ini"));
    {
        // QSettings writes its pending values when it is destroyed, so this scope must close
        // before the import reads the file.
        QSettings older(ini, QSettings::IniFormat);
        // The length of 19 covers 18 written bytes and the literal's closing zero byte, so the
        // import must keep control, high and zero bytes alike.
        older.setValue(QStringLiteral("quillmarrow.profiles.v3"), QByteArray("[{\"a\": \"x,y=z\"}]\x01\xff", 19));
        older.setValue(QStringLiteral("quillmarrow.aiBakeCacheMaxMB.v1"), 250);
        older.setValue(QStringLiteral("quillmarrow.flag.v1"), true);
        older.setValue(QStringLiteral("quillmarrow.ratio.v1"), 0.75);
        // The comma inside the second element must not split it in two, as commas also separate
        // list items in the INI format.
        older.setValue(QStringLiteral("quillmarrow.roots.v2"),
                       QStringList{QStringLiteral("/a"), QStringLiteral("/b, c")});
        older.setValue(QStringLiteral("quillmarrow.name.v1"), QStringLiteral("Grüße; \"quoted\""));
    }
    const QString path = dir.file(QStringLiteral("s.json"));
    {
        UserDefaults d(path, ini);
        EXPECT_EQ(d.data(QStringLiteral("quillmarrow.profiles.v3")), QByteArray("[{\"a\": \"x,y=z\"}]\x01\xff", 19));
        EXPECT_EQ(d.integer(QStringLiteral("quillmarrow.aiBakeCacheMaxMB.v1")), 250);
        EXPECT_EQ(d.boolean(QStringLiteral("quillmarrow.flag.v1")), true);
        EXPECT_EQ(d.number(QStringLiteral("quillmarrow.ratio.v1")), 0.75);
        EXPECT_EQ(d.stringList(QStringLiteral("quillmarrow.roots.v2")),
                  (QStringList{QStringLiteral("/a"), QStringLiteral("/b, c")}));
        EXPECT_EQ(d.string(QStringLiteral("quillmarrow.name.v1")), QStringLiteral("Grüße; \"quoted\""));
        EXPECT_TRUE(QFile::exists(path)) << "carried over at once";
        // The INI file still says true, so reading false below proves that the JSON store wins
        // once it exists.
        d.set(QStringLiteral("quillmarrow.flag.v1"), false);
    }
    const UserDefaults next(path, ini);  // reads the store, not the older file again
    EXPECT_EQ(next.integer(QStringLiteral("quillmarrow.aiBakeCacheMaxMB.v1")), 250);
    EXPECT_EQ(next.boolean(QStringLiteral("quillmarrow.flag.v1")), false);
}

// A write can fail at each step of replacing the file (a full disk while writing,
// a failing flush or rename, a folder that cannot be written, as for root too):
// the store stays byte-identical, the caller hears of it, and the change is kept
// in memory and written with the next write that succeeds.
TEST(UserDefaults, AFailedWriteLeavesTheStoreIntactAndIsReported) {
    // Each case names the step that fails and the errno it fails with.
    const struct {
        AtomicWriteStep step;
        int error;
    } cases[] = {{AtomicWriteStep::create, EROFS},
                 {AtomicWriteStep::create, EACCES},
                 {AtomicWriteStep::write, ENOSPC},
                 {AtomicWriteStep::flush, EIO},
                 {AtomicWriteStep::rename, EIO}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.step));
        test::TempDir dir;
        const QString path = dir.file(QStringLiteral("s.json"));
        UserDefaults d(path);
        // A good first save gives the failed one something to damage; the sizes and fill bytes
        // differ, so old and new content cannot be confused.
        ASSERT_TRUE(d.set(QStringLiteral("quillmarrow.profiles.v3"), QByteArray(27 * 1024, 'p')));
        const QByteArray before = test::readFile(path);
        const QStringList filesBefore = filesIn(dir.path());

        // Returning 0 lets a step go ahead; only the step under test gets its error.
        setAtomicWriteFaultForTesting(
            [&](const QString&, AtomicWriteStep step) { return step == c.step ? c.error : 0; });
        const auto failed = d.set(QStringLiteral("quillmarrow.profiles.v3"), QByteArray(28 * 1024, 'q'));
        // A second failure in a row: both changes must stay pending, not just the latest.
        const auto alsoFailed = d.set(QStringLiteral("quillmarrow.other.v1"), 1);
        // Cleared before the first assertion, because a failing ASSERT leaves the function and the
        // hook refers to local variables.
        setAtomicWriteFaultForTesting(nullptr);

        ASSERT_FALSE(failed);
        EXPECT_FALSE(alsoFailed);
        EXPECT_TRUE(failed.error().message.contains(QString::fromLocal8Bit(std::strerror(c.error))))
            << failed.error().message.toStdString();
        EXPECT_EQ(test::readFile(path), before);
        EXPECT_EQ(filesIn(dir.path()), filesBefore) << "no temporary file left";
        // The fresh instance reads the disk and finds the old 27 KB, while d below already answers
        // with the new 28 KB.
        EXPECT_EQ(UserDefaults(path).data(QStringLiteral("quillmarrow.profiles.v3")), QByteArray(27 * 1024, 'p'));
        EXPECT_EQ(d.data(QStringLiteral("quillmarrow.profiles.v3")), QByteArray(28 * 1024, 'q')) << "kept in memory";
        EXPECT_TRUE(d.hasUnsavedChanges());

        // Saving an unrelated key also writes the two changes left from the failed attempts.
        ASSERT_TRUE(d.set(QStringLiteral("quillmarrow.third.v1"), 3));
        EXPECT_FALSE(d.hasUnsavedChanges());
        UserDefaults next(path);
        EXPECT_EQ(next.data(QStringLiteral("quillmarrow.profiles.v3")), QByteArray(28 * 1024, 'q'));
        EXPECT_EQ(next.integer(QStringLiteral("quillmarrow.other.v1")), 1);
        EXPECT_EQ(next.integer(QStringLiteral("quillmarrow.third.v1")), 3);
    }
}

TEST(UserDefaults, AReadOnlyFolderIsReportedWithoutPrivileges) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere; the injected failures above cover this";
    test::TempDir dir;
    const QString folder = dir.file(QStringLiteral("ro"));
    QDir(dir.path()).mkdir(QStringLiteral("ro"));
    UserDefaults d(folder + QStringLiteral("/s.json"));
    ASSERT_TRUE(d.set(QStringLiteral("k"), 1));
    ::chmod(QFile::encodeName(folder).constData(), 0500);
    // Mode 0500 still allows reading and entering the folder but not creating files in it, so no
    // replacement file can be made even though s.json exists.
    EXPECT_FALSE(d.set(QStringLiteral("k"), 2));
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    // The permissions are restored by now. The disk has the old 1, memory the refused 2.
    EXPECT_EQ(UserDefaults(folder + QStringLiteral("/s.json")).integer(QStringLiteral("k")), 1);
    EXPECT_EQ(d.integer(QStringLiteral("k")), 2);
}

// Two instances stand for two running copies of the program: each write re-reads
// the store, so neither drops the other's keys.
TEST(UserDefaults, WritesKeepChangesOfAnotherCopy) {
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("s.json"));
    UserDefaults first(path);
    // Both instances start from an empty store, so each learns of the other's keys only from the
    // file.
    UserDefaults second(path);
    QSignalSpy heard(&first, &UserDefaults::changed);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(first.set(QStringLiteral("first.%1").arg(i), i));
        ASSERT_TRUE(second.set(QStringLiteral("second.%1").arg(i), i));
    }
    // Second never set this key itself, and first must not bring it back with its later write.
    ASSERT_TRUE(second.remove(QStringLiteral("first.0")));
    // The callback gets the current value, or nothing if the key is absent, and returns the new
    // one. First finds none and stores 1; second must see that 1 on disk to reach 2.
    ASSERT_TRUE(first.update(QStringLiteral("count"), [](const std::optional<QVariant>& v) {
        return std::optional<QVariant>(v ? v->toLongLong() + 1 : 1);
    }));
    ASSERT_TRUE(second.update(QStringLiteral("count"), [](const std::optional<QVariant>& v) {
        return std::optional<QVariant>(v ? v->toLongLong() + 1 : 1);
    }));
    // Second wrote last, so first needs a reload before its memory shows the count of 2.
    first.reload();
    UserDefaults next(path);
    for (const UserDefaults* d : {&first, &next}) {
        EXPECT_FALSE(d->contains(QStringLiteral("first.0")));
        for (int i = 1; i < 5; ++i) EXPECT_EQ(d->integer(QStringLiteral("first.%1").arg(i)), i);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(d->integer(QStringLiteral("second.%1").arg(i)), i);
        EXPECT_EQ(d->integer(QStringLiteral("count")), 2);
    }
    QStringList keys;
    for (const auto& args : heard) keys.append(args.at(0).toString());
    // Only second set this key, so first can have announced it only after finding it in the file.
    EXPECT_TRUE(keys.contains(QStringLiteral("second.4"))) << "a change found on disk is announced";
}

TEST(UserDefaults, AStoreThatDoesNotParseIsSetAsideNotReadAsTheTruth) {
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("s.json"));
    {
        UserDefaults d(path);
        d.set(QStringLiteral("a"), QStringLiteral("kept"));
        d.set(QStringLiteral("b"), QByteArray(4096, 'b'));
    }
    const QByteArray whole = test::readFile(path);
    QFile cut(path);
    // WriteOnly truncates the file, so just the first half of the JSON remains, as after an
    // interrupted plain write.
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(whole.left(whole.size() / 2));
    cut.close();

    UserDefaults d(path);
    // Nothing is salvaged from the half file: even a key that might lie in the intact part reads
    // as absent.
    EXPECT_FALSE(d.contains(QStringLiteral("a")));
    EXPECT_FALSE(d.contains(QStringLiteral("b")));
    ASSERT_TRUE(d.set(QStringLiteral("c"), 1));
    // The next save starts a new store, while the damaged bytes survive unchanged beside it.
    EXPECT_EQ(test::readFile(path + QStringLiteral(".unreadable")), whole.left(whole.size() / 2));
    EXPECT_EQ(UserDefaults(path).integer(QStringLiteral("c")), 1);
}

TEST(UserDefaults, ValuesWithoutAStoredFormAreRefused) {
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("s.json"));
    UserDefaults d(path);
    ASSERT_TRUE(d.set(QStringLiteral("ratio"), 0.5));
    // JSON has no form for NaN or infinity, and a QPointF is none of the stored types.
    for (const QVariant& v : {QVariant(std::nan("")), QVariant(HUGE_VAL), QVariant(QPointF(1, 2))}) {
        EXPECT_FALSE(d.set(QStringLiteral("ratio"), v)) << v.typeName();
        EXPECT_EQ(d.number(QStringLiteral("ratio")), 0.5);
    }
    // A refused value never enters memory, unlike a failed write, so nothing is left pending.
    EXPECT_FALSE(d.hasUnsavedChanges());
    EXPECT_EQ(UserDefaults(path).number(QStringLiteral("ratio")), 0.5);
}

// A killed process can leave the lock file behind, empty or naming itself: the
// lock lives in the kernel, not in the file, so a save neither waits nor fails.
TEST(UserDefaults, ALockFileLeftByADeadProcessDoesNotHoldASave) {
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("s.json"));
    UserDefaults d(path);
    for (const QByteArray& leftover : {QByteArray(), QByteArray("999999999\nQuillmarrow\nhost\n")}) {
        QFile lock(d.lockFileName());
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
        lock.write(leftover);
        lock.close();
        // The returned lock is a temporary that is gone before set() below needs the same file. A
        // zero timeout allows no waiting, so any regard for the leftover content would fail here.
        EXPECT_TRUE(FileLock::acquire(d.lockFileName(), std::chrono::milliseconds(0))) << "taken at the first try";
        // The two sizes differ, so each round stores a new value.
        EXPECT_TRUE(d.set(QStringLiteral("k"), leftover.size()));
    }

    // A live holder makes a zero-timeout attempt fail (and is named); killing it
    // frees the lock at once.
    auto holder = test::startHelper(QStringLiteral("hold-lock"), {d.lockFileName()});
    // The helper prints only after it has the lock, so waiting for its output avoids trying too
    // early.
    ASSERT_TRUE(holder->waitForReadyRead(10000));
    const auto held = FileLock::acquire(d.lockFileName(), std::chrono::milliseconds(0));
    ASSERT_FALSE(held);
    EXPECT_TRUE(held.error().message.contains(QString::number(holder->processId())))
        << held.error().message.toStdString();
    holder->kill();
    // The process must really have ended before the next attempt, which again has no time to wait.
    holder->waitForFinished();
    EXPECT_TRUE(FileLock::acquire(d.lockFileName(), std::chrono::milliseconds(0)));
    EXPECT_TRUE(d.set(QStringLiteral("k"), 7));
}

TEST(UserDefaults, ADataArrayReadsOnlyWhenEveryElementIsData) {
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("s.json"));
    // The first element holds a zero and a high byte, so it survives only if stored as data, not
    // text.
    const QByteArrayList bookmarks{QByteArray("\x00\xff", 2), QByteArray("second")};
    {
        UserDefaults d(path);
        d.set(QStringLiteral("data"), QVariant::fromValue(bookmarks));
        d.set(QStringLiteral("empty"), QVariant::fromValue(QByteArrayList{}));
        d.set(QStringLiteral("text"), QStringList{QStringLiteral("/a")});
        d.set(QStringLiteral("one"), QByteArray("single"));
    }
    // One element written as text among data, as another program version might.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray json = file.readAll();
    file.close();
    // Puts an extra key in front of "one" by editing the text, since the typed setters used here
    // offer no mixed list.
    json.replace("\"one\"", "\"mixed\": [{\"bytes\": \"AA==\"}, \"text\"], \"one\"");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(json);
    file.close();

    UserDefaults d(path);
    EXPECT_EQ(d.dataArray(QStringLiteral("data")), bookmarks);
    // A stored empty list is a value of its own and differs from a missing key.
    EXPECT_EQ(d.dataArray(QStringLiteral("empty")), QByteArrayList{});
    EXPECT_FALSE(d.dataArray(QStringLiteral("text")));
    EXPECT_FALSE(d.dataArray(QStringLiteral("one")));
    // One text element spoils the whole list; the valid data element is not returned alone.
    EXPECT_FALSE(d.dataArray(QStringLiteral("mixed")));
    EXPECT_FALSE(d.dataArray(QStringLiteral("missing")));
    // The two list types do not stand in for each other: data does not read as strings, nor text
    // as data above.
    EXPECT_FALSE(d.stringList(QStringLiteral("data")));
}
