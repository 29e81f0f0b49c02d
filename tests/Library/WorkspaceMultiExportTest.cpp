/*
 * Runs multi-photo exports through the workspace model with fake editor sessions and checks the
 * files they leave on disk. Each test writes small photos into a source folder, makes a profile
 * active and then awaits the export to its end, so the counters, status text and output folder can
 * be read right after. The output folder, the panel count and the count of fresh editors carry
 * over between the runs of one test. Later expectations therefore build on earlier ones, and a
 * name already taken shows up with an _ST suffix.
 */
#include "Library/LibraryTestSupport.h"
#include "Inpainting/AIBakeDiskCache.h"
#include "Library/MacWorkspaceModel.h"
#include "Model/ProfileStore.h"
#include "Platform/Bookmark.h"
#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"
#include "Support/FileInventory.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

using namespace quill;

namespace {

// A folder of small JPEG and PNG photos, a workspace over fake editors.
struct Multi {
    // Members initialize in declaration order: dir must come before folder and out, whose paths
    // are built from it. m is declared last, so it is released before the fixture that made it.
    test::WorkspaceFixture f;
    test::TempDir dir;
    QString folder = dir.file(QStringLiteral("photos"));
    QString out = dir.file(QStringLiteral("out"));
    std::shared_ptr<MacWorkspaceModel> m;

    Multi() {
        QDir().mkpath(folder);
        QDir().mkpath(out);
        m = f.make();
    }
    // Every photo is 4 x 3 pixels on disk, whatever its name. A failed save marks the test as
    // failed but still returns the path.
    QString makePhoto(const QString& name) const {
        const QString path = folder + QLatin1Char('/') + name;
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        EXPECT_TRUE(image.save(path, name.endsWith(QLatin1String(".png")) ? "PNG" : "JPEG"));
        return path;
    }
    void activate(EditProfile p) {
        f.profiles.upsert(p);
        f.profiles.setActiveProfileID(p.id);
    }
    // The folder must exist at the time of the call, because the bookmark is dereferenced without
    // a check. The new id on each call keeps one test's profiles apart in the store.
    static EditProfile copiesInto(const QString& folder) {
        EditProfile p;
        p.id = QUuid::createUuid();
        p.name = QStringLiteral("Out");
        p.destination = ProfileDestination::fixedFolder;
        p.destinationBookmark = *makeBookmark(folder);
        p.naming = ProfileNamingStyle::prefix;
        p.namingPrefix = QStringLiteral("m_");
        return p;
    }
    void run(const std::vector<QString>& urls, std::optional<ExportPixelSize> size = std::nullopt,
             std::optional<ExportScaleDraft> draft = std::nullopt) {
        QCoro::waitFor(m->exportMultiple(urls, size, draft));
    }
    // Sorted by name, so a comparison shows which files exist and not the order they were written
    // in.
    QStringList outNames() const { return QDir(out).entryList(QDir::Files, QDir::Name); }
    // A missing or unreadable file loads as a null image of size 0 x 0, so an exact size check
    // also proves that the file was written.
    QSize sizeOf(const QString& name) const { return QImage(out + QLatin1Char('/') + name).size(); }
    test::FakeWorkspaceUi& ui() { return *f.ui; }
};

}  // namespace

TEST(WorkspaceMultiExport, TheOpenPhotoIsRenderedByTheWindowsEditorOnlyWhileItHoldsIt) {
    Multi x;
    const QString a = x.makePhoto(QStringLiteral("a.jpg"));
    const QString b = x.makePhoto(QStringLiteral("b.jpg"));
    x.activate(Multi::copiesInto(x.out));
    test::FakeEditorSession& window = x.f.editorOf(*x.m);
    // The window's editor holds a and renders at 10 x 10, a size that no fresh editor gives here,
    // so the output size tells which of the two rendered a photo.
    window.source = a;
    window.photo = true;
    window.renderSize = {10, 10};  // its unsaved state
    x.m->setSelectedImageURL(a);
    x.run({a, b});
    EXPECT_EQ(x.m->batchCompletedCount(), 2);
    // Only b needed an editor of its own.
    EXPECT_EQ(x.f.editors->freshMade, 1);
    EXPECT_EQ(x.sizeOf("m_a.jpg"), QSize(10, 10));
    EXPECT_EQ(x.sizeOf("m_b.jpg"), QSize(8, 6));
    EXPECT_EQ(x.m->batchSheetTitle(), L10n::text("common.export"));
    EXPECT_TRUE(x.m->batchProfileName().isEmpty());
    EXPECT_EQ(x.m->statusText(), L10n::batchFinished(2, 0));

    // The current photo is b while the editor still holds a: b opens afresh.
    x.m->dismissBatchProgress();
    // Changes the selection alone; window.source stays a. The count of fresh editors goes from 1
    // to 2, and as m_b.jpg exists from the first run, the new copy becomes m_b_ST.jpg.
    x.m->setSelectedImageURL(b);
    x.run({b});
    EXPECT_EQ(x.f.editors->freshMade, 2);
    EXPECT_EQ(x.sizeOf("m_b_ST.jpg"), QSize(8, 6));
}

