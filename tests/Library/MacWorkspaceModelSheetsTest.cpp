/*
 * Runs a workspace model from the shared test fixture through its sheets, confirmations and menu
 * commands, and reads back the state they leave. Tests prepare the model with its plain setters,
 * call an action, then check properties, returned values or signal counts. The fixture's fake UI
 * hands out prepared answers to file pickers and counts beeps, while its fake editor can pretend
 * that a photo is open. Where names must exist on disk, empty files in a temporary folder are
 * enough; the gallery lists are made-up paths.
 */
#include "Library/MacWorkspaceModel.h"

#include "Library/LibraryTestSupport.h"
#include "Platform/L10n.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quill;

namespace {

// The path fills both leading fields and the two optional ones stay empty. Nothing is created on
// disk, so lists built from these items exercise the model's own filtering and selection.
ImageFileItem item(const QString& folder, const QString& name) {
    const QString path = folder + QLatin1Char('/') + name;
    return {path, path, name, std::nullopt, std::nullopt};
}

}  // namespace

TEST(WorkspaceFileNameSheet, ValidityOfTypedNames) {
    // A QString can carry U+0000 in its middle. Joining it in as a string of its own makes the row
    // test an embedded null, not a name cut short at it.
    const QString nul(QChar(0));
    // Names are judged after trimming: " .. " fails as "..", and "photo.jpg\n" passes although a
    // control character inside a name is refused. The length limit counts UTF-8 bytes, not
    // characters: U+00E9 takes two, so 127 of them make 254 bytes and pass, while 255 plain
    // letters sit exactly on the limit.
    const struct {
        QString draft;
        bool valid;
    } cases[] = {
        {QString(), false},
        {QStringLiteral("   "), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral(" .. "), false},
        {QStringLiteral("a/b.jpg"), false},
        {QStringLiteral("a:b.jpg"), false},
        {QStringLiteral("a") + nul + QStringLiteral("b.jpg"), false},
        {QStringLiteral("a\tb.jpg"), false},
        {QStringLiteral("a\x1b" "b.jpg"), false},
        {QString(256, QLatin1Char('x')), false},
        {QString(128, QChar(0xE9)), false},  // 256 bytes in UTF-8
        {QString(255, QLatin1Char('x')), true},
        {QString(127, QChar(0xE9)), true},
        {QStringLiteral("photo.jpg"), true},
        {QStringLiteral(" photo.jpg "), true},
        {QStringLiteral("photo.jpg\n"), true},
        {QStringLiteral("photo"), true},
        {QStringLiteral(".hidden"), true},
    };
    // Streaming the draft into the failure message tells which row broke, since the rows share one
    // expectation.
    for (const auto& c : cases)
        EXPECT_EQ(MacWorkspaceModel::isValidFileName(c.draft), c.valid) << c.draft.toStdString();
    EXPECT_EQ(MacWorkspaceModel::trimmedFileName(QStringLiteral(" photo.jpg\n")), QStringLiteral("photo.jpg"));
}

TEST(WorkspaceFileNameSheet, DismissResetsEverythingAndNotifiesOnce) {
    test::WorkspaceFixture f;
    const auto m = f.make();
    // The mode, target, draft and visibility are all moved off their defaults first, so a reset
    // that forgot one of them would show.
    m->setFileNameSheetMode(MacWorkspaceModel::FileNameSheetMode::duplicate);
    m->setFileNameTargetURL(QStringLiteral("/photos/a.jpg"));
    m->setFileNameDraft(QStringLiteral("b.jpg"));
    m->setShowFileNameSheet(true);
    // The spies are attached after the setup, so they count only what the dismissals emit.
    QSignalSpy shown(m.get(), &MacWorkspaceModel::showFileNameSheetChanged);
    QSignalSpy draft(m.get(), &MacWorkspaceModel::fileNameDraftChanged);
    m->dismissFileNameSheet();
    // The second dismissal finds the defaults already in place and must stay silent, which keeps
    // both counts at 1.
    m->dismissFileNameSheet();
    EXPECT_FALSE(m->showFileNameSheet());
    EXPECT_FALSE(m->fileNameTargetURL());
    EXPECT_TRUE(m->fileNameDraft().isEmpty());
    EXPECT_EQ(m->fileNameSheetMode(), MacWorkspaceModel::FileNameSheetMode::rename);
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(draft.count(), 1);
}

