#include "Inpainting/AIBakeDiskCache.h"
#include "Inpainting/AIBakeIndex.h"
#include "Library/CompanionFiles.h"
#include "Library/ContainedDecodeReason.h"
#include "Library/EditorSession.h"
#include "Library/LibraryTestSupport.h"
#include "Library/MacWorkspaceModel.h"
#include "Model/ProfileStore.h"
#include "Platform/Bookmark.h"
#include "Platform/FileOps.h"
#include "Platform/ImageIO/ImageFileFormat.h"
#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"
#include "Platform/UserDefaults.h"
#include "Render/DecodeWorkerLimits.h"
#include "Support/FileInventory.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <cerrno>

#include <unistd.h>

using namespace quill;

namespace {

const QString successfulBatchCountKey = QStringLiteral("quillmarrow.review.successfulBatchCount");

// A folder of real photos (small JPEG and PNG files), a workspace over fake
// editors, and the user's Trash inside the test's folder.
struct Batch {
    test::WorkspaceFixture f;
    test::TempDir dir;
    test::TrashSandbox trash{dir.path()};
    QString folder = dir.file(QStringLiteral("photos"));
    std::shared_ptr<MacWorkspaceModel> m;

    Batch() {
        QDir().mkpath(folder);
        m = f.make();
    }
    QString photo(const QString& name) const { return folder + QLatin1Char('/') + name; }
    // A 4 × 3 image in the format its extension names; other extensions get a few bytes.
    QString makePhoto(const QString& name) const {
        const QString path = photo(name);
        const QString ext = QFileInfo(name).suffix().toLower();
        if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg") || ext == QLatin1String("png")) {
            QImage image(4, 3, QImage::Format_RGB32);
            image.fill(Qt::darkRed);
            EXPECT_TRUE(image.save(path, ext == QLatin1String("png") ? "PNG" : "JPEG"));
        } else {
            EXPECT_TRUE(test::writeFile(path, name.toUtf8()));
        }
        return path;
    }
    static EditProfile profile(bool copiesOnly, ProfileDestination destination = ProfileDestination::besideOriginal) {
        EditProfile p;
        p.id = QUuid::createUuid();
        p.name = QStringLiteral("Batch");
        p.copiesOnly = copiesOnly;
        p.destination = destination;
        p.naming = ProfileNamingStyle::prefix;
        p.namingPrefix = QStringLiteral("s_");
        p.outputFormat = ProfileOutputFormat::matchSource;
        return p;
    }
    void run(const std::vector<QString>& paths, const EditProfile& p) {
        m->startBatch(paths, p);
        ASSERT_TRUE(m->showBatchProgress());
        // A photo whose first read runs away ends its worker within the pool's own deadline.
        ASSERT_TRUE(test::waitUntil([&] { return m->batchFinished(); }, decodeworker::Limits{}.wallDeadline()));
    }
    QStringList names() const { return QDir(folder).entryList(QDir::Files, QDir::Name); }
    qint64 successfulBatches() { return f.environment.defaults().integer(successfulBatchCountKey).value_or(0); }
};

// A line of the list of failed photos.
QString failureLine(const char* name, const QString& why) {
    return L10n::text("batch.failureLine").arg(QString::fromUtf8(name), why);
}

std::optional<ImageFileFormat> formatOf(const QString& path) {
    return detectImageFileFormat(test::readFile(path));
}

}  // namespace