TEST(WorkspaceMultiExport, EachPhotoIsSizedByTheDraftForItsOwnSize) {
    Multi x;
    std::vector<QString> photos{x.makePhoto(QStringLiteral("wide.jpg")), x.makePhoto(QStringLiteral("tall.jpg")),
                                x.makePhoto(QStringLiteral("square.jpg"))};
    x.activate(Multi::copiesInto(x.out));
    // Applied to the fresh editors, which then report these sizes by file name instead of the real
    // 4 x 3.
    x.f.editors->configure = [](test::FakeEditorSession& s) {
        s.sizeFor = [](const QString& photo) {
            if (photo.endsWith(QLatin1String("wide.jpg"))) return Size{400, 300};
            if (photo.endsWith(QLatin1String("tall.jpg"))) return Size{300, 400};
            return Size{200, 200};
        };
    };
    ExportScaleDraft draft(400, 300);
    // Fitting a box of 320 scales 400 x 300 by 0.8 to 320 x 240, 300 x 400 to 240 x 320, and
    // enlarges 200 x 200 by 1.6 to 320 x 320. The fixed size passed along would suit only the wide
    // photo.
    draft = draft.choosingPreset(ExportFitPreset::fitBox(320));
    x.run(photos, ExportPixelSize{320, 240}, draft);
    EXPECT_EQ(x.sizeOf("m_wide.jpg"), QSize(320, 240));
    EXPECT_EQ(x.sizeOf("m_tall.jpg"), QSize(240, 320));
    EXPECT_EQ(x.sizeOf("m_square.jpg"), QSize(320, 320));
}

TEST(WorkspaceMultiExport, ADestinationThatNeedsAskingIsAskedAndACancelledPanelLeavesNothing) {
    Multi x;
    const QString a = x.makePhoto(QStringLiteral("a.jpg"));
    const QString b = x.makePhoto(QStringLiteral("b.png"));
    EditProfile asking = Multi::copiesInto(x.out);
    asking.destination = ProfileDestination::askEachTime;
    x.activate(asking);
    x.run({a, b});  // the panel is cancelled (no scripted answer)
    EXPECT_EQ(x.ui().folderMessages.size(), 1);
    EXPECT_FALSE(x.m->showBatchProgress());
    EXPECT_FALSE(x.m->statusText());
    // The folder is settled before any photo is opened.
    EXPECT_EQ(x.f.editors->freshMade, 0);

    // A fixed folder that is gone: the panel instead of a refusal.
    const QString gone = x.dir.file(QStringLiteral("gone"));
    QDir().mkpath(gone);
    // Made while the folder still exists, since the bookmark needs it; only then is the folder
    // removed.
    EditProfile fixed = Multi::copiesInto(gone);
    QDir(gone).removeRecursively();
    x.activate(fixed);
    x.f.ui->folderAnswers.push_back(x.out);
    x.run({a, b});
    EXPECT_EQ(x.ui().folderMessages.size(), 2);
    EXPECT_EQ(x.outNames(), (QStringList{"m_a.jpg", "m_b.png"}));

    // No profile (also an in-place one with a pixel size): each photo's stem and
    // matchSource extension in the folder chosen, nothing in place.
    EditProfile inPlace = Multi::copiesInto(x.out);
    inPlace.copiesOnly = false;
    x.activate(inPlace);
    const auto before = test::FileInventory::take({x.folder});
    x.f.ui->folderAnswers.push_back(x.out);
    x.m->dismissBatchProgress();
    x.run({a, b}, ExportPixelSize{2, 2});
    EXPECT_EQ(x.ui().folderMessages.size(), 3);
    // The two m_ files are left from the run before; this run added the two without the prefix.
    EXPECT_EQ(x.outNames(), (QStringList{"a.jpg", "b.png", "m_a.jpg", "m_b.png"}));
    EXPECT_EQ(test::FileInventory::take({x.folder}).files, before.files);

    // The in-place profile without a pixel size writes copies under its own rules.
    x.m->dismissBatchProgress();
    x.run({a});
    EXPECT_TRUE(x.outNames().contains(QStringLiteral("m_a_ST.jpg")));
    EXPECT_EQ(test::FileInventory::take({x.folder}).files, before.files);
}

