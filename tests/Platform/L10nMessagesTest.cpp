/*
 * Calls the message functions with marker arguments and checks which key each one looks up and
 * where its arguments land. The fixture swaps the table of texts for one whose entries spell out
 * their own key and placeholders, so the result shows both. A separate test without the fixture
 * uses the table that a reset brings back and checks the English wording, the singular forms and
 * the fallback for missing keys. The table is shared by all callers of L10n, so whoever replaces
 * it must reset it afterwards.
 */
#include "Platform/L10nMessages.h"

#include "Platform/L10n.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace quill;

namespace {

// This list feeds the fixture's table, gives the number of rows the case list must have, and
// drives the check that every key has an English text. A new message needs its key here and a row
// in that case list; with only one of the two the count check fails.
const char* const kKeys[] = {
        "adjust.denoiseApplied",
        "adjust.denoiseRemove",
        "geometry.profileForces",
        "status.faceModelSelected",
        "restore.buttonWithScale",
        "restore.buttonUpscaleOnly",
        "profileStep.lutMissing",
        "status.facesFailed",
        "status.upscalingRealESRGAN",
        "status.upscalingLanczos",
        "status.upscaled",
        "status.surfaceCleaned",
        "status.facesProcessing",
        "status.backgroundRealESRGAN",
        "status.backgroundLanczos",
        "status.noFacesBackground",
        "status.facesCompleteSimple",
        "status.profileApplied",
        "exportScale.appliedToCount",
        "exportScale.result",
        "batch.profileLabel",
        "batch.progress",
        "batch.finished",
        "batch.cancelled",
        "editor.profileApplyWarningMessage",
        "lut.importStatus",
        "lut.gmic.categoryCount",
        "mac.copyOfName",
        "mac.moveToTrashConfirmOne",
        "mac.moveToTrashConfirmMany",
        "mac.folderUnavailable",
        "mac.folderVolumeOffline",
        "mac.filmstripImageCount",
        "multipleExposure.imagesSelected",
        "preferences.aiBakeCacheSizeMB",
        "optionalML.downloadSize",
        "status.exported",
        "status.profileExportPreset",
        "status.saved"};

// Google Test builds a new fixture for each test, so each one starts with the marker table freshly
// set.
struct L10nMessagesTest : ::testing::Test {
    L10nMessagesTest() {
        // Every key's text names the key and then all three placeholders, so each
        // result shows which key was used and the arguments in order.
        QHash<QString, QString> table;
        // The entry for status.saved reads status.saved|%1|%2|%3. All three placeholders are
        // present even where a function takes one argument, so the ones it leaves unfilled remain
        // visible.
        for (const char* key : kKeys) table.insert(QString::fromUtf8(key), QString::fromUtf8(key) + QStringLiteral("|%1|%2|%3"));
        L10n::setTableForTesting(table);
    }
    // The destructor runs even when a failed assertion has ended the test body early, so the
    // marker texts do not reach the tests that follow.
    ~L10nMessagesTest() override { L10n::resetForTesting(); }
};

}  // namespace

