/*
 * Makes real changes on disk and checks which of them the folder watcher reports. Since a missing
 * report can't be waited for, the tests write a photo into an extra watched folder and wait for
 * its report; by then, earlier events have had their turn. One test runs a table of disk changes
 * against a fresh folder tree for each row. The others keep one watcher and change its set of
 * folders, remove folders under it, or reach a folder through a symbolic link as well.
 */
#include "Library/PhotoFolderWatcher.h"

#include "Library/LibraryPaths.h"
#include "Library/LibraryTestSupport.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>

using namespace quill;

namespace {

// One way the disk can change under a watched folder "shown", which holds old.jpg,
// notes.txt and a subfolder "sub"; `outside` is a folder beside it.
struct DiskChange {
    // Shown in the failure trace, since one test body runs all the rows.
    const char* name;
    // Called once the watcher is running, so it makes nothing but the change under test.
    std::function<void(const QString& shown, const QString& outside)> make;
    bool counts;  // the change can change the folder's listing
};

// A failed ASSERT returns only from this function, which must return void for that. The calling
// test records the failure but runs on.
void writeWatched(const QString& path, const QByteArray& bytes = "photo") { ASSERT_TRUE(test::writeFile(path, bytes)); }

// Sets access and modification time to the same whole second without opening the file for writing,
// so the watcher has only a metadata change to notice.
void setWatchedFileDate(const QString& path, qint64 seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// The actions capture by value because they run after this function has returned, when its local
// path helper is gone.
std::vector<DiskChange> diskChanges() {
    const auto in = [](const QString& folder, const char* name) { return folder + QLatin1Char('/') + QLatin1String(name); };
    // The file name decides whether a change counts, not the bytes, which are no real images here.
    // Only the last extension matters: old.jpg.json and old.jpg.AbCdEf contain ".jpg" but are no
    // photos, while SHOT.CR3 counts despite its capitals.
    return {
        {"a new photo written", [=](auto s, auto) { writeWatched(in(s, "new.jpg")); }, true},
        {"a new photo saved atomically",
         [=](auto s, auto) {
             // QSaveFile writes to a temporary file and renames it on commit, so the photo's final
             // name appears through a rename, not through a write to that name.
             QSaveFile file(in(s, "saved.png"));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("png");
             ASSERT_TRUE(file.commit());
         },
         true},
        {"a photo copied in", [=](auto s, auto o) { writeWatched(in(o, "c.jpg")), QFile::copy(in(o, "c.jpg"), in(s, "c.jpg")); }, true},
        {"a photo moved in", [=](auto s, auto o) { writeWatched(in(o, "m.jpg")), QFile::rename(in(o, "m.jpg"), in(s, "m.jpg")); }, true},
        {"a photo moved out", [=](auto s, auto o) { QFile::rename(in(s, "old.jpg"), in(o, "old.jpg")); }, true},
        {"a photo removed", [=](auto s, auto) { QFile::remove(in(s, "old.jpg")); }, true},
        {"a photo renamed", [=](auto s, auto) { QFile::rename(in(s, "old.jpg"), in(s, "renamed.jpg")); }, true},
        {"a photo written over in place", [=](auto s, auto) { writeWatched(in(s, "old.jpg"), "other pixels"); }, true},
        {"a photo's dates set", [=](auto s, auto) { setWatchedFileDate(in(s, "old.jpg"), 1'000'000); }, true},
        {"an upper-case RAW file", [=](auto s, auto) { writeWatched(in(s, "SHOT.CR3")); }, true},
        {"the folder removed", [=](auto s, auto) { test::removeTree(s); }, true},
        {"the folder renamed", [=](auto s, auto o) { QDir().rename(s, in(o, "moved")); }, true},
        {"a hidden photo", [=](auto s, auto) { writeWatched(in(s, ".hidden.jpg")); }, false},
        {"a text file", [=](auto s, auto) { writeWatched(in(s, "more.txt")); }, false},
        {"a text file written over", [=](auto s, auto) { writeWatched(in(s, "notes.txt"), "other"); }, false},
        {"a legacy sidecar", [=](auto s, auto) { writeWatched(in(s, "old.jpg.json")); }, false},
        {"a save's temporary file", [=](auto s, auto) { writeWatched(in(s, "old.jpg.AbCdEf")); }, false},
        {"a photo in a subfolder", [=](auto s, auto) { writeWatched(in(s, "sub/deep.jpg")); }, false},
        {"the sidecars' hidden folder", [=](auto s, auto) { QDir().mkpath(in(s, ".quillmarrow")); }, false},
    };
}

}  // namespace

// Whether each kind of change is reported. What is not reported cannot be waited
// for, so a photo written into a second watched folder afterwards marks the moment:
// the kernel queues the events in order, so a change of the first folder that
// counts is reported no later than the mark.
TEST(PhotoFolderWatcher, ReportsTheChangesThatCanChangeAListingAndNothingElse) {
    for (const DiskChange& change : diskChanges()) {
        SCOPED_TRACE(change.name);
        // Some rows remove or move the watched folder itself, so each row needs a tree and a
        // watcher of its own.
        test::TempDir dir;
        // Reports are compared with these strings, so the paths are brought into standard form
        // before the watcher gets them.
        const QString shown = standardizedPath(dir.file(QStringLiteral("shown")));
        const QString outside = standardizedPath(dir.file(QStringLiteral("outside")));
        const QString mark = standardizedPath(dir.file(QStringLiteral("mark")));
        // Creating "sub" also creates its parent, the shown folder.
        for (const QString& folder : {shown + QStringLiteral("/sub"), outside, mark}) ASSERT_TRUE(QDir().mkpath(folder));
        // The starting files are written before the watcher exists, so their creation can't be
        // mistaken for the change under test.
        writeWatched(shown + QStringLiteral("/old.jpg"));
        writeWatched(shown + QStringLiteral("/notes.txt"));

        PhotoFolderWatcher watcher;
        watcher.setFolders({shown, mark});
        EXPECT_EQ(watcher.watchedFolders(), (QSet<QString>{shown, mark}));
        QStringList reported;
        QObject::connect(&watcher, &PhotoFolderWatcher::changed, [&](const QString& folder) { reported.append(folder); });

        change.make(shown, outside);
        writeWatched(mark + QStringLiteral("/mark.jpg"));
        ASSERT_TRUE(test::waitUntil([&] { return reported.contains(mark); }, std::chrono::seconds(30)));
        EXPECT_EQ(reported.contains(shown), change.counts);
    }
}

TEST(PhotoFolderWatcher, AFolderLeftOutIsNoLongerReportedAndOneThatCameBackIsWatchedAgain) {
    test::TempDir dir;
    const QString a = standardizedPath(dir.file(QStringLiteral("a")));
    const QString b = standardizedPath(dir.file(QStringLiteral("b")));
    const QString mark = standardizedPath(dir.file(QStringLiteral("mark")));
    const QString missing = standardizedPath(dir.file(QStringLiteral("missing")));
    for (const QString& folder : {a, b, mark}) ASSERT_TRUE(QDir().mkpath(folder));
    PhotoFolderWatcher watcher;
    // A folder that doesn't exist is accepted in the request but is absent from the watched set.
    watcher.setFolders({a, b, mark, missing});
    EXPECT_EQ(watcher.watchedFolders(), (QSet<QString>{a, b, mark}));
    watcher.setFolders({b, mark});
    EXPECT_EQ(watcher.watchedFolders(), (QSet<QString>{b, mark}));
    QStringList reported;
    QObject::connect(&watcher, &PhotoFolderWatcher::changed, [&](const QString& folder) { reported.append(folder); });
    // Waits until every change made before has been reported (see above).
    int marks = 0;
    // Each call writes a new numbered photo and waits until the reports for the mark folder equal
    // the number written: the second call writes mark2.jpg and waits for two. This relies on one
    // report per marking photo.
    const auto settle = [&] {
        writeWatched(mark + QStringLiteral("/mark%1.jpg").arg(++marks));
        return test::waitUntil([&] { return reported.count(mark) == marks; }, std::chrono::seconds(30));
    };

    // The folder that was left out is written to first, so a watch still active on it would have
    // reported before the mark.
    writeWatched(a + QStringLiteral("/x.jpg"));
    writeWatched(b + QStringLiteral("/x.jpg"));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(reported.contains(a));
    EXPECT_TRUE(reported.contains(b));

    ASSERT_TRUE(test::removeTree(b));
    ASSERT_TRUE(settle());
    EXPECT_EQ(watcher.watchedFolders(), QSet<QString>{mark}) << "the watch went with its folder";
    ASSERT_TRUE(QDir().mkpath(b));
    // The list is the same as last time, but the watch on b ended with the old folder. The call
    // must therefore compare with what is really watched, not with the previous request.
    watcher.setFolders({b, mark});
    // b has already been reported for its first photo, so only a rise above this count proves that
    // the new watch works.
    const qsizetype before = reported.count(b);
    writeWatched(b + QStringLiteral("/y.jpg"));
    ASSERT_TRUE(settle());
    EXPECT_GT(reported.count(b), before);
}

// One folder asked for under two paths (itself and a symbolic link to it) shares
// one inotify watch: a change is reported under both, and leaving one path out
// keeps the other's reports.
TEST(PhotoFolderWatcher, AFolderWatchedUnderTwoPathsIsReportedUnderEach) {
    test::TempDir dir;
    const QString real = standardizedPath(dir.file(QStringLiteral("photos")));
    const QString link = standardizedPath(dir.file(QStringLiteral("link")));
    const QString mark = standardizedPath(dir.file(QStringLiteral("mark")));
    for (const QString& folder : {real, mark}) ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::link(real, link));
    PhotoFolderWatcher watcher;
    QStringList reported;
    QObject::connect(&watcher, &PhotoFolderWatcher::changed, [&](const QString& folder) { reported.append(folder); });
    int marks = 0;
    const auto settle = [&] {
        writeWatched(mark + QStringLiteral("/mark%1.jpg").arg(++marks));
        return test::waitUntil([&] { return reported.count(mark) == marks; }, std::chrono::seconds(30));
    };
    // The rows run in order on one watcher, so each tests the step from the row before: dropping
    // the real path, adding it back, then dropping the link. In the second row the file is written
    // through the real path, yet only the link may be reported.
    const struct {
        QSet<QString> asked;
        QStringList heard;
    } steps[] = {
        {{real, link, mark}, {real, link}},
        {{link, mark}, {link}},
        {{real, link, mark}, {real, link}},
        {{real, mark}, {real}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(QStringList(step.asked.begin(), step.asked.end()).join(QLatin1Char(' ')).toStdString());
        watcher.setFolders(step.asked);
        EXPECT_EQ(watcher.watchedFolders(), step.asked);
        // Reports and mark count start over together, as settle compares the two. Later rounds
        // write mark1.jpg over again, which counts as a change like a new photo does.
        reported.clear();
        marks = 0;
        // The pointer difference is the row's index, giving new0.jpg to new3.jpg, so every round
        // adds a file that wasn't there. It needs the loop variable to be a reference into the
        // array.
        writeWatched(real + QStringLiteral("/new%1.jpg").arg(&step - steps));
        ASSERT_TRUE(settle());
        for (const QString& folder : {real, link}) EXPECT_EQ(reported.contains(folder), step.heard.contains(folder)) << qPrintable(folder);
    }
    // The last row left the link out, so both paths are asked for again before the folder goes.
    watcher.setFolders({real, link, mark});
    // Only the real folder is removed and the link stays behind, pointing nowhere. Both paths must
    // still leave the watched set, because they shared the watch that ended.
    ASSERT_TRUE(test::removeTree(real));
    ASSERT_TRUE(settle());
    EXPECT_EQ(watcher.watchedFolders(), QSet<QString>{mark}) << "the watch went with its folder, under every path";
}