TEST(WorkspaceBatch, TheMenusOfferOnlyProfilesWhoseDestinationIsSettled) {
    Batch b;
    const QString fixed = b.dir.file(QStringLiteral("out"));
    QDir().mkpath(fixed);
    EditProfile inPlace = Batch::profile(false, ProfileDestination::askEachTime);
    EditProfile beside = Batch::profile(true);
    EditProfile asking = Batch::profile(true, ProfileDestination::askEachTime);
    EditProfile fixedFolder = Batch::profile(true, ProfileDestination::fixedFolder);
    fixedFolder.destinationBookmark = *makeBookmark(fixed);
    EditProfile noBookmark = Batch::profile(true, ProfileDestination::fixedFolder);
    for (EditProfile* p : {&inPlace, &beside, &asking, &fixedFolder, &noBookmark}) b.f.profiles.upsert(*p);
    auto offered = [&] {
        QList<QUuid> ids;
        for (const EditProfile& p : b.m->batchProfiles()) ids << p.id;
        return ids;
    };
    EXPECT_TRUE(offered().contains(inPlace.id));
    EXPECT_TRUE(offered().contains(beside.id));
    EXPECT_TRUE(offered().contains(fixedFolder.id));
    EXPECT_FALSE(offered().contains(asking.id));
    EXPECT_FALSE(offered().contains(noBookmark.id));

    // Refused starts: a plain message that leaves the error style as it was, no
    // sheet, nothing opened.
    QDir(fixed).removeRecursively();
    const QString a = b.makePhoto(QStringLiteral("a.jpg"));
    const struct {
        const char* why;
        std::vector<QString> paths;
        EditProfile profile;
        const char* message;
    } refusals[] = {
        {"no photos", {}, beside, "batch.noImages"},
        {"asks each time", {a}, asking, "batch.requiresFixedDestination"},
        {"fixed folder deleted", {a}, fixedFolder, "batch.missingFixedFolder"},
    };
    for (const auto& r : refusals) {
        for (const bool errorBefore : {false, true}) {
            SCOPED_TRACE(r.why);
            b.m->setStatusIsError(errorBefore);
            b.m->startBatch(r.paths, r.profile);
            EXPECT_EQ(b.m->statusText(), L10n::text(r.message));
            EXPECT_EQ(b.m->statusIsError(), errorBefore);
            EXPECT_FALSE(b.m->showBatchProgress());
        }
    }
    b.m->setStatusIsError(false);
    EXPECT_EQ(b.f.editors->freshMade, 0);
    EXPECT_FALSE(offered().contains(fixedFolder.id));  // the menu built next leaves it out
}

TEST(WorkspaceBatch, CancelDuringTheStepsDropsThatPhotoAndAStartDuringARunIsIgnored) {
    Batch b;
    std::vector<QString> paths;
    for (int i = 1; i <= 5; ++i) paths.push_back(b.makePhoto(QStringLiteral("p%1.jpg").arg(i)));
    const EditProfile p = Batch::profile(true);
    b.f.editors->configure = [&](test::FakeEditorSession& s) {
        s.onProfileRun = [&](const QString& photo) {
            if (photo == paths[2]) {
                b.m->startBatch(paths, p);  // a second start while running: nothing
                b.m->setBatchCancelRequested(true);
            }
        };
    };
    b.m->setStatusIsError(true);
    b.run(paths, p);
    EXPECT_EQ(b.m->batchCompletedCount(), 2);
    EXPECT_EQ(b.m->batchFailedCount(), 0);
    EXPECT_EQ(b.m->batchCurrent(), 3);
    EXPECT_EQ(b.m->batchTotal(), 5);
    EXPECT_TRUE(b.m->batchFileName().isEmpty());
    EXPECT_EQ(b.m->statusText(), L10n::batchCancelled(2, 5));
    EXPECT_TRUE(b.m->statusIsError());  // the end message leaves the error style as it was
    EXPECT_EQ(b.f.editors->freshMade, 3);
    EXPECT_EQ(b.f.editors->mostAliveAtOnce, 1);
    EXPECT_EQ(b.names(), (QStringList{"p1.jpg", "p2.jpg", "p3.jpg", "p4.jpg", "p5.jpg", "s_p1.jpg", "s_p2.jpg"}));

    // Over the finished sheet a start resets it and runs.
    b.f.editors->configure = nullptr;
    b.run({paths[4]}, p);
    EXPECT_EQ(b.m->batchTotal(), 1);
    EXPECT_EQ(b.m->batchCompletedCount(), 1);
    EXPECT_FALSE(b.m->batchCancelRequested());
    EXPECT_EQ(b.m->statusText(), L10n::batchFinished(1, 0));
    b.m->dismissBatchProgress();
    EXPECT_FALSE(b.m->showBatchProgress());
    EXPECT_EQ(b.m->batchCompletedCount(), 1);  // the counts stay
    EXPECT_TRUE(b.m->batchProfileName().isEmpty());
}

