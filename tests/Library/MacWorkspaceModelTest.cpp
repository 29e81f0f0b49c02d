/*
 * Pins down the basic rules of the workspace model: its starting values, what two windows share,
 * and which calls count as a change. Signal spies attached to a fresh model count notifications
 * while setters get equal, different and odd values such as NaN. Library roots get a closer look
 * because their setter and updateRoot compare them differently. The last test reads the
 * filmstrip's sort order straight from settings, without a model.
 */
#include "Library/MacWorkspaceModel.h"

#include "Library/FilmstripSortOrder.h"
#include "Library/LibraryTestSupport.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

#include <cmath>
#include <limits>

using namespace quill;

namespace {

// Each call draws a new random id, so two roots made from one path are still different roots,
// while copies of one result share its id. The display name is the last path segment: "/p/A" gives
// "A".
LibraryRoot root(const QString& path) {
    LibraryRoot r;
    r.id = QUuid::createUuid();
    r.url = path;
    r.displayName = path.section(QLatin1Char('/'), -1);
    return r;
}

}  // namespace

TEST(MacWorkspaceModel, ANewModelStartsEmptyAndClosed) {
    test::WorkspaceFixture f;
    const auto m = f.make();
    EXPECT_TRUE(m->libraryRoots().empty());
    EXPECT_FALSE(m->selectedFolderURL());
    EXPECT_TRUE(m->imageFiles().empty());
    EXPECT_FALSE(m->selectedImageURL());
    EXPECT_TRUE(m->selectedImageURLs().isEmpty());
    EXPECT_FALSE(m->statusText());
    EXPECT_FALSE(m->statusIsError());
    EXPECT_EQ(m->galleryColumnCount(), 1);
    EXPECT_TRUE(m->previewFitMode());
    EXPECT_EQ(m->previewScale(), 1.0);
    EXPECT_EQ(m->previewFitZoom(), 1.0);
    EXPECT_EQ(m->previewOffset(), QSizeF(0, 0));
    EXPECT_FALSE(m->showProfileManager() || m->showLUTManager() || m->showFileNameSheet() || m->showTrashConfirm() ||
                 m->showExportScaleSheet() || m->showBatchProgress());
    EXPECT_EQ(m->fileNameSheetMode(), MacWorkspaceModel::FileNameSheetMode::rename);
    EXPECT_EQ(m->exportScaleDraft(), ExportScaleDraft(1, 1));
    EXPECT_EQ(m->openGeneration(), 0);
    EXPECT_FALSE(m->didBootstrapLibrary());
    // Making it read and wrote no setting.
    EXPECT_FALSE(f.environment.defaults().contains(MacWorkspaceModel::libraryBookmarksKey));
}

TEST(MacWorkspaceModel, TwoWindowsShareTheProfilesButNotTheEditor) {
    test::WorkspaceFixture f;
    const auto a = f.make();
    const auto b = f.make();
    // Comparing addresses proves that both windows use the very same profiles object, the
    // fixture's own, and not equal copies.
    EXPECT_EQ(&a->profiles(), &b->profiles());
    EXPECT_EQ(&a->profiles(), &f.profiles);
    EXPECT_NE(&a->editor(), &b->editor());
    EXPECT_EQ(f.editors->made.size(), 2u);
}

TEST(MacWorkspaceModel, SettersNotifyOnlyRealChanges) {
    test::WorkspaceFixture f;
    const auto m = f.make();
    QSignalSpy status(m.get(), &MacWorkspaceModel::statusTextChanged);
    QSignalSpy zoom(m.get(), &MacWorkspaceModel::previewZoomChanged);
    QSignalSpy fit(m.get(), &MacWorkspaceModel::previewFitZoomChanged);
    QSignalSpy search(m.get(), &MacWorkspaceModel::gallerySearchTextChanged);

    m->setStatusText(QStringLiteral("a"));
    m->setStatusText(QStringLiteral("a"));
    // Going back to no text is a change too: of the three calls, the first and the last notify.
    m->setStatusText(std::nullopt);
    EXPECT_EQ(status.count(), 2);

    // The search text starts out empty, so setting an empty string changes nothing.
    m->setGallerySearchText(QString());
    EXPECT_EQ(search.count(), 0);

    // Scale, offset and fit mode share one signal. All three get their starting values here, so it
    // stays silent.
    m->setPreviewScale(1.0);
    m->setPreviewOffset(QSizeF(0, 0));
    m->setPreviewFitMode(true);
    EXPECT_EQ(zoom.count(), 0);
    // QSizeF's own == is fuzzy; a tiny pan is still a change.
    m->setPreviewOffset(QSizeF(1e-13, 0));
    EXPECT_EQ(zoom.count(), 1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN never equals itself, so setting it twice counts as two changes. With the pan before,
    // that makes 1 + 2 = 3.
    m->setPreviewScale(nan);
    m->setPreviewScale(nan);
    EXPECT_EQ(zoom.count(), 3);
    m->setPreviewFitZoom(nan);
    m->setPreviewFitZoom(nan);
    EXPECT_EQ(fit.count(), 2);
    // The plain setters above leave the zoom animation at its default value.
    EXPECT_EQ(m->previewZoomAnimation(), MacWorkspaceModel::ZoomAnimation{});
}

TEST(MacWorkspaceModel, RootsCompareByIdAndUpdateRootSeesEveryField) {
    test::WorkspaceFixture f;
    const auto m = f.make();
    QSignalSpy roots(m.get(), &MacWorkspaceModel::libraryRootsChanged);
    const LibraryRoot a = root(QStringLiteral("/p/A"));
    m->setLibraryRoots({a});
    ASSERT_EQ(roots.count(), 1);

    // The copy keeps the id but differs in its online state and children, which tells a comparison
    // by id from one by all fields.
    LibraryRoot offline = a;
    offline.isOnline = false;
    offline.children = {FolderNode{QStringLiteral("/p/A/x"), QStringLiteral("x"), {}}};
    m->setLibraryRoots({offline});  // the same root by id: unchanged for the setter
    EXPECT_EQ(roots.count(), 1);
    EXPECT_TRUE(m->libraryRoots()[0].isOnline);

    // updateRoot replaces the root at an index after comparing its full contents, so a change that
    // the list setter passes over gets through here.
    m->updateRoot(0, offline);
    EXPECT_EQ(roots.count(), 2);
    EXPECT_FALSE(m->libraryRoots()[0].isOnline);
    m->updateRoot(0, offline);  // nothing changed now
    // The list holds a single root, so index 1 is out of range: the call is ignored and no signal
    // is sent.
    m->updateRoot(1, a);        // outside the list
    EXPECT_EQ(roots.count(), 2);
}

TEST(MacWorkspaceModel, AStoredSortOrderThatNamesNoCaseSortsByFilename) {
    test::IsolatedEnvironment env;
    // A setting that was never written gives the same fallback as an unknown name.
    EXPECT_EQ(loadFilmstripSortOrder(env.defaults()), FilmstripSortOrder::filename);
    env.defaults().set(filmstripSortKey, QStringLiteral("bogus"));
    EXPECT_EQ(loadFilmstripSortOrder(env.defaults()), FilmstripSortOrder::filename);
    env.defaults().set(filmstripSortKey, QStringLiteral("creationDate"));
    EXPECT_EQ(loadFilmstripSortOrder(env.defaults()), FilmstripSortOrder::creationDate);
    EXPECT_EQ(titleKey(FilmstripSortOrder::modificationDate), QStringLiteral("mac.filmstripSortModified"));
}
