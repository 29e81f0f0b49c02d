/*
 * Runs rename, duplicate, copy, move and trash through the workspace model on real files in a
 * temporary folder, then checks the disk, listing, selection, editor calls and status text. Tests
 * that care about file contents take an inventory of hashes before the operation and another after
 * it, so a lost or misplaced file shows even though its path changed. Failures and races come from
 * a single fault hook in FileOps, installed for a scope and cleared at its end. Most operations
 * are awaited before anything is checked; where there is nothing to await, the test pumps events
 * or polls. One test drives the operation queue directly, without a workspace.
 */
#include "Inpainting/AIBakeDiskCache.h"
#include "Library/CompanionFiles.h"
#include "Library/FileOperationJournal.h"
#include "Library/FileOperationQueue.h"
#include "Library/LibraryTestSupport.h"
#include "Library/MacWorkspaceModel.h"
#include "Library/ThumbnailDiskCache.h"
#include "Platform/AppPaths.h"
#include "Platform/FileOps.h"
#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"
#include "Support/FileInventory.h"
#include "Support/ImageFixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <thread>

using namespace quill;
using Mode = MacWorkspaceModel::FileNameSheetMode;

namespace {

// The pixels are neither set nor compared: the tests ask only whether a cache holds an entry for a
// path.
Bitmap tinyBitmap() {
    return *Bitmap::allocate(2, 2);
}

// Installs a fault hook for one scope. The hook gets the step and a path, and returns 0 to let the
// step go on or an errno value to make it fail. There is one slot, and the destructor empties it
// rather than restoring an earlier hook, so two of these must not be nested.
struct ScopedFault {
    explicit ScopedFault(std::function<int(FileOps::Step, const QString&)> fault) {
        FileOps::setFaultForTesting(std::move(fault));
    }
    // Runs also when an ASSERT leaves the test early, so no later test calls a lambda whose
    // captured locals are gone.
    ~ScopedFault() { FileOps::setFaultForTesting(nullptr); }
};

// A workspace listing a folder of photos (each file holding its own name), with
// the user's Trash inside the test's folder.
struct Library {
    // Member order matters: trash and folder are built from dir, so dir comes before them. On
    // destruction the model pointer is released first, while the folder and the fixture still
    // exist.
    test::WorkspaceFixture f;
    test::TempDir dir;
    test::TrashSandbox trash{dir.path()};
    QString folder = dir.file(QStringLiteral("photos"));
    std::shared_ptr<MacWorkspaceModel> m;

    explicit Library(const QStringList& names) {
        // Different names give different contents, so a hash tells which photo ended up at a path.
        for (const QString& name : names) test::writeFile(photo(name), name.toUtf8());
        m = f.make();
        m->setSelectedFolderURL(folder);
        m->reloadImageFiles(folder);
    }
    QString photo(const QString& name) const { return folder + QLatin1Char('/') + name; }
    test::FakeEditorSession& editor() { return f.editorOf(*m); }
    // Sets the state of an open photo by hand: current photo, a highlight of that photo alone, and
    // the fake editor's source. This adds nothing to the editor's call list, so tests can compare
    // that list with exactly what the operation caused.
    void open(const QString& name) {
        m->setSelectedImageURL(photo(name));
        m->setSelectedImageURLs({photo(name)});
        editor().source = photo(name);
        editor().photo = true;
    }
    // Covers the whole temporary folder, not just the photos, so files that went to a destination
    // folder or to the Trash are still found by their hash.
    test::FileInventory inventory() const { return test::FileInventory::take({dir.path()}); }
    QStringList listed() const {
        QStringList names;
        for (const ImageFileItem& item : m->imageFiles()) names << item.name;
        return names;
    }
    // Fills the name sheet as the user would and waits for the operation to end, so callers may
    // check the result at once. The draft goes in as given; trimming and refusing it is left to
    // the model.
    void runSheet(Mode mode, const QString& name, const QString& draft) {
        m->setFileNameSheetMode(mode);
        m->setFileNameTargetURL(photo(name));
        m->setFileNameDraft(draft);
        m->setShowFileNameSheet(true);
        QCoro::waitFor(mode == Mode::rename ? m->renameFile() : m->duplicateFile());
    }
    // Each companion holds its own path as content. No two are alike, so a matching hash at the
    // new place proves that the right companion arrived there and not its neighbour.
    void makeCompanions(const QString& name) {
        for (const CompanionLocation& l : companionLocations(photo(name))) test::writeFile(l.path, l.path.toUtf8());
    }
};

}  // namespace