TEST(WorkspaceBatch, InPlaceRewritesEachFileInItsOwnFormatAndTrashesItsCompanions) {
    Batch b;
    const QString raw = b.makePhoto(QStringLiteral("r.dng"));
    const QString gif = b.makePhoto(QStringLiteral("g.gif"));
    const QString jpg = b.makePhoto(QStringLiteral("a.jpg"));
    const QString png = b.makePhoto(QStringLiteral("b.PNG"));
    const QString webp = b.makePhoto(QStringLiteral("c.webp"));
    for (const QString& photo : {jpg, raw})
        for (const CompanionLocation& l : companionLocations(photo)) ASSERT_TRUE(test::writeFile(l.path, l.path.toUtf8()));
    // Stored AI results of a rewritten photo go with its old pixels; those of a photo
    // left as it was stay.
    const auto aiResults = [](const QString& photo) {
        const QString hash = AIBakeDiskCache::pathHash(AIBakeDiskCache::standardizedPath(photo));
        const auto folder = AIBakeDiskCache::cacheDirectory();
        return folder ? std::ranges::count(AIBakeDiskCache::readIndex(*folder), hash, &AIBakeDiskCache::IndexEntry::sourcePathHash)
                      : 0;
    };
    for (const QString& photo : {jpg, raw}) {
        AIBakeDiskCache::store(*Bitmap::allocate(2, 2), photo, AIBakeDiskCache::Recipe{});
        ASSERT_EQ(aiResults(photo), 1);
    }
    const auto before = test::FileInventory::take({b.dir.path()});
    b.run({raw, gif, jpg, png, webp}, Batch::profile(false));
    EXPECT_EQ(aiResults(jpg), 0);
    EXPECT_EQ(aiResults(raw), 1);

    EXPECT_EQ(b.m->batchCompletedCount(), 3);
    EXPECT_EQ(b.m->batchFailedCount(), 2);
    EXPECT_FALSE(b.m->statusIsError());  // the batch's messages are never shown as errors
    const auto after = test::FileInventory::take({b.dir.path()});
    EXPECT_EQ(after.hashAt(raw), before.hashAt(raw));
    EXPECT_EQ(after.hashAt(gif), before.hashAt(gif));
    EXPECT_NE(after.hashAt(jpg), before.hashAt(jpg));
    EXPECT_EQ(formatOf(jpg), ImageFileFormat::jpeg);
    EXPECT_EQ(formatOf(png), ImageFileFormat::png);
    EXPECT_EQ(formatOf(webp), ImageFileFormat::webp);
    EXPECT_EQ(QImage(jpg).size(), QSize(8, 6));  // the render's pixels
    for (const CompanionLocation& l : companionLocations(jpg)) {
        EXPECT_FALSE(QFile::exists(l.path));
        EXPECT_TRUE(after.isTrashed(before.hashAt(l.path)));
    }
    for (const CompanionLocation& l : companionLocations(raw)) EXPECT_EQ(after.hashAt(l.path), before.hashAt(l.path));
    EXPECT_FALSE(b.names().join(' ').contains(QStringLiteral("s_")));  // no copies
    EXPECT_EQ(b.successfulBatches(), 0);
}

