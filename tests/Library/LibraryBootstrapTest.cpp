/*
 * Starts workspaces over stored library bookmarks and checks which roots come up, which folder is
 * selected, what status is shown and what is left in the settings. Each test writes its bookmarks
 * under the current or the legacy keys first, and only then makes a model and runs its bootstrap,
 * which reads them. Folder loads and tree scans go on in the background after that call, so
 * settleBootstrap waits for them where online roots are involved.
 */
#include "Library/MacWorkspaceModel.h"

#include "Library/LibraryPaths.h"
#include "Library/LibraryTestSupport.h"
#include "Platform/Bookmark.h"
#include "Platform/L10nMessages.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>
#include <QDir>

using namespace quill;

namespace {

using M = MacWorkspaceModel;

// Waits until no folder load, tree scan or photo open of the workspace runs.
bool settleBootstrap(const MacWorkspaceModel& m) {
    return test::settleWorkspace(m);
}

// Writes each code unit low byte first, without a byte-order mark: b, U+0062, becomes 62 00.
QByteArray utf16LE(const QString& text) {
    QByteArray bytes;
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xff));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

// The model should be a local declared after this fixture, as in the tests below, so that it is
// destroyed before the gate, folders and settings it uses.
struct BootstrapFixture : test::WorkspaceFixture {
    test::FolderFixture disk;
    test::CountingGate gate;
    UserDefaults& defaults() { return environment.defaults(); }

    QByteArray bookmarkOf(const QString& folder) {
        auto made = makeBookmark(folder);
        EXPECT_TRUE(made);
        return made.value_or(QByteArray());
    }
    // The bookmark of a folder that is gone by the time the library starts.
    QByteArray bookmarkOfVanished(const QString& relative) {
        const QString folder = disk.makeFolder(relative);
        const QByteArray bookmark = bookmarkOf(folder);
        QDir(folder).removeRecursively();
        return bookmark;
    }
    void storeRoots(const QByteArrayList& bookmarks) {
        defaults().set(M::libraryBookmarksKey, QVariant::fromValue(bookmarks));
    }
    // Without relative the selection key is left unset, which differs from storing an empty
    // string.
    void storeLegacy(const QByteArray& bookmark, std::optional<QString> relative = std::nullopt) {
        defaults().set(M::legacyLibraryBookmarkKey, bookmark);
        if (relative) defaults().set(M::legacyLibrarySelectedRelativeKey, *relative);
    }
    bool legacyKeysGone() {
        return !defaults().contains(M::legacyLibraryBookmarkKey) &&
               !defaults().contains(M::legacyLibrarySelectedRelativeKey);
    }
};

}  // namespace