TEST(WorkspaceFileNameSheet, CommitRefusesInvalidAndTakenNamesAndKeepsTheSheetOpen) {
    test::WorkspaceFixture f;
    test::TempDir dir;
    const QString target = dir.file(QStringLiteral("a.jpg"));
    const QString taken = dir.file(QStringLiteral("taken.jpg"));
    for (const QString& path : {target, taken}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const auto m = f.make();
    m->setFileNameTargetURL(target);
    m->setShowFileNameSheet(true);

    // An unusable name ends the commit before any message or beep. The beep count therefore still
    // stands at zero when the taken name is tried.
    m->setFileNameDraft(QStringLiteral("a/b.jpg"));
    m->commitFileNameSheet();  // invalid: nothing at all
    EXPECT_FALSE(m->statusText());
    EXPECT_EQ(f.ui->beeps, 0);

    // Trimmed, this draft is taken.jpg and collides with the existing file. The draft itself must
    // keep its blanks, as the check after the commit shows, so the user finds the text as typed.
    m->setFileNameDraft(QStringLiteral(" taken.jpg\n"));
    for (auto mode : {MacWorkspaceModel::FileNameSheetMode::rename, MacWorkspaceModel::FileNameSheetMode::duplicate}) {
        m->setFileNameSheetMode(mode);
        // Without this reset the second round could pass on the message left by the first.
        m->setStatusText(std::nullopt);
        m->commitFileNameSheet();
        EXPECT_EQ(m->statusText(), L10n::text("mac.renameExists"));
        EXPECT_TRUE(m->statusIsError());
        EXPECT_TRUE(m->showFileNameSheet());
        EXPECT_EQ(m->fileNameDraft(), QStringLiteral(" taken.jpg\n"));
    }
    EXPECT_EQ(f.ui->beeps, 2);
    // The refusal comes before the disk is touched, so the source file is still under its old
    // name.
    EXPECT_TRUE(QFile::exists(target));
}

TEST(WorkspaceScene, BootstrapRunsOnceAndKeepsTheRestoreFlagOnlyWithAFolder) {
    test::WorkspaceFixture f;
    const auto blank = f.make();
    // The result tells whether this call did the work. Finding no folder still counts as a
    // finished bootstrap, so the later call answers false.
    EXPECT_TRUE(blank->bootstrapIfNeeded(true));
    EXPECT_TRUE(blank->didBootstrapLibrary());
    EXPECT_FALSE(blank->restoreEditorImageAfterFolderLoad());  // no folder came back
    EXPECT_FALSE(blank->bootstrapIfNeeded(true));
}

TEST(WorkspaceScene, ThumbnailsReloadOnlyWhenAsked) {
    test::WorkspaceFixture f;
    const auto m = f.make();
    // The token moves only when the flag is set, and the same call clears the flag. Hence three
    // calls, one of them before the flag and one after it was used up, end with a token of 1.
    m->reloadThumbnailsIfNeeded();
    EXPECT_EQ(m->thumbnailReloadToken(), 0);
    m->setThumbnailsNeedReload(true);
    m->reloadThumbnailsIfNeeded();
    m->reloadThumbnailsIfNeeded();
    EXPECT_EQ(m->thumbnailReloadToken(), 1);
    EXPECT_FALSE(m->thumbnailsNeedReload());
}

TEST(WorkspaceScene, ScaledExportTakesAndClearsTheConfirmedSize) {
    test::WorkspaceFixture f;
    const auto m = f.make();
    EXPECT_FALSE(m->runPendingScaledExport());  // cancelled
    m->setPendingExportPixels(ExportPixelSize{1200, 800});
    m->setPendingExportScaleDraft(ExportScaleDraft{3, 2});
    // Taking the size empties both the size and the scale draft, so the same confirmation can't
    // start a second export.
    const auto taken = m->runPendingScaledExport();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->width, 1200);
    EXPECT_FALSE(m->pendingExportPixels());
    EXPECT_FALSE(m->pendingExportScaleDraft());
}

TEST(WorkspaceScene, TrashConfirmationNamesOneFileCountsSeveralAndTakesThem) {
    test::WorkspaceFixture f;
    const auto m = f.make();
    m->setPendingTrashURLs({QStringLiteral("/p/IMG_1.jpg")});
    EXPECT_TRUE(m->trashConfirmationMessage().contains(QStringLiteral("IMG_1.jpg")));
    const std::vector<QString> three{QStringLiteral("/p/a.jpg"), QStringLiteral("/p/b.jpg"), QStringLiteral("/p/c.jpg")};
    m->setPendingTrashURLs(three);
    // None of the three paths contains a 3, so the digit has to come from the count.
    EXPECT_TRUE(m->trashConfirmationMessage().contains(QStringLiteral("3")));
    m->setShowTrashConfirm(true);
    // Confirming hands the paths to the caller in the order they were set, closes the confirmation
    // and empties the pending list.
    EXPECT_EQ(m->confirmMoveToTrash(), three);
    EXPECT_FALSE(m->showTrashConfirm());
    EXPECT_TRUE(m->pendingTrashURLs().empty());
}

