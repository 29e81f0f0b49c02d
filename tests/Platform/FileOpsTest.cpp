/*
 * Drives the file operations on real temporary folders while injected faults stand in for file
 * system errors, and checks that no content is lost, no file is replaced unasked and no temporary
 * stays behind. The fault function receives a step and a path, and returns 0 to let the step go on
 * or an errno value to make it fail. Some tests also use it to create a rival file at that very
 * moment. Inventories taken before and after an operation compare contents by hash, so a file
 * counts as kept wherever it ends up.
 */
#include "Platform/FileOps.h"
#include "Support/FileInventory.h"
#include "Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <optional>

using namespace quill;
using FileOps::Step;

namespace {

// A file of these bytes, last modified at 1,600,000,000.25 s.
void writeDated(const QString& path, const QByteArray& bytes) {
    // A failed ASSERT returns from this helper only, which is why it must return void; the calling
    // test goes on.
    ASSERT_TRUE(test::writeFile(path, bytes));
    // The first entry is the access time, the second the modification time. The quarter second
    // exposes a copy that keeps whole seconds only.
    const timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 250'000'000}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

// The result starts out zeroed, so a path that cannot be read shows up as a mismatch in the
// caller's checks.
struct stat statOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Every entry of the folder, hidden ones included (leftover temporaries).
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Limits the global fault to a block, also when an ASSERT leaves the test early. The destructor
// clears the hook and does not bring back an earlier fault, so two of these must not be nested.
struct ScopedFault {
    explicit ScopedFault(std::function<int(Step, const QString&)> fault) {
        FileOps::setFaultForTesting(std::move(fault));
    }
    ~ScopedFault() { FileOps::setFaultForTesting(nullptr); }
};

// A fault at one step only.
std::function<int(Step, const QString&)> at(Step step, int code) {
    // A code of 0 means no fault at all, which lets a loop include the undisturbed run as one of
    // its values.
    return [step, code](Step s, const QString&) { return s == step ? code : 0; };
}

}  // namespace