TEST_F(L10nMessagesTest, EachFunctionUsesItsKeyWithArgumentsInOrder) {
    // The messages are built here, while the marker table is in place. Numbers have seven digits
    // so that a grouping separator, as in 1,234,567, would show, and where a function takes
    // several they are consecutive, so that swapped arguments give a different text. The strings
    // s1 and s2 do the same for text arguments.
    const std::vector<std::pair<QString, QString>> cases = {
        {L10n::adjustDenoiseApplied(QStringLiteral("s1")), "adjust.denoiseApplied|s1"},
        {L10n::adjustDenoiseRemove(QStringLiteral("s1")), "adjust.denoiseRemove|s1"},
        {L10n::geometryProfileForces(QStringLiteral("s1")), "geometry.profileForces|s1"},
        {L10n::statusFaceModelSelected(QStringLiteral("s1")), "status.faceModelSelected|s1"},
        {L10n::restoreButtonWithScale(1234567), "restore.buttonWithScale|1234567"},
        {L10n::restoreButtonUpscaleOnly(1234567), "restore.buttonUpscaleOnly|1234567"},
        {L10n::profileStepLutMissing(QStringLiteral("s1")), "profileStep.lutMissing|s1"},
        {L10n::statusFacesFailed(QStringLiteral("s1")), "status.facesFailed|s1"},
        {L10n::statusUpscalingRealESRGAN(1234567), "status.upscalingRealESRGAN|1234567"},
        {L10n::statusUpscalingLanczos(1234567), "status.upscalingLanczos|1234567"},
        {L10n::statusUpscaled(1234567, QStringLiteral("s2")), "status.upscaled|1234567|s2"},
        {L10n::statusSurfaceCleaned(QStringLiteral("s1"), QStringLiteral("s2")), "status.surfaceCleaned|s1|s2"},
        {L10n::statusFacesProcessing(QStringLiteral("s1")), "status.facesProcessing|s1"},
        {L10n::statusBackgroundRealESRGAN(1234567), "status.backgroundRealESRGAN|1234567"},
        {L10n::statusBackgroundLanczos(1234567), "status.backgroundLanczos|1234567"},
        {L10n::statusNoFacesBackground(1234567), "status.noFacesBackground|1234567"},
        {L10n::statusFacesCompleteSimple(1234567, QStringLiteral("s2")), "status.facesCompleteSimple|1234567|s2"},
        {L10n::statusProfileApplied(QStringLiteral("s1")), "status.profileApplied|s1"},
        {L10n::exportScaleAppliedToCount(1234567), "exportScale.appliedToCount|1234567"},
        {L10n::exportScaleResult(1234567, 1234568, 1234569), "exportScale.result|1234567|1234568|1234569"},
        {L10n::batchProfileLabel(QStringLiteral("s1")), "batch.profileLabel|s1"},
        {L10n::batchProgress(1234567, 1234568), "batch.progress|1234567|1234568"},
        {L10n::batchFinished(1234567, 1234568), "batch.finished|1234567|1234568"},
        {L10n::batchCancelled(1234567, 1234568), "batch.cancelled|1234567|1234568"},
        {L10n::editorProfileApplyWarningMessage(QStringLiteral("s1")), "editor.profileApplyWarningMessage|s1"},
        {L10n::lutImportStatus(1234567, 1234568), "lut.importStatus|1234567|1234568"},
        {L10n::lutGmicCategoryCount(1234567), "lut.gmic.categoryCount|1234567"},
        {L10n::macCopyOfName(QStringLiteral("s1")), "mac.copyOfName|s1"},
        {L10n::macMoveToTrashConfirmOne(QStringLiteral("s1")), "mac.moveToTrashConfirmOne|s1"},
        {L10n::macMoveToTrashConfirmMany(1234567), "mac.moveToTrashConfirmMany|1234567"},
        {L10n::macFolderUnavailable(QStringLiteral("s1")), "mac.folderUnavailable|s1"},
        {L10n::macFolderVolumeOffline(QStringLiteral("s1")), "mac.folderVolumeOffline|s1"},
        {L10n::macFilmstripImageCount(1234567), "mac.filmstripImageCount|1234567"},
        {L10n::multipleExposureImagesSelected(1234567), "multipleExposure.imagesSelected|1234567"},
        {L10n::preferencesAiBakeCacheSizeMB(1234567), "preferences.aiBakeCacheSizeMB|1234567"},
        {L10n::optionalMLDownloadSize(QStringLiteral("s1")), "optionalML.downloadSize|s1"},
        {L10n::statusExported(QStringLiteral("s1"), QStringLiteral("s2")), "status.exported|s1|s2"},
        {L10n::statusProfileExportPreset(QStringLiteral("s1")), "status.profileExportPreset|s1"},
        {L10n::statusSaved(QStringLiteral("s1")), "status.saved|s1"},
    };
    // Stops the test when a key was added without a row or a row without a key.
    ASSERT_EQ(cases.size(), std::size(kKeys));
    for (const auto& [actual, expected] : cases) {
        // Unused placeholders stay as written; trim them for the comparison.
        QString trimmed = actual;
        // One argument gives status.saved|s1|%2|%3, trimmed to status.saved|s1. A leftover %1 is
        // not trimmed: each function here takes at least one argument, so an unfilled first
        // placeholder must fail the comparison.
        trimmed.remove(QStringLiteral("|%2")).remove(QStringLiteral("|%3"));
        EXPECT_EQ(trimmed, expected);
    }
}