TEST(WorkspaceFileOps, RenameCarriesCompanionsThumbnailsSelectionAndEditor) {
    Library lib({QStringLiteral("a.jpg"), QStringLiteral("c.jpg")});
    const QString a = lib.photo(QStringLiteral("a.jpg")), b = lib.photo(QStringLiteral("b.jpg"));
    lib.makeCompanions(QStringLiteral("a.jpg"));
    lib.open(QStringLiteral("a.jpg"));
    // Fills the memory thumbnail, the disk thumbnail and the bake cache for a.jpg. The two disk
    // caches are checked right after filling, since an entry that was never stored would make the
    // later "gone" checks pass for nothing.
    lib.m->thumbnailCache().setImage(tinyBitmap(), a);
    ThumbnailDiskCache().store(test::solidImage(2, 2, 90, 90, 90), a);  // opaque: a JPEG entry
    const QString diskThumbnail = ThumbnailDiskCache::file(a);
    ASSERT_TRUE(QFileInfo::exists(diskThumbnail));
    AIBakeDiskCache::store(tinyBitmap(), a, AIBakeDiskCache::Recipe{});
    ASSERT_TRUE(AIBakeDiskCache::lookup(a, AIBakeDiskCache::Recipe{}));
    const auto before = lib.inventory();

    // The space in front and the newline behind must be trimmed: " b.jpg\n" has to give b.jpg.
    lib.runSheet(Mode::rename, QStringLiteral("a.jpg"), QStringLiteral(" b.jpg\n"));

    const auto after = lib.inventory();
    EXPECT_TRUE(test::lostContents(before, after).isEmpty());
    EXPECT_EQ(after.hashAt(b), before.hashAt(a));
    const auto from = companionLocations(a), to = companionLocations(b);
    // Both lists come in the same order, so index i stands for the same companion of the old and
    // the new name.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(after.hashAt(to[i].path), before.hashAt(from[i].path)) << i;
        EXPECT_FALSE(QFileInfo::exists(from[i].path)) << i;
    }
    // The memory thumbnail follows the photo to its new path, while the disk thumbnail and the
    // bake stored for the old path must no longer be there.
    EXPECT_TRUE(lib.m->thumbnailCache().image(a).isNull());
    EXPECT_FALSE(lib.m->thumbnailCache().image(b).isNull());
    EXPECT_FALSE(QFileInfo::exists(diskThumbnail));
    EXPECT_FALSE(AIBakeDiskCache::lookup(a, AIBakeDiskCache::Recipe{}));
    // The save has to come before the move: edits still held by the editor must be on disk under
    // the old name to travel with the photo. Only then is the editor told the new path.
    EXPECT_EQ(lib.editor().calls,
              (std::vector<QString>{QStringLiteral("save ") + a, QStringLiteral("moved ") + a + " -> " + b}));
    EXPECT_EQ(lib.editor().source, b);
    EXPECT_EQ(lib.m->selectedImageURL(), b);
    EXPECT_EQ(lib.m->selectedImageURLs(), QSet<QString>{b});
    EXPECT_EQ(lib.listed(), (QStringList{QStringLiteral("b.jpg"), QStringLiteral("c.jpg")}));
    EXPECT_FALSE(lib.m->showFileNameSheet());
    EXPECT_FALSE(lib.m->statusText());
}

TEST(WorkspaceFileOps, ANameWithoutExtensionIsUsedAsTypedAndLeavesTheListing) {
    Library lib({QStringLiteral("a.jpg"), QStringLiteral("c.jpg")});
    lib.open(QStringLiteral("a.jpg"));
    lib.runSheet(Mode::rename, QStringLiteral("a.jpg"), QStringLiteral("a"));
    EXPECT_TRUE(QFileInfo::exists(lib.photo(QStringLiteral("a"))));
    EXPECT_EQ(lib.listed(), QStringList{QStringLiteral("c.jpg")});
    // The selection goes empty because the file is no longer listed, yet the editor keeps
    // following it to the new path, so later saves do not go to the old name.
    EXPECT_FALSE(lib.m->selectedImageURL());
    EXPECT_EQ(lib.editor().source, lib.photo(QStringLiteral("a")));
}