// Moves and copies that must not replace: the outcome for each fault, with the
// inventory showing that no content is lost and no temporary is left behind.
TEST(FileOps, MovesAndCopiesNeverReplaceAndLoseNothingOnAnyFault) {
    using Op = FileOps::Result (*)(const QString&, const QString&);
    // EXDEV at the rename sends a move down the copying path, and EINVAL there makes it place the
    // file by a link instead. Faults at later steps then hit those fallbacks. With EINVAL at the
    // rename and EPERM at the link, no way is left to place the file without the risk of replacing
    // another, and the result is ENOTSUP.
    const struct {
        const char* name;
        Op op;
        // Tells whether the source must be gone after success.
        bool move;
        std::function<int(Step, const QString&)> fault;
        bool targetTaken;
        int expectedError;  // 0: done
    } cases[] = {
        {"move", &FileOps::moveNoReplace, true, nullptr, false, 0},
        {"move onto a taken name", &FileOps::moveNoReplace, true, nullptr, true, EEXIST},
        {"move across file systems", &FileOps::moveNoReplace, true, at(Step::rename, EXDEV), false, 0},
        {"move across onto a taken name", &FileOps::moveNoReplace, true, at(Step::rename, EXDEV), true, EEXIST},
        {"move across, fault part-way", &FileOps::moveNoReplace, true,
         [](Step s, const QString&) { return s == Step::rename ? EXDEV
                                             : s == Step::copy ? ENOSPC
                                                               : 0; }, false,
         ENOSPC},
        {"move across, source stays", &FileOps::moveNoReplace, true,
         [](Step s, const QString&) { return s == Step::rename         ? EXDEV
                                             : s == Step::removeSource ? EACCES
                                                                       : 0; }, false,
         EACCES},
        {"move without no-replace rename", &FileOps::moveNoReplace, true, at(Step::rename, EINVAL), false, 0},
        {"move without no-replace rename, taken", &FileOps::moveNoReplace, true, at(Step::rename, EINVAL), true,
         EEXIST},
        {"move, fault before link", &FileOps::moveNoReplace, true,
         [](Step s, const QString&) { return s == Step::rename ? EINVAL
                                             : s == Step::link ? EIO
                                                               : 0; }, false, EIO},
        {"move where links are refused", &FileOps::moveNoReplace, true,
         [](Step s, const QString&) { return s == Step::rename ? EINVAL
                                             : s == Step::link ? EPERM
                                                               : 0; }, false,
         ENOTSUP},
        {"copy", &FileOps::copyNoReplace, false, nullptr, false, 0},
        {"copy onto a taken name", &FileOps::copyNoReplace, false, nullptr, true, EEXIST},
        {"copy, fault part-way", &FileOps::copyNoReplace, false, at(Step::copy, ENOSPC), false, ENOSPC},
        {"copy, fault before link", &FileOps::copyNoReplace, false, at(Step::place, EIO), false, EIO},
        {"copy by link", &FileOps::copyNoReplace, false, at(Step::place, EINVAL), false, 0},
        {"copy by link onto a taken name", &FileOps::copyNoReplace, false, at(Step::place, EINVAL), true, EEXIST},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const QString from = dir.file(QStringLiteral("a.jpg"));
        const QString to = dir.file(QStringLiteral("sub/b.jpg"));
        // The target has a folder of its own, so the entry count at the end sees the target and
        // temporaries but not the source.
        QDir().mkpath(dir.file(QStringLiteral("sub")));
        writeDated(from, QByteArray(3000, 'a'));
        ::chmod(QFile::encodeName(from).constData(), 0640);
        // These bytes differ from the source's, so overwriting them would show both as lost
        // content and as a changed hash.
        if (c.targetTaken) writeDated(to, "someone else's photo");
        const auto before = test::FileInventory::take({dir.path()});

        FileOps::Result result;
        {
            // Cases with a null fault pass an empty function, which is the same as clearing the
            // hook.
            ScopedFault fault(c.fault);
            result = c.op(from, to);
        }
        const auto after = test::FileInventory::take({dir.path()});
        EXPECT_TRUE(test::lostContents(before, after).isEmpty());
        // Only a successful copy adds a file. With a free target the count goes from 1 to 2 for a
        // copy and stays 1 for a move, whether the move succeeds or fails.
        EXPECT_EQ(after.files.size(), before.files.size() + (c.expectedError == 0 && !c.move ? 1 : 0));
        if (c.expectedError) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().code, c.expectedError);
            EXPECT_EQ(result.error().targetExists(), c.expectedError == EEXIST);
            // When removing the source is what fails, the target must be absent again as well, so
            // a failed move does not leave the photo in two places.
            EXPECT_EQ(after.hashAt(from), before.hashAt(from));  // the source as it was
            EXPECT_EQ(after.hashAt(to), before.hashAt(to));      // the target as it was (or still absent)
        } else {
            ASSERT_TRUE(result) << result.error().message.toStdString();
            EXPECT_EQ(after.hashAt(to), before.hashAt(from));
            EXPECT_EQ(QFileInfo::exists(from), !c.move);
            // Date and mode must survive each way of getting there, rename, link or copy. A copy
            // is a new file and has neither unless they are carried over.
            const struct stat st = statOf(to);
            EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'000);
            EXPECT_EQ(st.st_mtim.tv_nsec, 250'000'000);
            EXPECT_EQ(st.st_mode & 0777, 0640u);
        }
        // One entry if the name was taken or the operation succeeded, otherwise none. Hidden files
        // are counted, so a leftover temporary would raise the number.
        EXPECT_EQ(entries(dir.file(QStringLiteral("sub"))).size(), (c.targetTaken || !c.expectedError) ? 1 : 0);
    }
}

// A file that appears at the target between the caller's check and the step is
// never overwritten, whatever path the step takes.
TEST(FileOps, ATargetAppearingAfterTheCheckIsNeverOverwritten) {
    // The rival file appears at raceAt, while forcedAt and forced steer the operation onto the
    // path that has this step. For example, EINVAL at the rename makes a move go by link, and the
    // race then happens at the link. A forced value of 0 changes nothing, so Step::trash is only a
    // filler in those rows.
    const struct {
        const char* name;
        FileOps::Result (*op)(const QString&, const QString&);
        Step raceAt;
        Step forcedAt;  // where the file system answers `forced`
        int forced;
    } cases[] = {
        {"move", &FileOps::moveNoReplace, Step::rename, Step::trash, 0},
        {"move across file systems", &FileOps::moveNoReplace, Step::place, Step::rename, EXDEV},
        {"move by link", &FileOps::moveNoReplace, Step::link, Step::rename, EINVAL},
        {"copy", &FileOps::copyNoReplace, Step::place, Step::trash, 0},
        {"copy by link", &FileOps::copyNoReplace, Step::link, Step::place, EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const QString from = dir.file(QStringLiteral("a.jpg"));
        const QString to = dir.file(QStringLiteral("b.jpg"));
        writeDated(from, "mine");
        ScopedFault fault([&](Step s, const QString& target) {
            // Writes the rival once the operation has reached this step, past any earlier look at
            // the target. Comparing the path skips steps reported for other files, and the
            // existence check keeps a repeated step from writing again.
            if (s == c.raceAt && target == to && !QFileInfo::exists(to)) writeDated(to, "theirs");
            return s == c.forcedAt ? c.forced : 0;
        });
        const auto result = c.op(from, to);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().targetExists());
        EXPECT_EQ(test::readFile(to), "theirs");
        EXPECT_EQ(test::readFile(from), "mine");
        // Exactly the two photos: a temporary made on the way to the refused step must be gone
        // too.
        EXPECT_EQ(entries(dir.path()), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("b.jpg")}));
    }
}