TEST_F(L10nMessagesTest, ArgumentsAreOrdinaryValues) {
    // "—" is a stage that did not run, passed through as text; a file name holding
    // placeholders or a percent sign comes out verbatim.
    EXPECT_EQ(L10n::statusSurfaceCleaned(QStringLiteral("—"), QStringLiteral("Dust")),
              QStringLiteral("status.surfaceCleaned|—|Dust|%3"));
    // Compared without trimming, so the unfilled %2 and %3 are expected at the end. The %1 inside
    // the file name came in with the argument and must not be taken for a placeholder.
    EXPECT_EQ(L10n::statusSaved(QStringLiteral("a%1b%.jpg")), QStringLiteral("status.saved|a%1b%.jpg|%2|%3"));
    // An empty first argument leaves nothing between the two bars, and the second keeps its own %2
    // and percent signs.
    EXPECT_EQ(L10n::statusExported(QString(), QStringLiteral("%2%%.png")),
              QStringLiteral("status.exported||%2%%.png|%3"));
}

TEST(L10nMessagesEnglish, EveryKeyHasATextAndMissingKeysShowTheKey) {
    // No fixture sets the table for this test, so it resets first and does not depend on what ran
    // before it.
    L10n::resetForTesting();
    // A key without an entry comes back as its own text, so any result that differs from the key
    // shows that an entry exists.
    for (const char* key : kKeys) EXPECT_NE(L10n::text(key), QString::fromUtf8(key)) << key;
    EXPECT_EQ(L10n::batchFinished(7, 2), QStringLiteral("Finished: 7 completed, 2 failed"));
    EXPECT_EQ(L10n::batchCancelled(3, 10), QStringLiteral("Cancelled after 3 of 10"));
    EXPECT_EQ(L10n::batchProgress(3, 10), QStringLiteral("Processing 3 of 10…"));
    // The first argument brings its own leading space: " [Film]" gives "Exported [Film]: ", and
    // the empty one below gives "Exported: " with no stray space. The %1 in the file name again
    // stays as it is.
    EXPECT_EQ(L10n::statusExported(QStringLiteral(" [Film]"), QStringLiteral("a%1b%.jpg")),
              QStringLiteral("Exported [Film]: a%1b%.jpg"));
    EXPECT_EQ(L10n::statusExported(QString(), QStringLiteral("x.jpg")), QStringLiteral("Exported: x.jpg"));
    EXPECT_EQ(L10n::macFilmstripImageCount(12345), QStringLiteral("12345 images"));  // never grouped
    // A count of one takes the singular form.
    const std::pair<QString, const char*> counts[] = {
        {L10n::macFilmstripImageCount(1), "1 image"},
        {L10n::macFilmstripImageCount(0), "0 images"},
        {L10n::macFilmstripImageCount(2), "2 images"},
        {L10n::multipleExposureImagesSelected(1), "1 image selected"},
        {L10n::multipleExposureImagesSelected(3), "3 images selected"},
        {L10n::exportScaleAppliedToCount(1), "Applies to 1 photo"},
        {L10n::exportScaleAppliedToCount(21), "Applies to 21 photos"},
        {L10n::lutGmicCategoryCount(1), "1 LUT"},
        {L10n::lutGmicCategoryCount(12), "12 LUTs"},
    };
    // Only exactly 1 is singular. 0 takes the plural, and so does 21, although it ends in 1.
    for (const auto& [actual, expected] : counts) EXPECT_EQ(actual.toStdString(), expected);

    // With an empty table the key itself serves as the text. It holds no placeholder, so the file
    // name does not appear in the result.
    L10n::setTableForTesting({});
    EXPECT_EQ(L10n::statusSaved(QStringLiteral("x.jpg")), QStringLiteral("status.saved"));
    // No fixture destructor does this here; without it the empty table would stay in place for
    // later tests.
    L10n::resetForTesting();
}