TEST(WorkspaceMenus, ExportNeedsTwoSelectedPhotosShownOrAnOpenOne) {
    test::WorkspaceFixture f;
    const auto m = f.make();
    const QString folder = QStringLiteral("/p");
    m->setImageFiles({item(folder, QStringLiteral("a.jpg")), item(folder, QStringLiteral("b.jpg")),
                      item(folder, QStringLiteral("beach.jpg"))});
    EXPECT_FALSE(m->canExport());
    m->setSelectedImageURLs({QStringLiteral("/p/a.jpg")});
    EXPECT_FALSE(m->canExport());
    m->setSelectedImageURLs({QStringLiteral("/p/a.jpg"), QStringLiteral("/p/b.jpg")});
    EXPECT_TRUE(m->canExport());
    // A gallery search that hides one of them leaves one photo to export: nothing to
    // export without an open photo, as the export itself would find.
    m->setIsGalleryMode(true);
    m->setSelectedImageURLs({QStringLiteral("/p/a.jpg"), QStringLiteral("/p/beach.jpg")});
    // Of the two selected names only beach.jpg matches. The selection itself is left alone:
    // clearing the search below makes export possible again without selecting anew.
    m->setGallerySearchText(QStringLiteral("beach"));
    EXPECT_EQ(m->orderedSelectedImageURLs().size(), 1u);
    EXPECT_FALSE(m->canExport());
    m->setGallerySearchText(QString());
    EXPECT_TRUE(m->canExport());
    m->setSelectedImageURLs({});
    // With nothing selected, an open photo in the editor is enough by itself.
    f.editorOf(*m).photo = true;
    EXPECT_TRUE(m->canExport());
}

TEST(WorkspaceMenus, SelectAllTakesTheShownListAndKeepsTheOpenPhoto) {
    test::WorkspaceFixture f;
    const auto m = f.make();
    const QString folder = QStringLiteral("/p");
    m->setImageFiles({item(folder, QStringLiteral("beach.jpg")), item(folder, QStringLiteral("Beach 2.png")),
                      item(folder, QStringLiteral("city.jpg"))});
    m->setSelectedImageURL(QStringLiteral("/p/city.jpg"));
    m->setIsGalleryMode(true);
    // The search ignores surrounding blanks and letter case, so it finds both beach.jpg and "Beach
    // 2.png" but not city.jpg.
    m->setGallerySearchText(QStringLiteral(" beach "));
    m->selectAllImages();
    EXPECT_EQ(m->selectedImageURLs(), (QSet<QString>{QStringLiteral("/p/beach.jpg"), QStringLiteral("/p/Beach 2.png")}));
    // The open photo is outside the filtered list, yet selecting all neither closes nor replaces
    // it.
    EXPECT_EQ(m->selectedImageURL(), QStringLiteral("/p/city.jpg"));

    m->setIsGalleryMode(false);  // the filmstrip lists the whole folder
    // The search text is still set but has no effect outside gallery mode, so all three files are
    // selected.
    m->selectAllImages();
    EXPECT_EQ(m->selectedImageURLs().size(), 3);
    m->setImageFiles({});
    m->selectAllImages();
    EXPECT_TRUE(m->selectedImageURLs().isEmpty());
}

TEST(WorkspaceMenus, OpenPhotoOpensOnlyAChosenPhoto) {
    test::WorkspaceFixture f;
    test::TempDir dir;
    // Both files are empty, so the name alone decides what may open, and the upper-case extension
    // must count as a photo.
    const QString photo = dir.file(QStringLiteral("IMG.JPG"));
    const QString text = dir.file(QStringLiteral("notes.txt"));
    for (const QString& path : {photo, text}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const auto m = f.make();
    // The fake picker gives these answers in turn: a cancel, the text file, then the photo.
    f.ui->fileAnswers = {std::nullopt, text, photo};
    for (int i = 0; i < 2; ++i) {  // cancelled, then a text file
        m->pickImageFile();
        // Queued work is run before the check, so an opening that was merely delayed would not
        // slip past it.
        test::processEvents();
        EXPECT_FALSE(m->selectedImageURL());
    }
    m->pickImageFile();
    EXPECT_TRUE(test::waitUntil([&] { return m->selectedImageURL() == photo; }));
}