// Refused names and taken names (also one taken after the check) change nothing
// and leave the sheet open with the typed name, in both modes.
TEST(WorkspaceFileOps, RefusedNamesChangeNothingAndKeepTheSheetOpen) {
    // A string of one NUL character, joined into a draft below. As a C path that name would end at
    // the NUL and become plain "b".
    const QString nul(QChar(0));
    // The long draft is 252 letters plus ".jpg", 256 bytes, one more than the 255 that common
    // Linux file systems allow for a name. The photo's own name a.jpg counts as taken in both
    // modes, so an unchanged name is refused too.
    const struct {
        QString draft;
        const char* key;
        bool takenMeanwhile = false;
    } cases[] = {
        {QString(), "mac.renameInvalid"},
        {QStringLiteral("."), "mac.renameInvalid"},
        {QStringLiteral(".."), "mac.renameInvalid"},
        {QStringLiteral("x/b.jpg"), "mac.renameInvalid"},
        {QStringLiteral("a:b.jpg"), "mac.renameInvalid"},
        {QStringLiteral("b") + nul + QStringLiteral(".jpg"), "mac.renameInvalid"},
        {QString(252, QLatin1Char('b')) + QStringLiteral(".jpg"), "mac.renameInvalid"},
        {QStringLiteral("a.jpg"), "mac.renameExists"},
        {QStringLiteral("c.jpg"), "mac.renameExists"},
        {QStringLiteral("new.jpg"), "mac.renameExists", true},
    };
    for (const Mode mode : {Mode::rename, Mode::duplicate}) {
        // One library serves all cases of a mode. Each case therefore starts from what the one
        // before left, and the beep count runs on from case to case.
        Library lib({QStringLiteral("a.jpg"), QStringLiteral("c.jpg")});
        lib.makeCompanions(QStringLiteral("a.jpg"));
        const auto before = lib.inventory();
        const QString appearing = lib.photo(QStringLiteral("new.jpg"));
        int beeps = 0;
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << int(mode) << " " << c.draft.toStdString());
            lib.m->setStatusText(std::nullopt);
            // Here the hook is used for its timing and makes nothing fail: it puts a foreign file
            // at the target just as a file step is about to run, after the name was found free.
            // The exists check keeps it from writing again if it is called for further steps on
            // that path.
            ScopedFault fault([&](FileOps::Step, const QString& target) {
                if (c.takenMeanwhile && target == appearing && !QFileInfo::exists(appearing))
                    test::writeFile(appearing, "theirs");
                return 0;
            });
            lib.runSheet(mode, QStringLiteral("a.jpg"), c.draft);
            EXPECT_EQ(lib.m->statusText(), L10n::text(c.key));
            EXPECT_TRUE(lib.m->statusIsError());
            // Each refusal adds exactly one beep to the running count.
            EXPECT_EQ(lib.f.ui->beeps, ++beeps);
            EXPECT_TRUE(lib.m->showFileNameSheet());
            EXPECT_EQ(lib.m->fileNameDraft(), c.draft);
            auto after = lib.inventory();
            if (c.takenMeanwhile) {
                EXPECT_EQ(QFile(appearing).size(), 6);  // "theirs", never overwritten
                // The foreign file is taken out of the inventory so that everything else can be
                // compared with the state before, and off the disk so that it does not stay in the
                // library.
                after.files.erase(appearing);
                QFile::remove(appearing);
            }
            EXPECT_EQ(after.files, before.files);
        }
    }
}

TEST(WorkspaceFileOps, DuplicateCopiesCompanionsAndDatesAndHighlightsTheCopyAlone) {
    Library lib({QStringLiteral("a.jpg"), QStringLiteral("c.jpg")});
    const QString a = lib.photo(QStringLiteral("a.jpg"));
    lib.makeCompanions(QStringLiteral("a.jpg"));
    lib.open(QStringLiteral("a.jpg"));
    // Two photos are highlighted beforehand, so the later check can tell a replaced highlight from
    // one that merely gained the copy.
    lib.m->setSelectedImageURLs({a, lib.photo(QStringLiteral("c.jpg"))});
    lib.m->beginDuplicate(a);
    EXPECT_EQ(lib.m->fileNameDraft(), L10n::macCopyOfName(QStringLiteral("a.jpg")));
    QCoro::waitFor(lib.m->duplicateFile());
    const QString copy = lib.photo(L10n::macCopyOfName(QStringLiteral("a.jpg")));
    const auto after = lib.inventory();
    // Both hashes come from the inventory taken afterwards, so this also fails if the source has
    // gone.
    EXPECT_EQ(after.hashAt(copy), after.hashAt(a));
    EXPECT_EQ(QFileInfo(copy).lastModified(), QFileInfo(a).lastModified());
    const auto from = companionLocations(a), to = companionLocations(copy);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(after.hashAt(to[i].path), after.hashAt(from[i].path)) << i;
    EXPECT_EQ(lib.m->selectedImageURLs(), QSet<QString>{copy});
    // Only the highlight goes to the copy. The current photo and the editor stay on a.jpg, so the
    // editor gets a save, which lets the copy include open edits, but no "moved" call.
    EXPECT_EQ(lib.m->selectedImageURL(), a);
    EXPECT_EQ(lib.editor().source, a);
    EXPECT_EQ(lib.editor().calls, std::vector<QString>{QStringLiteral("save ") + a});
    EXPECT_EQ(lib.listed().size(), 3);
    EXPECT_FALSE(lib.m->showFileNameSheet());
}