// The Trash out of reach (a mount whose top folder is read-only): the companions
// are set aside beside the photo under a name no reader takes. When they cannot
// even be renamed (a read-only folder), the photo is refused untouched.
TEST(WorkspaceBatch, InPlaceNeverLeavesCompanionsThatWouldBeAppliedAgain) {
    for (const bool renamable : {true, false}) {
        SCOPED_TRACE(renamable ? "the Trash out of reach" : "read-only folders");
        Batch b;
        const QString jpg = b.makePhoto(QStringLiteral("a.jpg"));
        for (const CompanionLocation& l : companionLocations(jpg)) ASSERT_TRUE(test::writeFile(l.path, l.path.toUtf8()));
        const auto before = test::FileInventory::take({b.dir.path()});
        FileOps::setFaultForTesting([&](FileOps::Step step, const QString&) {
            return step == FileOps::Step::trash || (!renamable && step == FileOps::Step::rename) ? EACCES : 0;
        });
        b.run({jpg}, Batch::profile(false));
        FileOps::setFaultForTesting(nullptr);

        const auto after = test::FileInventory::take({b.dir.path()});
        // Only the photo's old pixels are gone, and only when it was rewritten.
        EXPECT_EQ(test::lostContents(before, after), renamable ? QStringList{jpg} : QStringList());
        EXPECT_EQ(b.m->batchCompletedCount(), renamable ? 1 : 0);
        EXPECT_EQ(b.m->batchFailedCount(), renamable ? 0 : 1);
        EXPECT_EQ(after.hashAt(jpg) == before.hashAt(jpg), !renamable);
        for (const CompanionLocation& l : companionLocations(jpg)) {
            EXPECT_EQ(QFile::exists(l.path), !renamable) << l.path.toStdString();
            EXPECT_EQ(QFile::exists(l.path + QStringLiteral(".applied")), renamable) << l.path.toStdString();
        }
    }
}

TEST(WorkspaceBatch, ACopyNeverReplacesItsSourceOrAnotherFile) {
    Batch b;
    const QString a = b.makePhoto(QStringLiteral("a.jpg"));
    const QString c = b.makePhoto(QStringLiteral("c.jpeg"));
    const QString d = b.makePhoto(QStringLiteral("d.png"));
    // The fixed folder is the photos' own folder: keepName + matchSource names each source.
    EditProfile same = Batch::profile(true, ProfileDestination::fixedFolder);
    same.naming = ProfileNamingStyle::keepName;
    same.destinationBookmark = *makeBookmark(b.folder);
    const auto before = test::FileInventory::take({b.dir.path()});
    b.run({a, c, d}, same);
    EXPECT_EQ(b.m->batchCompletedCount(), 0);
    EXPECT_EQ(b.m->batchFailedCount(), 3);
    EXPECT_TRUE(test::lostContents(before, test::FileInventory::take({b.dir.path()})).isEmpty());
    EXPECT_EQ(test::FileInventory::take({b.dir.path()}).files, before.files);

    // Another folder holding hard links to the photos under their names: the same files.
    const QString linked = b.dir.file(QStringLiteral("linked"));
    QDir().mkpath(linked);
    ASSERT_EQ(::link(QFile::encodeName(a).constData(), QFile::encodeName(linked + "/a.jpg").constData()), 0);
    EditProfile viaLink = same;
    viaLink.destinationBookmark = *makeBookmark(linked);
    b.run({a}, viaLink);
    EXPECT_EQ(b.m->batchFailedCount(), 1);
    EXPECT_EQ(test::FileInventory::take({b.dir.path()}).hashAt(a), before.hashAt(a));

    // a.png as JPEG beside a.jpg, twice in one run: two new files, a.jpg untouched.
    const QString aPNG = b.makePhoto(QStringLiteral("a.png"));
    EditProfile jpeg = Batch::profile(true);
    jpeg.naming = ProfileNamingStyle::keepName;
    jpeg.outputFormat = ProfileOutputFormat::jpeg;
    b.run({aPNG, aPNG}, jpeg);
    EXPECT_EQ(b.m->batchCompletedCount(), 2);
    EXPECT_EQ(test::FileInventory::take({b.dir.path()}).hashAt(a), before.hashAt(a));
    EXPECT_TRUE(QFile::exists(b.photo("a_ST.jpg")));
    EXPECT_TRUE(QFile::exists(b.photo("a_ST_2.jpg")));
    EXPECT_EQ(formatOf(b.photo("a_ST.jpg")), ImageFileFormat::jpeg);
}