TEST(WorkspaceMultiExport, CancelDuringTheSecondRenderWritesItAndStopsBeforeTheThird) {
    Multi x;
    std::vector<QString> photos;
    for (int i = 1; i <= 4; ++i) photos.push_back(x.makePhoto(QStringLiteral("p%1.jpg").arg(i)));
    x.activate(Multi::copiesInto(x.out));
    // The cancel request arrives while p2 is being rendered. That photo is still written, and p3
    // and p4 never get an editor, hence two fresh editors for four photos.
    x.f.editors->configure = [&](test::FakeEditorSession& s) {
        s.onRender = [&x, &s, &photos](const auto&, const auto&) {
            if (s.source == photos[1]) x.m->setBatchCancelRequested(true);
        };
    };
    x.m->setStatusIsError(true);
    x.run(photos);
    EXPECT_EQ(x.outNames(), (QStringList{"m_p1.jpg", "m_p2.jpg"}));
    EXPECT_EQ(x.m->batchCurrent(), 2);
    EXPECT_EQ(x.f.editors->freshMade, 2);
    EXPECT_EQ(x.m->statusText(), L10n::batchCancelled(2, 4));
    EXPECT_TRUE(x.m->statusIsError());  // the end message leaves the error style as it was
    // One photo's editor is gone before the next is made, so a long batch does not hold several at
    // once.
    EXPECT_EQ(x.f.editors->mostAliveAtOnce, 1);
}

// The export command sends two highlighted photos to the multi-export in the
// listing's order, and the size sheet's follow-up runs it at the confirmed size.
TEST(WorkspaceMultiExport, TheExportCommandAndTheSizeSheetSendSeveralPhotosToTheMultiExport) {
    Multi x;
    const QString a = x.makePhoto(QStringLiteral("a.jpg"));
    const QString b = x.makePhoto(QStringLiteral("b.png"));
    x.activate(Multi::copiesInto(x.out));
    x.m->setImageFiles({ImageFileItem{a, a, QStringLiteral("a.jpg"), {}, {}},
                        ImageFileItem{b, b, QStringLiteral("b.png"), {}, {}}});
    // Selected in the reverse of the listing's order.
    x.m->setSelectedImageURLs({AIBakeDiskCache::standardizedPath(b), AIBakeDiskCache::standardizedPath(a)});
    QCoro::waitFor(x.m->exportImages(std::nullopt, std::nullopt));
    EXPECT_EQ(x.outNames(), (QStringList{"m_a.jpg", "m_b.png"}));
    const QSize plain = x.sizeOf(QStringLiteral("m_a.jpg"));
    // Guards the last check: if the plain export were already 2 pixels wide, a width of at most 2
    // would not show that the size was applied.
    ASSERT_GT(plain.width(), 2);

    x.m->dismissBatchProgress();
    x.m->setPendingExportPixels(ExportPixelSize{2, 2});
    x.m->setPendingExportScaleDraft(ExportScaleDraft(4, 3).choosingPreset(ExportFitPreset::fitBox(2)));
    // Returns before the export is done, unlike run(), so the test has to wait for four files, two
    // from each export, and for the batch to finish.
    ASSERT_TRUE(x.m->runPendingScaledExport());
    // To its end, not only its last file: nothing of it may run into the next test.
    ASSERT_TRUE(test::waitUntil([&] { return x.outNames().size() == 4 && x.m->batchFinished(); }));
    EXPECT_LE(x.sizeOf(QStringLiteral("m_a_ST.jpg")).width(), 2);
}