// Three files to a folder where one name is taken: that one is skipped untouched,
// the others are done, one message.
TEST(WorkspaceFileOps, CopyAndMoveSkipATakenNameAndReportOnce) {
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move);
        Library lib(
            {QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg"), QStringLiteral("d.jpg")});
        const QString dest = lib.dir.file(QStringLiteral("dest"));
        // "another b" is 9 bytes while the photo b.jpg holds its 5-byte name, so the size check
        // further down tells a skipped file from an overwritten one.
        test::writeFile(dest + QStringLiteral("/b.jpg"), "another b");
        lib.makeCompanions(QStringLiteral("a.jpg"));
        const auto before = lib.inventory();
        const std::vector<QString> files{lib.photo(QStringLiteral("a.jpg")), lib.photo(QStringLiteral("b.jpg")),
                                         lib.photo(QStringLiteral("c.jpg"))};
        QCoro::waitFor(lib.m->copyOrMoveFiles(files, dest, move));
        const auto after = lib.inventory();
        EXPECT_TRUE(test::lostContents(before, after).isEmpty());
        EXPECT_EQ(QFile(dest + QStringLiteral("/b.jpg")).size(), 9);
        EXPECT_TRUE(QFileInfo::exists(lib.photo(QStringLiteral("b.jpg"))));
        // The photos on either side of the taken name must both arrive, which shows that the batch
        // goes on after a skip. The source stays for a copy and is gone for a move.
        for (const char* name : {"a.jpg", "c.jpg"}) {
            EXPECT_EQ(after.hashAt(dest + "/" + name), before.hashAt(lib.photo(name))) << name;
            EXPECT_EQ(QFileInfo::exists(lib.photo(name)), !move) << name;
        }
        EXPECT_EQ(after.hashAt(companionLocations(dest + QStringLiteral("/a.jpg"))[0].path),
                  before.hashAt(companionLocations(lib.photo(QStringLiteral("a.jpg")))[0].path));
        EXPECT_EQ(lib.m->statusText(), L10n::text(move ? "mac.moveToFailed" : "mac.copyToFailed"));
        EXPECT_EQ(lib.f.ui->beeps, 1);
        EXPECT_EQ(lib.listed().size(), move ? 2 : 4);
    }
}

TEST(WorkspaceFileOps, TheFolderOfAnyFileIsRefusedAlsoThroughALink) {
    Library lib({QStringLiteral("a.jpg"), QStringLiteral("b.jpg")});
    const QString other = lib.dir.file(QStringLiteral("other"));
    test::writeFile(other + QStringLiteral("/x.jpg"), "x");
    QFile::link(lib.folder, lib.dir.file(QStringLiteral("link")));
    lib.m->setSelectedImageURLs({lib.photo(QStringLiteral("a.jpg")), other + QStringLiteral("/x.jpg")});
    const auto before = lib.inventory();
    // Three refused answers: the folder of a.jpg, a link to that folder, and the folder of x.jpg.
    // The last shows that matching the folder of a single file is enough, even when the others
    // come from elsewhere.
    for (const QString& answer : {lib.folder, lib.dir.file(QStringLiteral("link")), other}) {
        lib.m->setStatusText(std::nullopt);
        lib.f.ui->folderAnswers = {answer};
        const auto picked = QCoro::waitFor(
            lib.m->pickDestinationFolder(QStringLiteral("?"), {lib.photo(QStringLiteral("a.jpg")), other + "/x.jpg"}));
        EXPECT_FALSE(picked);
        EXPECT_EQ(lib.m->statusText(), L10n::text("mac.copyMoveSameFolder"));
    }
    // The parent of the photo folder is a different folder, so it is accepted and returned as
    // picked.
    lib.f.ui->folderAnswers = {lib.dir.path()};
    EXPECT_EQ(QCoro::waitFor(lib.m->pickDestinationFolder(QStringLiteral("?"), {lib.photo(QStringLiteral("a.jpg"))})),
              lib.dir.path());
    lib.f.ui->folderAnswers = {std::nullopt};  // cancelled: nothing, no message
    lib.m->setStatusText(std::nullopt);
    lib.m->moveToFolder(lib.photo(QStringLiteral("a.jpg")));
    // The call above is not awaited. Without running the event loop here, the checks could pass
    // before the cancelled answer was even handled.
    test::processEvents();
    EXPECT_FALSE(lib.m->statusText());
    EXPECT_EQ(lib.inventory().files, before.files);
}