TEST(LibraryBootstrap, TheEarlierSingleRootIsMigratedOnce) {
    struct Case {
        const char* relative;
        bool exists;
        const char* selected;  // relative to the root
    };
    // An empty selected stands for the root itself: a missing, outside or empty relative path all
    // fall back to it.
    const Case cases[] = {
        {"2019/May", true, "2019/May"},
        {"Gone", false, ""},
        {"../Outside", true, ""},  // never a folder outside the root
        {"", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        BootstrapFixture f;
        const QString root = f.disk.makeFolder(QStringLiteral("Library"));
        // For ../Outside this makes a real folder beside the root, so its rejection cannot be put
        // down to a missing folder.
        if (c.exists && *c.relative) f.disk.makeFolder(QStringLiteral("Library/") + QString::fromUtf8(c.relative));
        const QByteArray bookmark = f.bookmarkOf(root);
        f.storeLegacy(bookmark, QString::fromUtf8(c.relative));
        const auto m = f.make();
        m->bootstrapLibrary(true);

        ASSERT_EQ(test::libraryRootNames(*m), QStringList{QStringLiteral("Library")});
        EXPECT_TRUE(m->libraryRoots()[0].isOnline);
        EXPECT_TRUE(m->libraryRoots()[0].isAccessing);
        const QString expected = appendingPathComponent(root, QString::fromUtf8(c.selected));
        EXPECT_EQ(m->selectedFolderURL(), expected);
        // The legacy bookmark moves into the list byte for byte, and the selection is now stored
        // as a full path instead of one relative to the root.
        EXPECT_EQ(f.defaults().dataArray(M::libraryBookmarksKey), QByteArrayList{bookmark});
        EXPECT_EQ(f.defaults().string(M::librarySelectedPathKey), expected);
        EXPECT_TRUE(f.legacyKeysGone());
        EXPECT_FALSE(m->statusText());
        ASSERT_TRUE(settleBootstrap(*m));
    }
}

TEST(LibraryBootstrap, AnEarlierRootOnAMissingVolumeIsKeptOfflineUnderItsRecordedPath) {
    // A bookmark from another system: the path is only found in its bytes.
    const QByteArray foreign =
        QByteArrayLiteral("\xff\xfe") + utf16LE(QStringLiteral("book /Volumes/Archive/Scans\");"));
    // The recorded text has a word before the path and a quote after it, so /Volumes/Archive/Scans
    // has to be cut out from between them. The stored selection 1970 stays unselected in both
    // runs.
    for (const bool restoreSelection : {true, false}) {
        SCOPED_TRACE(restoreSelection);
        BootstrapFixture f;
        f.storeLegacy(foreign, QStringLiteral("1970"));
        const auto m = f.make();
        m->bootstrapLibrary(restoreSelection);

        ASSERT_EQ(m->libraryRoots().size(), 1u);
        const LibraryRoot& root = m->libraryRoots()[0];
        EXPECT_EQ(root.url, QStringLiteral("/Volumes/Archive/Scans"));
        EXPECT_EQ(root.displayName, QStringLiteral("Scans"));
        EXPECT_FALSE(root.isOnline);
        EXPECT_FALSE(root.isAccessing);
        // The offline message is given only when a selection was asked for; without that, the root
        // is just listed as offline.
        EXPECT_EQ(m->statusText(), restoreSelection ? std::optional(L10n::macFolderVolumeOffline(QStringLiteral("Scans")))
                                                    : std::nullopt);
        EXPECT_FALSE(m->selectedFolderURL());
        EXPECT_EQ(f.defaults().dataArray(M::libraryBookmarksKey), QByteArrayList{foreign});
        EXPECT_TRUE(f.legacyKeysGone());
        EXPECT_EQ(f.gate.held(), 0);
    }
}

TEST(LibraryBootstrap, AnEmptyCurrentListFallsBackToTheEarlierFormat) {
    BootstrapFixture f;
    const QString root = f.disk.makeFolder(QStringLiteral("Old"));
    f.storeRoots({});
    f.storeLegacy(f.bookmarkOf(root));
    const auto m = f.make();
    m->bootstrapLibrary(true);
    EXPECT_EQ(test::libraryRootNames(*m), QStringList{QStringLiteral("Old")});
    EXPECT_EQ(m->selectedFolderURL(), root);
    // Waits before the next fixture is made, because its gate replaces this one as the shared gate
    // and scans still running could then reach the wrong one.
    ASSERT_TRUE(settleBootstrap(*m));

    // An earlier bookmark that gives no root leaves the library empty and the values stored.
    BootstrapFixture g;
    g.storeLegacy(QByteArrayLiteral("nothing to find"), QStringLiteral("x"));
    const auto n = g.make();
    n->bootstrapLibrary(true);
    EXPECT_TRUE(n->libraryRoots().empty());
    EXPECT_FALSE(g.legacyKeysGone());
}

TEST(LibraryBootstrap, RootsComeBackInNameOrderAndUnrecoverableOnesStayStoredUntilTheNextPersist) {
    BootstrapFixture f;
    QByteArrayList stored;
    // The stored order, Zeta, alpha, Beta, differs from the expected one, and the lower-case alpha
    // would come last if case counted.
    for (const char* name : {"Zeta", "alpha", "Beta"})
        stored.append(f.bookmarkOf(f.disk.makeFolder(QString::fromUtf8(name))));
    stored.insert(1, QByteArrayLiteral("neither resolves nor records a path"));
    f.storeRoots(stored);
    const auto m = f.make();
    m->bootstrapLibrary(false);

    EXPECT_EQ(test::libraryRootNames(*m),
              (QStringList{QStringLiteral("alpha"), QStringLiteral("Beta"), QStringLiteral("Zeta")}));
    EXPECT_FALSE(m->selectedFolderURL());
    // The start leaves the list alone, with all four entries in it; persistLibrary below writes
    // just the three known roots, so the unusable one is dropped then.
    EXPECT_EQ(f.defaults().dataArray(M::libraryBookmarksKey), stored);
    // Tree scans may take accesses of their own, so the held count is read only once they have
    // ended.
    ASSERT_TRUE(settleBootstrap(*m));
    for (const LibraryRoot& root : m->libraryRoots()) EXPECT_TRUE(root.isOnline && root.isAccessing);
    EXPECT_EQ(f.gate.held(), 3);  // each online root's access

    m->persistLibrary();
    EXPECT_EQ(f.defaults().dataArray(M::libraryBookmarksKey)->size(), 3);
}

TEST(LibraryBootstrap, TheStoredFolderIsSelectedOrTheReasonShown) {
    BootstrapFixture f;
    const QString photos = f.disk.makeFolder(QStringLiteral("Photos"));
    const QString trips = f.disk.makeFolder(QStringLiteral("Photos/Trips"));
    // Comes first in the list but is offline, so Photos being chosen shows that the fallback goes
    // to an online root.
    const QByteArray archive = f.bookmarkOfVanished(QStringLiteral("Archive"));  // sorts before Photos
    f.storeRoots({f.bookmarkOf(photos), archive});

    struct Case {
        std::optional<QString> stored;
        QString selected;
        std::optional<QString> status;
    };
    // A missing folder in an online root and a folder under an offline root both fall back to
    // Photos with a reason. Elsewhere lies in no root, so it falls back silently, as does having
    // nothing stored.
    const Case cases[] = {
        {trips, trips, std::nullopt},
        {photos + QStringLiteral("/Missing"), photos, L10n::macFolderUnavailable(QStringLiteral("Missing"))},
        {f.disk.file(QStringLiteral("Archive/1970")), photos, L10n::macFolderVolumeOffline(QStringLiteral("Archive"))},
        {f.disk.file(QStringLiteral("Elsewhere")), photos, std::nullopt},
        {std::nullopt, photos, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or(QStringLiteral("none")).toStdString());
        // The cases share one settings store, so a path left by the previous case has to be
        // overwritten or removed.
        if (c.stored) {
            f.defaults().set(M::librarySelectedPathKey, *c.stored);
        } else {
            f.defaults().remove(M::librarySelectedPathKey);
        }
        const auto m = f.make();
        m->bootstrapLibrary(true);
        EXPECT_EQ(test::libraryRootNames(*m), (QStringList{QStringLiteral("Archive"), QStringLiteral("Photos")}));
        EXPECT_EQ(m->selectedFolderURL(), c.selected);
        EXPECT_EQ(m->statusText(), c.status);
        ASSERT_TRUE(settleBootstrap(*m));
    }
}

TEST(LibraryBootstrap, StartUpReopensTheLastPhotoExceptInABlankTab) {
    struct Case {
        const char* name;
        bool blank;
        bool photoDeleted;
    };
    const Case cases[] = {{"restored", false, false}, {"photo deleted", false, true}, {"blank tab", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BootstrapFixture f;
        const QString album = f.disk.makeFolder(QStringLiteral("Album"));
        const QString photo = f.disk.makeFile(QStringLiteral("Album/Day/b.jpg"));
        f.disk.makeFile(QStringLiteral("Album/Day/a.jpg"));
        f.storeRoots({f.bookmarkOf(album)});
        f.defaults().set(M::librarySelectedPathKey, parentPath(photo));
        // b.jpg is second by name, so reopening it shows that the stored path was used and not
        // just the first photo.
        f.defaults().set(M::librarySelectedImagePathKey, photo);
        if (c.photoDeleted) QFile::remove(photo);
        const auto m = f.make();
        ASSERT_TRUE(m->bootstrapIfNeeded(!c.blank));
        ASSERT_TRUE(settleBootstrap(*m));

        EXPECT_EQ(test::libraryRootNames(*m), QStringList{QStringLiteral("Album")});
        // No restore may stay pending in any of the three cases.
        EXPECT_FALSE(m->restoreEditorImageAfterFolderLoad());
        EXPECT_FALSE(m->statusText());
        const std::vector<QString> opened = f.editorOf(*m).calls;
        // The roots are listed in a blank tab too, but no folder is selected and the editor is not
        // asked to open anything.
        if (c.blank) {
            EXPECT_FALSE(m->selectedFolderURL());
            EXPECT_TRUE(opened.empty());
            continue;
        }
        EXPECT_EQ(m->selectedFolderURL(), parentPath(photo));
        if (c.photoDeleted) {
            EXPECT_TRUE(m->isGalleryMode());
            EXPECT_EQ(m->imageFiles().size(), 1u);
            EXPECT_TRUE(opened.empty());
        } else {
            EXPECT_FALSE(m->isGalleryMode());
            EXPECT_EQ(m->selectedImageURL(), photo);
            EXPECT_EQ(opened, std::vector<QString>{QStringLiteral("open ") + photo});
        }
    }
}