TEST(WorkspaceBatch, DateSerialCopiesTakeConsecutiveSerials) {
    Batch b;
    EditProfile p = Batch::profile(true);
    p.naming = ProfileNamingStyle::dateSerial;
    p.exportSerial = 7;
    b.f.profiles.upsert(p);
    const QString a = b.makePhoto(QStringLiteral("a.jpg"));
    const QString c = b.makePhoto(QStringLiteral("c.jpg"));
    b.run({a, c}, p);
    EXPECT_EQ(b.m->batchCompletedCount(), 2);
    QStringList serials;
    for (const QString& name : b.names())
        if (name != "a.jpg" && name != "c.jpg") serials << name.right(8);
    ASSERT_EQ(serials.size(), 2);
    EXPECT_EQ(serials, (QStringList{"_007.jpg", "_008.jpg"}));
    for (const EditProfile& stored : b.f.profiles.profiles())
        if (stored.id == p.id) {
            EXPECT_EQ(stored.exportSerial, 9);
        }
}

TEST(WorkspaceBatch, FailuresAreCountedWithTheirReasonAndOnlyACleanRunCountsForTheReview) {
    Batch b;
    const QString a = b.makePhoto(QStringLiteral("a.jpg"));
    const QString c = b.makePhoto(QStringLiteral("c.jpg"));
    const QString broken = b.makePhoto(QStringLiteral("broken.jpg"));
    EditProfile p = Batch::profile(true);
    p.outputFormat = ProfileOutputFormat::png;
    const struct {
        const char* why;
        ProfileRunOutcome outcome;
        QString duringRun;
    } cases[] = {
        {"LUT missing", ProfileRunOutcome::failed(ProfileRunFailure::lutMissing(QStringLiteral("Kodak"))),
         L10n::profileStepLutMissing(QStringLiteral("Kodak"))},
        {"colourise unavailable", ProfileRunOutcome::failed(ProfileRunFailure::colorizeUnavailable()),
         L10n::text("colorize.unavailable")},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.why);
        std::optional<QString> seen;
        bool errorSeen = false;
        b.f.editors->configure = [&](test::FakeEditorSession& s) {
            s.profileOutcome = k.outcome;
            s.onProfileRun = [&](const QString&) {
                if (b.m->statusText()) seen = b.m->statusText(), errorSeen = b.m->statusIsError();
            };
        };
        b.run({a, c}, p);
        EXPECT_EQ(seen, k.duringRun);  // the first photo's reason, while the second runs
        EXPECT_FALSE(errorSeen);       // a plain message, as is the end message
        EXPECT_EQ(b.m->batchFailedCount(), 2);
        EXPECT_EQ(b.m->statusText(), L10n::batchFinished(0, 2));
        EXPECT_FALSE(b.m->statusIsError());
        EXPECT_EQ(b.names(), (QStringList{"a.jpg", "broken.jpg", "c.jpg"}));
        EXPECT_EQ(b.m->batchFailures(), (QStringList{failureLine("a.jpg", k.duringRun), failureLine("c.jpg", k.duringRun)}));
    }

    // An undecodable photo and a failed render: counted, no message of their own.
    b.f.editors->configure = [&](test::FakeEditorSession& s) {
        s.undecodable = {broken};
        s.renderFails = true;
    };
    b.m->setStatusText(std::nullopt);
    b.run({broken, a}, p);
    EXPECT_EQ(b.m->batchFailedCount(), 2);
    EXPECT_EQ(b.m->statusText(), L10n::batchFinished(0, 2));
    EXPECT_EQ(b.successfulBatches(), 0);
    EXPECT_EQ(b.m->batchFailures(), (QStringList{failureLine("broken.jpg", L10n::text("batch.failure.open")),
                                                 failureLine("a.jpg", L10n::text("batch.failure.render"))}));

    // A clean run, with the profile's scale handed to the render.
    const ProfileScaleSpec half{ProfileScaleSpec::LongEdge{4}};
    p.steps.push_back({QUuid::createUuid(), ProfileStepPayload{ProfileStepPayload::Scale{half}}});
    std::vector<std::optional<ProfileScaleSpec>> scales;
    b.f.editors->configure = [&](test::FakeEditorSession& s) {
        s.onRender = [&](const auto& scale, const auto& size) {
            scales.push_back(scale);
            EXPECT_FALSE(size);
        };
    };
    b.run({a, c}, p);
    EXPECT_EQ(scales, (std::vector<std::optional<ProfileScaleSpec>>{half, half}));
    EXPECT_EQ(b.m->batchCompletedCount(), 2);
    EXPECT_FALSE(b.m->statusIsError());
    EXPECT_EQ(b.successfulBatches(), 1);
    EXPECT_TRUE(b.m->batchFailures().isEmpty());  // a new run starts a new list
}