TEST(WorkspaceFileOps, OperationTargetsAreTheHighlightOnlyWhenClickedInsideIt) {
    Library lib({QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")});
    const QString a = lib.photo(QStringLiteral("a.jpg")), b = lib.photo(QStringLiteral("b.jpg")),
                  c = lib.photo(QStringLiteral("c.jpg"));
    lib.m->setSelectedImageURLs({c, a});
    // The highlight is a set without order and was given as c, a; the targets come back in listing
    // order a, c. A click on b.jpg, outside the highlight, acts on b.jpg alone.
    EXPECT_EQ(lib.m->operationTargets(c), (std::vector<QString>{a, c}));
    EXPECT_EQ(lib.m->operationTargets(b), std::vector<QString>{b});
    lib.m->setSelectedImageURLs({a});
    EXPECT_EQ(lib.m->operationTargets(a), std::vector<QString>{a});
}

TEST(WorkspaceFileOps, NextPhotoIsTheNearestThatStaysLaterFirst) {
    Library lib({QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg"), QStringLiteral("d.jpg"),
                 QStringLiteral("e.jpg")});
    // Distance counts first and later wins a tie. With c current and c, d removed, b is one place
    // away and e two, so b is next. With b, c, d removed, a and e are both two away, so e is next.
    // With e removed nothing comes later, so it falls back to d.
    const struct {
        const char* current;
        QStringList removed;
        const char* next;  // nullptr: none
    } cases[] = {
        {"c.jpg", {"c.jpg"}, "d.jpg"},
        {"c.jpg", {"c.jpg", "d.jpg"}, "b.jpg"},
        {"c.jpg", {"b.jpg", "c.jpg", "d.jpg"}, "e.jpg"},
        {"e.jpg", {"e.jpg"}, "d.jpg"},
        {"a.jpg", {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}, nullptr},
        {"a.jpg", {"b.jpg"}, nullptr},  // the current photo stays
    };
    for (const auto& c : cases) {
        QSet<QString> removed;
        for (const QString& name : c.removed) removed.insert(lib.photo(name));
        lib.m->setSelectedImageURL(lib.photo(c.current));
        const auto next = lib.m->selectionAfterRemoval(removed);
        EXPECT_EQ(next, c.next ? std::optional<QString>(lib.photo(c.next)) : std::nullopt) << c.current;
    }
    // The last case left a.jpg as the current photo, and e.jpg is another one, so no new choice is
    // expected.
    EXPECT_FALSE(lib.m->selectionAfterMove({lib.photo(QStringLiteral("e.jpg"))}, false));
}

// Moving the current photo opens the next one; moving every photo leaves the
// editor on the moved one; a failed move keeps its photo listed, highlighted and open.
TEST(WorkspaceFileOps, MovesChangeSelectionAndEditorOnlyForPhotosThatLeft) {
    {
        Library lib({QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")});
        lib.open(QStringLiteral("a.jpg"));
        QDir().mkpath(lib.dir.file(QStringLiteral("d")));
        QCoro::waitFor(
            lib.m->copyOrMoveFiles({lib.photo(QStringLiteral("a.jpg"))}, lib.dir.file(QStringLiteral("d")), true));
        EXPECT_EQ(lib.m->selectedImageURL(), lib.photo(QStringLiteral("b.jpg")));
        EXPECT_EQ(lib.editor().source, lib.photo(QStringLiteral("b.jpg")));
        EXPECT_FALSE(lib.m->statusText());
    }
    {
        Library lib({QStringLiteral("a.jpg"), QStringLiteral("b.jpg")});
        lib.open(QStringLiteral("b.jpg"));
        const QString dest = lib.dir.file(QStringLiteral("d"));
        QDir().mkpath(dest);
        // With both photos gone there is no next one to open. The selection empties, but the
        // editor follows b.jpg to its new place and is not closed.
        QCoro::waitFor(lib.m->copyOrMoveFiles({lib.photo(QStringLiteral("a.jpg")), lib.photo(QStringLiteral("b.jpg"))},
                                              dest, true));
        EXPECT_FALSE(lib.m->selectedImageURL());
        EXPECT_TRUE(lib.m->selectedImageURLs().isEmpty());
        EXPECT_TRUE(lib.listed().isEmpty());
        EXPECT_EQ(lib.editor().source, dest + QStringLiteral("/b.jpg"));
        EXPECT_EQ(std::count(lib.editor().calls.begin(), lib.editor().calls.end(), QStringLiteral("close")), 0);
    }
    {
        Library lib({QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")});
        lib.open(QStringLiteral("b.jpg"));
        lib.m->setSelectedImageURLs({lib.photo(QStringLiteral("a.jpg")), lib.photo(QStringLiteral("b.jpg"))});
        const QString dest = lib.dir.file(QStringLiteral("d"));
        QDir().mkpath(dest);
        // Only the rename onto b.jpg fails, with an I/O error, so a single batch has one photo
        // that leaves and one that stays.
        ScopedFault fault([&](FileOps::Step s, const QString& target) {
            return s == FileOps::Step::rename && target.endsWith(QLatin1String("/b.jpg")) ? EIO : 0;
        });
        QCoro::waitFor(lib.m->copyOrMoveFiles({lib.photo(QStringLiteral("a.jpg")), lib.photo(QStringLiteral("b.jpg"))},
                                              dest, true));
        EXPECT_EQ(lib.listed(), (QStringList{QStringLiteral("b.jpg"), QStringLiteral("c.jpg")}));
        // The highlight shrinks from a, b to b: the photo that left drops out and the failed one
        // keeps its place.
        EXPECT_EQ(lib.m->selectedImageURLs(), QSet<QString>{lib.photo(QStringLiteral("b.jpg"))});
        EXPECT_EQ(lib.m->selectedImageURL(), lib.photo(QStringLiteral("b.jpg")));
        EXPECT_EQ(lib.editor().source, lib.photo(QStringLiteral("b.jpg")));
        EXPECT_EQ(lib.m->statusText(), L10n::text("mac.moveToFailed"));
    }
}

// Across real file systems, with the second photo failing part-way: the first
// arrives with its companions, the second stays whole where it was.
TEST(WorkspaceFileOps, MovesAcrossFileSystemsLoseNothing) {
    // /dev/shm is a memory file system on Linux, normally not the one holding the temporary
    // folder. rename(2) cannot cross between the two, so the move has to copy the bytes and then
    // remove the source.
    QTemporaryDir memory(QStringLiteral("/dev/shm/quillmarrow-test-XXXXXX"));
    if (!memory.isValid()) GTEST_SKIP() << "no tmpfs";
    Library lib({QStringLiteral("a.jpg"), QStringLiteral("b.jpg")});
    lib.makeCompanions(QStringLiteral("a.jpg"));
    lib.makeCompanions(QStringLiteral("b.jpg"));
    // Both roots are counted, or everything that arrived in the memory folder would look lost.
    const auto before = test::FileInventory::take({lib.dir.path(), memory.path()});
    // Running out of space is reported only for copying to b.jpg; a.jpg and its companions go
    // through.
    ScopedFault fault([](FileOps::Step s, const QString& target) {
        return s == FileOps::Step::copy && target.endsWith(QLatin1String("/b.jpg")) ? ENOSPC : 0;
    });
    QCoro::waitFor(lib.m->copyOrMoveFiles({lib.photo(QStringLiteral("a.jpg")), lib.photo(QStringLiteral("b.jpg"))},
                                          memory.path(), true));
    const auto after = test::FileInventory::take({lib.dir.path(), memory.path()});
    EXPECT_TRUE(test::lostContents(before, after).isEmpty());
    const QString moved = memory.path() + QStringLiteral("/a.jpg");
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(after.hashAt(companionLocations(moved)[i].path),
                  before.hashAt(companionLocations(lib.photo(QStringLiteral("a.jpg")))[i].path));
    EXPECT_EQ(after.hashAt(lib.photo(QStringLiteral("b.jpg"))), before.hashAt(lib.photo(QStringLiteral("b.jpg"))));
    // A failed copy must not leave a partial file under the final name.
    EXPECT_FALSE(QFileInfo::exists(memory.path() + QStringLiteral("/b.jpg")));
    EXPECT_EQ(lib.listed(), QStringList{QStringLiteral("b.jpg")});
}

TEST(WorkspaceFileOps, TrashSavesTheOpenPhotoFirstAndKeepsWhatCannotGo) {
    Library lib({QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")});
    const QString a = lib.photo(QStringLiteral("a.jpg")), b = lib.photo(QStringLiteral("b.jpg"));
    lib.makeCompanions(QStringLiteral("a.jpg"));
    lib.open(QStringLiteral("a.jpg"));
    const auto before = lib.inventory();
    // For the trash step the hook is given the path of the file being trashed, so it can be
    // compared with b in full.
    ScopedFault fault(
        [&](FileOps::Step s, const QString& path) { return s == FileOps::Step::trash && path == b ? EIO : 0; });
    lib.m->setPendingTrashURLs({a, b});
    lib.m->setShowTrashConfirm(true);
    lib.m->confirmMoveToTrash();
    // confirmMoveToTrash is not awaited, so the status text serves as the sign that it ended. That
    // works only because b.jpg fails here: a trash without failures leaves the status empty.
    ASSERT_TRUE(test::waitUntil([&] { return lib.m->statusText().has_value(); }));

    const auto after = lib.inventory();
    EXPECT_TRUE(test::lostContents(before, after).isEmpty());
    EXPECT_TRUE(after.isTrashed(before.hashAt(a)));
    for (const CompanionLocation& l : companionLocations(a)) EXPECT_TRUE(after.isTrashed(before.hashAt(l.path)));
    EXPECT_EQ(after.hashAt(b), before.hashAt(b));
    EXPECT_EQ(lib.m->statusText(), L10n::text("mac.trashFailed"));
    EXPECT_EQ(lib.editor().calls.front(), QStringLiteral("save ") + a);
    EXPECT_EQ(lib.listed(), (QStringList{QStringLiteral("b.jpg"), QStringLiteral("c.jpg")}));
    // The next photo is chosen before the files are touched, passing over every
    // requested one; the editor left a without writing its sidecar there again.
    EXPECT_EQ(lib.m->selectedImageURL(), lib.photo(QStringLiteral("c.jpg")));
    EXPECT_EQ(std::count_if(lib.editor().calls.begin(), lib.editor().calls.end(),
                            [&](const QString& call) { return call == QStringLiteral("save ") + a; }),
              1);
    EXPECT_FALSE(QFileInfo::exists(companionLocations(a)[0].path));
}

TEST(WorkspaceFileOps, TrashingTheOnlyPhotoClosesTheEditor) {
    Library lib({QStringLiteral("a.jpg")});
    lib.open(QStringLiteral("a.jpg"));
    QCoro::waitFor(lib.m->moveToTrash({lib.photo(QStringLiteral("a.jpg"))}));
    EXPECT_FALSE(lib.m->selectedImageURL());
    EXPECT_TRUE(lib.listed().isEmpty());
    // Unlike a move, which leaves the editor on the moved file, trashing the last photo leaves it
    // without a source.
    EXPECT_FALSE(lib.editor().source);
    EXPECT_FALSE(lib.m->statusText());
}

TEST(WorkspaceFileOps, NoFilesChangeNothingNotEvenTheStatus) {
    Library lib({QStringLiteral("a.jpg")});
    // An old error is put in place first, so the test notices if an empty batch clears or replaces
    // the status before it finds that it has nothing to do.
    lib.m->setStatusText(QStringLiteral("earlier"));
    lib.m->setStatusIsError(true);
    QCoro::waitFor(lib.m->copyOrMoveFiles({}, lib.dir.path(), true));
    QCoro::waitFor(lib.m->moveToTrash({}));
    EXPECT_EQ(lib.m->statusText(), QStringLiteral("earlier"));
    EXPECT_TRUE(lib.m->statusIsError());
    EXPECT_EQ(lib.f.ui->beeps, 0);
}

// One operation of a window at a time: a turn starts when the earlier ones end.
TEST(WorkspaceFileOps, OperationsTakeTurns) {
    FileOperationQueue queue;
    std::vector<int> order;
    // Pushes id when the operation starts and -id when it ends. The captures live in the lambda
    // object and not in the coroutine, so operation must outlive the tasks made from it; id and
    // work are parameters and are copied into each task.
    auto operation = [&](int id, std::chrono::milliseconds work) -> QCoro::Task<> {
        auto turning = queue.takeTurn();
        // The turn is held by a local, so it lasts until the coroutine body ends, after the
        // closing push_back.
        const auto turn = co_await turning;
        order.push_back(id);
        auto working = queue.run([work] { std::this_thread::sleep_for(work); });
        co_await working;
        order.push_back(-id);
    };
    // QCoro tasks start when they are called, so the first has asked for its turn before the
    // second exists. It works for 30 ms and the second for none: without turns the second would
    // finish inside the first, giving 1, 2, -2, -1.
    auto first = operation(1, std::chrono::milliseconds(30));
    auto second = operation(2, std::chrono::milliseconds(0));
    // Waiting for the second is enough, since it cannot start before the first has ended.
    QCoro::waitFor(std::move(second));
    EXPECT_EQ(order, (std::vector<int>{1, -1, 2, -2}));
}

// A rename or move whose edits cannot go with the photo (a hidden folder that cannot
// be written) leaves the photo where it was, with its edits, and says why.
TEST(WorkspaceFileOps, APhotoWhoseEditsCannotFollowStaysAndTheStatusSaysWhy) {
    for (const bool rename : {true, false}) {
        SCOPED_TRACE(rename ? "rename" : "move");
        Library lib({QStringLiteral("a.jpg")});
        lib.makeCompanions(QStringLiteral("a.jpg"));
        lib.open(QStringLiteral("a.jpg"));
        // The rename stays in the photo folder and the move goes to d, so the blocked hidden
        // folder is next to the source in one round and in another folder in the other.
        const QString target = rename ? lib.photo(QStringLiteral("b.jpg")) : lib.dir.file(QStringLiteral("d/a.jpg"));
        QDir().mkpath(QFileInfo(target).path());
        const auto before = lib.inventory();
        {
            const QString targetHidden = QFileInfo(target).path() + QStringLiteral("/.Quillmarrow/");
            // Each step on a path in the target's hidden folder is denied, except trash. The
            // photo's own target lies outside that folder, so its step is not made to fail: what
            // keeps it in place is the failure of its edits.
            ScopedFault fault([&](FileOps::Step step, const QString& path) {
                return path.startsWith(targetHidden) && step != FileOps::Step::trash ? EACCES : 0;
            });
            if (rename) {
                lib.runSheet(Mode::rename, QStringLiteral("a.jpg"), QStringLiteral("b.jpg"));
            } else {
                QCoro::waitFor(lib.m->copyOrMoveFiles({lib.photo(QStringLiteral("a.jpg"))}, QFileInfo(target).path(), true));
            }
        }
        const auto after = lib.inventory();
        EXPECT_TRUE(test::lostContents(before, after).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(target));
        for (const CompanionLocation& l : companionLocations(lib.photo(QStringLiteral("a.jpg"))))
            EXPECT_EQ(after.hashAt(l.path), before.hashAt(l.path));
        // The status names the reason instead of the general message for a failed move.
        EXPECT_EQ(lib.m->statusText(), L10n::text("mac.editsCannotFollow"));
        EXPECT_TRUE(lib.m->statusIsError());
        EXPECT_EQ(lib.m->selectedImageURL(), lib.photo(QStringLiteral("a.jpg")));
    }
}

// The first listing of a process drops the records no repair will meet on the
// file queue, after the file work already queued, never on the main thread: a
// listing while a copy holds the queue leaves an expired record in place, and it
// goes once the copy is done.
TEST(WorkspaceFileOps, TheListingPrunesTheRecordsOnTheFileQueue) {
    (void)interruptedRecordsPruneIsDue();  // none while the test sets up
    // The constructor already lists the folder. A prune still due at this point would be spent
    // here instead of on the listing under test.
    Library lib({QStringLiteral("a.jpg")});
    for (const char* folder : {"x", "y"}) QDir().mkpath(lib.dir.file(QLatin1String(folder)));
    // Describes a transfer from x to y that never finished; neither of the two paths exists when
    // the record is written.
    QJsonObject expired{{QStringLiteral("operation"), QStringLiteral("transfer")},
                        {QStringLiteral("from"), lib.dir.file(QStringLiteral("x/a.jpg"))},
                        {QStringLiteral("to"), lib.dir.file(QStringLiteral("y/a.jpg"))}};
    auto written = JournalRecord::write(expired);
    ASSERT_TRUE(written);
    // Gives up the handle but leaves the record on disk, as an interrupted operation would. The
    // check that names is not empty relies on this.
    written->abandon();
    // Collects records from the by-folder journal only, so other JSON files in application support
    // do not count. It reads the disk at each call and can therefore be polled.
    const auto recordNames = [] {
        QStringList names;
        for (QDirIterator it(AppPaths::applicationSupport(), {QStringLiteral("*.json")}, QDir::Files,
                             QDirIterator::Subdirectories);
             it.hasNext();)
            if (const QString path = it.next(); path.contains(QLatin1String("/FileOperationsByFolder/"))) names << path;
        return names;
    };
    const QStringList names = recordNames();
    ASSERT_FALSE(names.isEmpty());
    // Sets the record back 91 days, or 7,862,400 seconds, so that it counts as expired. If the age
    // limit were raised beyond that, the wait at the end would time out.
    const std::time_t aged = std::time(nullptr) - 91 * 24 * 3600;
    const timespec when[2] = {{aged, 0}, {aged, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(names[0]).constData(), when, 0), 0);  // every name: one file

    // Atomic because the hook sets and reads these on the thread doing the file work while the
    // test uses them on the main thread. They are declared before the hook, so the hook is cleared
    // before they go away.
    std::atomic<bool> copying{false};
    std::atomic<bool> release{false};
    // Reports that the copy has reached its first file step, then holds it there, and the file
    // queue with it, until release is set.
    ScopedFault hold([&](FileOps::Step, const QString&) {
        copying = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    });
    auto copy = lib.m->copyOrMoveFiles({lib.photo(QStringLiteral("a.jpg"))}, lib.dir.file(QStringLiteral("y")), false);
    ASSERT_TRUE(test::waitUntil([&] { return copying.load(); }));
    // Made due only once the copy is known to hold the queue. Any earlier, the prune could get in
    // front of the copy and remove the record before the check.
    makeInterruptedRecordsPruneDueForTesting();
    lib.m->reloadImageFiles(lib.folder);
    for (const QString& name : names) EXPECT_TRUE(QFileInfo::exists(name));  // untouched on the main thread
    release = true;
    QCoro::waitFor(std::move(copy));
    // Nothing can be awaited for the prune, which is queued behind the copy, so the disk is
    // polled. An empty list also requires that the copy left no record of its own.
    EXPECT_TRUE(test::waitUntil([&] { return recordNames().isEmpty(); }));
}