TEST(FileOps, MovesBetweenRealFileSystems) {
    // /dev/shm is normally held in memory, so a move between it and the disk meets a real EXDEV
    // instead of an injected one.
    if (!QFileInfo(QStringLiteral("/dev/shm")).isWritable()) GTEST_SKIP() << "no tmpfs";
    QTemporaryDir memory(QStringLiteral("/dev/shm/quillmarrow-test-XXXXXX"));
    test::TempDir disk;
    struct stat a = statOf(memory.path()), b = statOf(disk.path());
    // With equal device numbers a plain rename would do, and the copying path would go untested.
    if (a.st_dev == b.st_dev) GTEST_SKIP() << "one file system";
    const QString onDisk = disk.file(QStringLiteral("a.jpg"));
    const QString inMemory = memory.filePath(QStringLiteral("a.jpg"));
    writeDated(onDisk, QByteArray(100'000, 'x'));
    const auto before = test::FileInventory::take({disk.path(), memory.path()});

    ASSERT_TRUE(FileOps::moveNoReplace(onDisk, inMemory));
    EXPECT_FALSE(QFileInfo::exists(onDisk));
    EXPECT_EQ(statOf(inMemory).st_mtim.tv_sec, 1'600'000'000);
    {  // and back, failing part-way: the photo stays in memory, whole
        ScopedFault fault(at(Step::copy, EIO));
        EXPECT_FALSE(FileOps::moveNoReplace(inMemory, onDisk));
    }
    // Neither a partial file nor a temporary may remain, or the second try below would meet a
    // taken name or leave extra entries.
    EXPECT_EQ(entries(disk.path()), QStringList());
    ASSERT_TRUE(FileOps::moveNoReplace(inMemory, onDisk));
    const auto after = test::FileInventory::take({disk.path(), memory.path()});
    EXPECT_EQ(after.hashAt(onDisk), before.hashAt(onDisk));
    EXPECT_EQ(entries(memory.path()), QStringList());
}

TEST(FileOps, ReplacingPutsTheWholeNewFileOverTheOld) {
    // With 0 the rename goes through; with EXDEV the replacement has to manage without it. The
    // outcome must be the same.
    for (const int forced : {0, EXDEV}) {
        SCOPED_TRACE(forced);
        test::TempDir dir;
        const QString a = dir.file(QStringLiteral("a.json")), b = dir.file(QStringLiteral("b.json"));
        const QString c = dir.file(QStringLiteral("c.json"));
        writeDated(a, "new");
        writeDated(b, "old");
        writeDated(c, "old too");
        ScopedFault fault(at(Step::rename, forced));
        // The copy has to come first, because replaceAtomically uses up its source: a.json is
        // missing from the entries checked below.
        ASSERT_TRUE(FileOps::copyReplacing(a, c));
        ASSERT_TRUE(FileOps::replaceAtomically(a, b));
        EXPECT_EQ(test::readFile(b), "new");
        EXPECT_EQ(test::readFile(c), "new");
        EXPECT_EQ(entries(dir.path()), (QStringList{QStringLiteral("b.json"), QStringLiteral("c.json")}));
    }
    test::TempDir dir;  // a fault before the rename leaves the old file and no temporary
    const QString a = dir.file(QStringLiteral("a.json")), b = dir.file(QStringLiteral("b.json"));
    writeDated(a, "new");
    writeDated(b, "old");
    // The place step comes after the new bytes are written, so this also checks that the finished
    // temporary is cleaned up.
    ScopedFault fault(at(Step::place, EIO));
    EXPECT_FALSE(FileOps::copyReplacing(a, b));
    EXPECT_EQ(test::readFile(b), "old");
    EXPECT_EQ(entries(dir.path()).size(), 2);
}

TEST(FileOps, SameFileFollowsLinksAndElseComparesPaths) {
    test::TempDir dir;
    const QString a = dir.file(QStringLiteral("a.jpg"));
    writeDated(a, "a");
    writeDated(dir.file(QStringLiteral("b.jpg")), "a");
    ::link(QFile::encodeName(a).constData(), QFile::encodeName(dir.file(QStringLiteral("hard.jpg"))).constData());
    QFile::link(dir.path(), dir.file(QStringLiteral("linked")));
    // Hard links and paths through a linked folder lead to the same file and so count as the same.
    // In the second row x does not exist, so the path matches only once it is cleaned up as text:
    // /./x/../a.jpg becomes /a.jpg.
    const struct {
        QString other;
        bool same;
    } cases[] = {
        {a, true},
        {dir.path() + QStringLiteral("/./x/../a.jpg"), true},
        {dir.file(QStringLiteral("hard.jpg")), true},
        {dir.file(QStringLiteral("linked/a.jpg")), true},
        {dir.file(QStringLiteral("b.jpg")), false},  // same content, another file
        {dir.file(QStringLiteral("missing.jpg")), false},
    };
    for (const auto& c : cases) EXPECT_EQ(FileOps::isSameFile(a, c.other), c.same) << c.other.toStdString();
    // Neither path exists, so there is no file to compare and the cleaned paths decide: gone/./x
    // becomes gone/x.
    EXPECT_TRUE(FileOps::isSameFile(dir.file(QStringLiteral("gone/x")), dir.file(QStringLiteral("gone/./x"))));
    EXPECT_TRUE(FileOps::isSameFile(dir.path(), dir.file(QStringLiteral("linked"))));
}

TEST(FileOps, TrashKeepsTheFileWithItsTrashInfoAndAFailureKeepsItInPlace) {
    test::TempDir dir;
    // Must exist before the first trash call, so that the photo goes to the sandbox's trash. The
    // inventories cover only dir, and the trashed photo is looked up in them.
    test::TrashSandbox sandbox(dir.path());
    const QString photo = dir.file(QStringLiteral("a.jpg"));
    writeDated(photo, "photo");
    const auto before = test::FileInventory::take({dir.path()});
    {
        ScopedFault fault(at(Step::trash, EIO));
        EXPECT_FALSE(FileOps::trash(photo));
    }
    EXPECT_EQ(test::readFile(photo), "photo");
    ASSERT_TRUE(FileOps::trash(photo));
    const auto after = test::FileInventory::take({dir.path()});
    EXPECT_FALSE(QFileInfo::exists(photo));
    // The hash comes from the earlier inventory, since the photo no longer has an entry at its old
    // path.
    EXPECT_TRUE(after.isTrashed(before.hashAt(photo)));
    EXPECT_TRUE(QFileInfo::exists(sandbox.trashFolder() + QStringLiteral("/files/a.jpg")));
}

// A new file takes the first free name, also when a name is taken between the
// check and the step (by rename or by link); faults and a full set of names leave
// the folder as it was, without a temporary.
TEST(FileOps, NewFileTakesTheFirstFreeNameAndLeavesNothingOnFailure) {
    // Gives the candidates in order: 0 is a.jpg, 1 is a_1.jpg, 2 is a_2.jpg.
    const auto nameAt = [](int i) { return i == 0 ? QStringLiteral("a.jpg") : QStringLiteral("a_%1.jpg").arg(i); };
    // a.jpg and a_1.jpg are taken in each case, so a_2.jpg is the first free name. If a rival
    // takes it at the place or link step, the next candidate, a_3.jpg, must be used. Rows with
    // Step::trash as raceAt have no rival, as creating a file does not go through that step.
    const struct {
        const char* name;
        Step raceAt;
        Step forcedAt;
        int forced;
        std::optional<QString> written;  // none: the write fails and nothing is added
    } cases[] = {
        {"first free name", Step::trash, Step::trash, 0, QStringLiteral("a_2.jpg")},
        {"name taken meanwhile", Step::place, Step::trash, 0, QStringLiteral("a_3.jpg")},
        {"name taken meanwhile, by link", Step::link, Step::place, EINVAL, QStringLiteral("a_3.jpg")},
        {"the disk fails", Step::trash, Step::place, EIO, std::nullopt},
        {"the bytes fail", Step::trash, Step::copy, ENOSPC, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        writeDated(dir.file(QStringLiteral("a.jpg")), "theirs");
        writeDated(dir.file(QStringLiteral("a_1.jpg")), "theirs");
        const QStringList before = entries(dir.path());
        ScopedFault fault([&](Step s, const QString& target) {
            const QString raced = dir.file(QStringLiteral("a_2.jpg"));
            // The name was free when the operation chose it and is taken just before the step that
            // would claim it.
            if (s == c.raceAt && target == raced && !QFileInfo::exists(raced)) writeDated(raced, "theirs");
            return s == c.forcedAt ? c.forced : 0;
        });
        const auto result = FileOps::createWithFreeName(dir.path(), "mine", nameAt, 10);
        if (c.written) {
            ASSERT_TRUE(result) << result.error().message.toStdString();
            EXPECT_EQ(*result, *c.written);
            EXPECT_EQ(test::readFile(dir.file(*c.written)), "mine");
            EXPECT_EQ(statOf(dir.file(*c.written)).st_mode & 0777, 0644u);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(entries(dir.path()), before);
        }
        // Each file but the new one must still hold the rival's bytes, which covers a_2.jpg in the
        // race cases. When nothing is written, no name equals the empty optional, so the check
        // applies to all of them.
        for (const QString& name : entries(dir.path()))
            EXPECT_TRUE(name == c.written || test::readFile(dir.file(name)) == "theirs") << name.toStdString();
    }

    test::TempDir full;
    writeDated(full.file(QStringLiteral("a.jpg")), "theirs");
    writeDated(full.file(QStringLiteral("a_1.jpg")), "theirs");
    // A limit of 2 allows only a.jpg and a_1.jpg, both taken. a_2.jpg would be free but is not
    // tried, so the error is that of a taken name.
    const auto none = FileOps::createWithFreeName(full.path(), "mine", nameAt, 2);
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().targetExists());
    EXPECT_EQ(entries(full.path()).size(), 2);
}

// Only a second name of a file goes: the old name of two hard links in two places.
// The same entry spelled through a link to its folder, a link to the file, two
// files of the same bytes, a missing name: refused, nothing removed.
TEST(FileOps, RemovingAnotherNameNeverRemovesAFilesLastName) {
    // p/a.jpg, q/a.jpg and p/hard.jpg are hard links to one file, so one of them can go while the
    // others keep the bytes. alias is a link to the folder p, so alias/a.jpg is the very entry
    // p/a.jpg, and removing either would remove both. Removing p/a.jpg in favour of p/link.jpg
    // would leave a symbolic link that points to nothing.
    const struct {
        const char* path;
        const char* keep;
        bool removed;
    } cases[] = {
        {"p/a.jpg", "q/a.jpg", true},       {"p/a.jpg", "p/hard.jpg", true}, {"p/a.jpg", "alias/a.jpg", false},
        {"alias/a.jpg", "p/a.jpg", false},  {"p/link.jpg", "p/a.jpg", false}, {"p/a.jpg", "p/link.jpg", false},
        {"p/copy.jpg", "p/a.jpg", false},   {"p/a.jpg", "p/a.jpg", false},    {"p/none.jpg", "p/a.jpg", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.path << " keeping " << c.keep);
        test::TempDir dir;
        const QString photo = dir.file(QStringLiteral("p/a.jpg"));
        writeDated(photo, "photo");
        writeDated(dir.file(QStringLiteral("p/copy.jpg")), "photo");
        QDir().mkpath(dir.file(QStringLiteral("q")));
        for (const char* hard : {"q/a.jpg", "p/hard.jpg"})
            ASSERT_EQ(::link(QFile::encodeName(photo).constData(), QFile::encodeName(dir.file(QLatin1String(hard))).constData()), 0);
        ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("p")), dir.file(QStringLiteral("alias"))));
        ASSERT_TRUE(QFile::link(photo, dir.file(QStringLiteral("p/link.jpg"))));
        const auto before = test::FileInventory::take({dir.path()});
        // p/none.jpg is missing from the start, so a refusal cannot simply be checked as "still
        // there"; the state before the call decides.
        const bool existed = QFileInfo::exists(dir.file(QLatin1String(c.path)));

        const auto result = FileOps::removeOtherName(dir.file(QLatin1String(c.path)), dir.file(QLatin1String(c.keep)));
        EXPECT_EQ(result.has_value(), c.removed);
        if (!c.removed) {
            EXPECT_EQ(result.error().code, EINVAL);
        }
        EXPECT_EQ(QFileInfo::exists(dir.file(QLatin1String(c.path))), existed && !c.removed);
        EXPECT_EQ(test::readFile(dir.file(QLatin1String(c.keep))), "photo");
        // Compares contents, not names, so dropping one hard link counts as no loss while another
        // name still holds the photo.
        EXPECT_TRUE(test::lostContents(before, test::FileInventory::take({dir.path()})).isEmpty());
    }
}