namespace {

// The fixture's fake editors, with the first read checked in the decode worker as the
// real editors' factory checks it.
class WorkerCheckedFactory final : public EditorSessionFactory {
public:
    explicit WorkerCheckedFactory(std::shared_ptr<test::FakeEditorSessionFactory> fakes) : fakes_(std::move(fakes)) {}
    std::shared_ptr<EditorSession> makeSession() override { return fakes_->makeSession(); }
    std::optional<QString> firstReadRefusal(const QString& path) override { return containedFirstReadRefusal(path); }

private:
    std::shared_ptr<test::FakeEditorSessionFactory> fakes_;
};

}  // namespace

// A photo whose first read runs away costs the decode worker, not the application:
// it is listed with the reason and never opened in an editor.
TEST(WorkspaceBatch, APhotoWhoseFirstReadRunsAwayIsListedWithTheReasonAndNeverOpened) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's shadow memory leaves the worker without a memory limit";
#endif
    Batch b;
    b.f.editors->makingWindow = true;
    b.m = MacWorkspaceModel::create({std::make_shared<WorkerCheckedFactory>(b.f.editors), b.f.ui, &b.f.profiles});
    b.f.editors->makingWindow = false;
    const QString sound = b.makePhoto(QStringLiteral("a.jpg"));
    const QString runaway = b.photo(QStringLiteral("b.jpg"));
    ASSERT_TRUE(test::writeFile(runaway, decodeworker::kRunawayMemoryForTesting));
    const QString text = b.photo(QStringLiteral("c.jpg"));
    ASSERT_TRUE(test::writeFile(text, "no picture in here"));
    const QString crashing = b.photo(QStringLiteral("d.jpg"));
    ASSERT_TRUE(test::writeFile(crashing, decodeworker::kCrashForTesting));

    b.run({sound, runaway, text, crashing}, Batch::profile(true));
    EXPECT_EQ(b.m->batchCompletedCount(), 1);
    EXPECT_EQ(b.m->batchFailures(),
              (QStringList{failureLine("b.jpg", L10n::text("decoding.reason.memoryLimit")),
                           failureLine("c.jpg", L10n::text("status.fileLoadReason.notAnImage")),
                           failureLine("d.jpg", L10n::text("decoding.reason.failed"))}));
    EXPECT_EQ(b.f.editors->freshMade, 1);  // only the sound photo reached an editor

    // The real editors' factory checks the same way (the file is remembered, not read
    // again); editors given a reader of their own are not second-guessed.
    EXPECT_EQ(EditorViewModelSessionFactory().firstReadRefusal(runaway), QStringLiteral("decoding.reason.memoryLimit"));
    EXPECT_EQ(EditorViewModelSessionFactory().firstReadRefusal(sound), std::nullopt);
    EditorServices own;
    own.openPreviewPayload = [](const QString&) -> std::expected<ImageOpenPreviewPayload, ImageIOError> {
        return std::unexpected(ImageIOError{ImageIOError::Kind::corrupt, {}});
    };
    EXPECT_EQ(EditorViewModelSessionFactory(own).firstReadRefusal(runaway), std::nullopt);
}
