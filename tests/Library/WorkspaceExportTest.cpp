#include "Library/LibraryTestSupport.h"
#include "Library/MacWorkspaceModel.h"
#include "Library/CompanionFiles.h"
#include "Library/LibraryPaths.h"
#include "Model/ProfileStore.h"
#include "Platform/AtomicFile.h"
#include "Platform/Bookmark.h"
#include "Platform/FileOps.h"
#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"
#include "Platform/ImageIO/ImageFileFormat.h"
#include "Platform/ImageIO/ImageSource.h"
#include "Support/FileInventory.h"
#include "Support/ImageFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include <unistd.h>

using namespace quill;
using Destination = MacWorkspaceModel::MultiExportDestination;

namespace {

// A workspace beside a folder of photos (each file holding its own name).
struct Exports {
    test::WorkspaceFixture f;
    test::TempDir dir;
    QString folder = dir.file(QStringLiteral("photos"));
    std::shared_ptr<MacWorkspaceModel> m;

    explicit Exports(const QStringList& names) {
        QDir().mkpath(folder);
        for (const QString& name : names) test::writeFile(photo(name), name.toUtf8());
        m = f.make();
    }
    QString photo(const QString& name) const { return folder + QLatin1Char('/') + name; }
    test::FakeEditorSession& editor() { return f.editorOf(*m); }
    std::shared_ptr<EditorSession> session() { return m->editorSession(); }
    test::FileInventory inventory() const { return test::FileInventory::take({dir.path()}); }
    QStringList names() const { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    void open(const QString& name) {
        m->setSelectedImageURL(photo(name));
        m->setSelectedImageURLs({photo(name)});
        editor().source = photo(name);
        editor().photo = true;
        editor().rendered = test::quadrantPattern(8, 6);
    }
    void activate(const EditProfile& p) {
        f.profiles.upsert(p);
        f.profiles.setActiveProfileID(p.id);
    }
};

// The format by the file's leading bytes; BMP, which no decoder here reads, by its "BM".
std::optional<ImageFileFormat> exportedFormat(const QString& path) {
    const QByteArray bytes = test::readFile(path);
    if (bytes.startsWith("BM")) return ImageFileFormat::bmp;
    return detectImageFileFormat(bytes);
}

// The file's pixel size through the program's decoders, or Qt's for BMP.
QSize pixelSizeOf(const QString& path) {
    const QByteArray bytes = test::readFile(path);
    if (auto source = ImageSource::fromData(bytes)) return QSize(int(source->pixelWidth()), int(source->pixelHeight()));
    return QImage::fromData(bytes).size();
}

EditProfile profile(ProfileOutputFormat format, ProfileNamingStyle naming) {
    EditProfile p = MacWorkspaceModel::temporaryExportProfile();
    p.name = QStringLiteral("Web");
    p.outputFormat = format;
    p.naming = naming;
    return p;
}

}  // namespace

// Each file is a new one named by its profile and format; a taken name gives the
// next copy name and the photo it would have replaced keeps its bytes.
TEST(WorkspaceExport, MultiExportWritesNewFilesUnderTheNextFreeName) {
    const struct {
        const char* name;
        const char* source;
        std::optional<ProfileOutputFormat> chosenFormat;  // none: no chosen profile
        bool cutout;
        QStringList written;  // by two exports in a row
        ImageFileFormat format;
    } cases[] = {
        {"png as jpeg beside a.jpg", "a.png", ProfileOutputFormat::jpeg, false,
         {QStringLiteral("a_ST.jpg"), QStringLiteral("a_ST_2.jpg")}, ImageFileFormat::jpeg},
        {"no profile, TIF", "scan.TIF", std::nullopt, false, {QStringLiteral("scan.heic"), QStringLiteral("scan_ST.heic")},
         ImageFileFormat::heic},
        {"cut-out with a jpeg profile", "a.jpg", ProfileOutputFormat::jpeg, true,
         {QStringLiteral("a.png"), QStringLiteral("a_ST.png")}, ImageFileFormat::png},
        // A camera RAW source is never written in its own format.
        {"no profile, NEF", "shot.NEF", std::nullopt, false, {QStringLiteral("shot.heic"), QStringLiteral("shot_ST.heic")},
         ImageFileFormat::heic},
        {"a profile keeping the source's format, DNG", "shot.dng", ProfileOutputFormat::matchSource, false,
         {QStringLiteral("shot.heic"), QStringLiteral("shot_ST.heic")}, ImageFileFormat::heic},
        // A copy of a copy goes on with its number rather than stacking suffixes.
        {"third copy as jpeg", "photo_ST_3.png", ProfileOutputFormat::jpeg, false,
         {QStringLiteral("photo_ST_3.jpg"), QStringLiteral("photo_ST_4.jpg"), QStringLiteral("photo_ST_5.jpg")},
         ImageFileFormat::jpeg},
        {"first copy as jpeg", "photo_ST.png", ProfileOutputFormat::jpeg, false,
         {QStringLiteral("photo_ST.jpg"), QStringLiteral("photo_ST_2.jpg")}, ImageFileFormat::jpeg},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Exports e({QString::fromUtf8(c.source), QStringLiteral("a.jpg")});
        e.editor().cutout = c.cutout;
        const auto before = e.inventory();
        std::optional<EditProfile> chosen;
        if (c.chosenFormat) chosen = profile(*c.chosenFormat, ProfileNamingStyle::keepName);
        const EditProfile effective = chosen.value_or(MacWorkspaceModel::temporaryExportProfile());
        for (const QString& expected : c.written) {
            const auto written = QCoro::waitFor(e.m->writeMultiExportResult(
                test::quadrantPattern(8, 6), e.photo(QString::fromUtf8(c.source)), e.session(), effective, chosen, {}));
            ASSERT_TRUE(written) << written.error().message.toStdString();
            EXPECT_EQ(*written, e.photo(expected));
            EXPECT_EQ(exportedFormat(*written), c.format);
        }
        EXPECT_TRUE(test::lostContents(before, e.inventory()).isEmpty());
        EXPECT_EQ(test::readFile(e.photo(QStringLiteral("a.jpg"))), "a.jpg");
    }
}

// A name that is the photo's own file, also through another link to it, is refused
// and nothing is written; a dateSerial serial is taken from the store only for a
// chosen profile.
TEST(WorkspaceExport, MultiExportRefusesThePhotoItselfAndTakesSerialsOfAChosenProfile) {
    Exports e({QStringLiteral("photo.jpg")});
    const QString other = e.dir.file(QStringLiteral("other"));
    QDir().mkpath(other);
    ASSERT_EQ(::link(QFile::encodeName(e.photo(QStringLiteral("photo.jpg"))).constData(),
                     QFile::encodeName(other + QStringLiteral("/photo.jpg")).constData()),
              0);
    const auto before = e.inventory();
    const EditProfile keep = profile(ProfileOutputFormat::matchSource, ProfileNamingStyle::keepName);
    for (const Destination& destination : {Destination{}, Destination{other, false}}) {
        const auto refused = QCoro::waitFor(e.m->writeMultiExportResult(
            test::quadrantPattern(8, 6), e.photo(QStringLiteral("photo.jpg")), e.session(), keep, keep, destination));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, ExportWriteError::Kind::sameFile);
    }
    EXPECT_EQ(e.inventory().paths(), before.paths());
    EXPECT_TRUE(test::lostContents(before, e.inventory()).isEmpty());

    EditProfile serial = profile(ProfileOutputFormat::png, ProfileNamingStyle::dateSerial);
    serial.exportSerial = 7;
    e.f.profiles.upsert(serial);
    const auto first = QCoro::waitFor(e.m->writeMultiExportResult(
        test::quadrantPattern(8, 6), e.photo(QStringLiteral("photo.jpg")), e.session(), serial, serial, {}));
    ASSERT_TRUE(first);
    EXPECT_EQ(e.f.profiles.takeExportSerial(serial.id), 8);
    const auto unchosen = QCoro::waitFor(e.m->writeMultiExportResult(
        test::quadrantPattern(8, 6), e.photo(QStringLiteral("photo.jpg")), e.session(), serial, std::nullopt, {}));
    ASSERT_TRUE(unchosen);
    EXPECT_EQ(e.f.profiles.takeExportSerial(serial.id), 9);
    EXPECT_NE(*first, *unchosen);
}

// The copy export's outcomes by profile: where the file goes, what it is named,
// which panel asks, and the status line.
TEST(WorkspaceExport, CopyExportNamesPlacesAndReportsByTheProfile) {
    enum class Setup { none, fixedFolder, deletedFolder, photoFolder, photoFolderJpeg };
    const struct {
        const char* name;
        Setup setup;
        const char* photo;
        QStringList asked;  // the panels, with their suggested names
        QStringList written;  // by two exports in a row, relative to the test folder; empty: nothing
        const char* status;   // the status key; "exported" for a success
        bool error;
        int beeps;
    } cases[] = {
        {"no profile, TIF", Setup::none, "scan.TIF",
         {QStringLiteral("panel scan.heic"), QStringLiteral("panel scan.heic")},
         {QStringLiteral("out/chosen.png"), QStringLiteral("out/chosen_ST.png")}, "exported", false, 0},
        {"fixed folder, jpeg", Setup::fixedFolder, "photo.jpg", {},
         {QStringLiteral("out/photo.jpg"), QStringLiteral("out/photo_ST.jpg")}, "exported", false, 0},
        {"fixed folder deleted, cancelled", Setup::deletedFolder, "photo.jpg",
         {QStringLiteral("file photo_ST.jpg"), QStringLiteral("file photo_ST.jpg")}, {}, nullptr, false, 0},
        {"no profile, the photo's own name: a free name is offered", Setup::none, "b.jpg",
         {QStringLiteral("panel b_ST.jpg"), QStringLiteral("panel b.jpg")},  // the second opens in out/
         {QStringLiteral("out/chosen.png"), QStringLiteral("out/chosen_ST.png")}, "exported", false, 0},
        {"the photo's own folder and name", Setup::photoFolder, "photo.jpg", {}, {}, "status.exportCopiesOnly",
         true, 2},
        {"a.png as jpeg into the folder of a.jpg", Setup::photoFolderJpeg, "a.png", {},
         {QStringLiteral("photos/a_ST.jpg"), QStringLiteral("photos/a_ST_2.jpg")}, "exported", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Exports e({QString::fromUtf8(c.photo), QStringLiteral("a.jpg")});
        const QString out = e.dir.file(QStringLiteral("out"));
        QDir().mkpath(out);
        e.open(QString::fromUtf8(c.photo));
        EditProfile p = profile(ProfileOutputFormat::jpeg, ProfileNamingStyle::keepName);
        p.outputQuality = 1.4;
        switch (c.setup) {
        case Setup::none:
            for (int i = 0; i < 2; ++i)
                e.f.ui->exportPanelAnswers.push_back(
                    MacExportSavePanelResult{out + QStringLiteral("/chosen"), ExportSaveFormat::png, 0.5});
            break;
        case Setup::fixedFolder:
        case Setup::deletedFolder:
            p.destination = ProfileDestination::fixedFolder;
            p.destinationBookmark = *makeBookmark(out);
            if (c.setup == Setup::deletedFolder) QDir(out).removeRecursively();
            e.activate(p);
            break;
        case Setup::photoFolder:  // the store keeps such a profile from naming copies
            p.outputFormat = ProfileOutputFormat::matchSource;  // like their source beside it, but a
            [[fallthrough]];                                    // folder that is the photo's own does
        case Setup::photoFolderJpeg:
            p.destination = ProfileDestination::fixedFolder;
            p.destinationBookmark = *makeBookmark(e.folder);
            e.activate(p);
            break;
        }
        const auto before = e.inventory();
        for (int i = 0; i < 2; ++i) QCoro::waitFor(e.m->exportCopy(std::nullopt));

        EXPECT_EQ(e.f.ui->exportSuggestions, c.asked);
        EXPECT_EQ(e.f.ui->beeps, c.beeps);
        EXPECT_TRUE(test::lostContents(before, e.inventory()).isEmpty());
        for (const QString& path : c.written) EXPECT_TRUE(QFileInfo::exists(e.dir.file(path))) << path.toStdString();
        if (c.written.isEmpty()) {
            EXPECT_EQ(e.inventory().paths(), before.paths());
        }
        if (!c.status) {
            EXPECT_FALSE(e.m->statusText());
        } else if (QByteArray(c.status) == "exported") {
            const QString suffix = c.setup == Setup::none ? QString() : QStringLiteral(" [Web]");
            EXPECT_EQ(e.m->statusText(), L10n::statusExported(suffix, lastPathComponent(c.written.last())));
        } else {
            EXPECT_EQ(e.m->statusText(), L10n::text(c.status));
        }
        EXPECT_EQ(e.m->statusIsError(), c.error);
    }

    // A dateSerial serial is used up before the panel, also by a cancelled export.
    Exports e({QStringLiteral("photo.jpg")});
    e.open(QStringLiteral("photo.jpg"));
    EditProfile serial = profile(ProfileOutputFormat::jpeg, ProfileNamingStyle::dateSerial);
    serial.destination = ProfileDestination::askEachTime;
    serial.exportSerial = 4;
    e.activate(serial);
    QCoro::waitFor(e.m->exportCopy(std::nullopt));
    EXPECT_EQ(e.f.ui->exportSuggestions.size(), 1);
    EXPECT_EQ(e.f.profiles.takeExportSerial(serial.id), 5);
}

// Both export panels open where the user last chose a file, while that folder
// exists, else in the photo's own folder (never the process's working folder).
TEST(WorkspaceExport, ExportPanelsOpenInTheLastChosenFolderElseThePhotosFolder) {
    Exports e({QStringLiteral("photo.jpg")});
    e.open(QStringLiteral("photo.jpg"));
    const QString photos = standardizedPath(e.folder);
    const QString out = standardizedPath(e.dir.file(QStringLiteral("out")));
    const QString other = standardizedPath(e.dir.file(QStringLiteral("other")));
    QDir().mkpath(out);
    QDir().mkpath(other);
    auto& ui = *e.f.ui;
    ui.exportPanelAnswers = {MacExportSavePanelResult{out + QStringLiteral("/a.png"), ExportSaveFormat::png, 0.9},
                             std::nullopt, std::nullopt};
    for (int i = 0; i < 2; ++i) QCoro::waitFor(e.m->exportCopy(std::nullopt));  // chosen, then cancelled
    QDir(out).removeRecursively();
    QCoro::waitFor(e.m->exportCopy(std::nullopt));

    // The plain panel of an ask-each-time profile shares the memory.
    EditProfile ask = profile(ProfileOutputFormat::jpeg, ProfileNamingStyle::keepName);
    ask.destination = ProfileDestination::askEachTime;
    e.activate(ask);
    ui.exportFileAnswers = {other + QStringLiteral("/b.jpg")};
    QCoro::waitFor(e.m->exportCopy(std::nullopt));
    e.f.profiles.setActiveProfileID(std::nullopt);
    QCoro::waitFor(e.m->exportCopy(std::nullopt));

    EXPECT_EQ(ui.exportStartFolders, QStringList({photos, out, photos, photos, other}));
    EXPECT_TRUE(QFileInfo::exists(other + QStringLiteral("/b.jpg")));
}

// The export writes only the photo the editor holds, once its open has ended; a
// failed render is an error.
// Only the refusal is shown as an error, and it does not outlive its photo: the
// next photo or the next export clears it; a failed write is a plain message.
TEST(WorkspaceExport, AnErrorIsClearedByTheNextPhotoOrExportAndAFailedWriteIsPlain) {
    Exports e({QStringLiteral("photo.jpg"), QStringLiteral("b.jpg")});
    // Copies into the photo's own folder: under its own name (refused), or as PNG.
    EditProfile own = profile(ProfileOutputFormat::matchSource, ProfileNamingStyle::keepName);
    own.destination = ProfileDestination::fixedFolder;
    own.destinationBookmark = *makeBookmark(e.folder);
    EditProfile png = own;
    png.id = QUuid::createUuid();
    png.outputFormat = ProfileOutputFormat::png;
    const auto refuse = [&] {
        e.open(QStringLiteral("photo.jpg"));
        e.activate(own);
        QCoro::waitFor(e.m->exportCopy(std::nullopt));
        ASSERT_EQ(e.m->statusText(), L10n::text("status.exportCopiesOnly"));
        ASSERT_TRUE(e.m->statusIsError());
    };

    refuse();
    e.m->selectImage(e.photo(QStringLiteral("b.jpg")));
    EXPECT_FALSE(e.m->statusText());
    EXPECT_FALSE(e.m->statusIsError());
    test::processEvents();

    refuse();
    e.activate(png);
    QCoro::waitFor(e.m->exportCopy(std::nullopt));
    EXPECT_EQ(e.m->statusText(), L10n::statusExported(QStringLiteral(" [Web]"), QStringLiteral("photo.png")));
    EXPECT_FALSE(e.m->statusIsError());
    ASSERT_TRUE(QFile::remove(e.photo(QStringLiteral("photo.png"))));

    refuse();
    e.activate(png);
    FileOps::setFaultForTesting([](FileOps::Step step, const QString&) { return step == FileOps::Step::copy ? EIO : 0; });
    QCoro::waitFor(e.m->exportCopy(std::nullopt));
    FileOps::setFaultForTesting(nullptr);
    EXPECT_EQ(e.m->statusText(), L10n::text("status.exportFailed"));
    EXPECT_FALSE(e.m->statusIsError());
    EXPECT_FALSE(QFile::exists(e.photo(QStringLiteral("photo.png"))));
}

// A write refused for a reason a person can act on says that reason after the message.
TEST(WorkspaceExport, AFullDiskOrAnUnwritableFolderIsSaidInWords) {
    Exports e({QStringLiteral("photo.jpg")});
    EditProfile png = profile(ProfileOutputFormat::png, ProfileNamingStyle::keepName);
    png.destination = ProfileDestination::fixedFolder;
    png.destinationBookmark = *makeBookmark(e.folder);
    e.open(QStringLiteral("photo.jpg"));
    e.activate(png);
    struct Case {
        int error;
        const char* reasonKey;
    };
    for (const Case c : {Case{ENOSPC, "status.writeFailure.noSpace"}, Case{EROFS, "status.writeFailure.readOnly"},
                         Case{EACCES, "status.writeFailure.noPermission"}}) {
        SCOPED_TRACE(c.reasonKey);
        FileOps::setFaultForTesting([&](FileOps::Step step, const QString&) { return step == FileOps::Step::copy ? c.error : 0; });
        QCoro::waitFor(e.m->exportCopy(std::nullopt));
        FileOps::setFaultForTesting(nullptr);
        EXPECT_EQ(e.m->statusText(),
                  L10n::format("status.withReason", L10n::text("status.exportFailed"), L10n::text(c.reasonKey)));
        EXPECT_FALSE(QFile::exists(e.photo(QStringLiteral("photo.png"))));
    }
}

TEST(WorkspaceExport, CopyExportRefusesAPhotoNotInTheEditorAndReportsFailures) {
    Exports e({QStringLiteral("a.jpg"), QStringLiteral("b.jpg")});
    e.open(QStringLiteral("a.jpg"));
    e.activate(profile(ProfileOutputFormat::png, ProfileNamingStyle::keepName));
    const auto before = e.inventory();

    // Failures are plain messages: the error style stays as it was.
    e.m->setSelectedImageURL(e.photo(QStringLiteral("b.jpg")));  // the editor still holds a.jpg
    QCoro::waitFor(e.m->exportCopy(std::nullopt));
    EXPECT_EQ(e.m->statusText(), L10n::text("status.exportFailed"));
    EXPECT_FALSE(e.m->statusIsError());
    EXPECT_TRUE(e.editor().renderSizes.empty());

    e.m->setSelectedImageURL(e.photo(QStringLiteral("a.jpg")));
    e.editor().renderFails = true;
    e.m->setStatusIsError(true);
    QCoro::waitFor(e.m->exportCopy(std::nullopt));
    EXPECT_EQ(e.m->statusText(), L10n::text("status.exportFailed"));
    EXPECT_TRUE(e.m->statusIsError());
    EXPECT_EQ(e.inventory().paths(), before.paths());
}

// A scaled export sets an in-place profile aside: the panel asks, the render gets
// the exact size.
TEST(WorkspaceExport, ScaledExportSetsAnInPlaceProfileAside) {
    Exports e({QStringLiteral("photo.jpg")});
    e.open(QStringLiteral("photo.jpg"));
    EditProfile inPlace = profile(ProfileOutputFormat::jpeg, ProfileNamingStyle::keepName);
    inPlace.copiesOnly = false;
    e.activate(inPlace);
    e.f.ui->exportPanelAnswers.push_back(
        MacExportSavePanelResult{e.dir.file(QStringLiteral("small.jpg")), ExportSaveFormat::jpeg, 0.8});
    QCoro::waitFor(e.m->exportOpenPhoto(ExportPixelSize{1200, 900}));
    EXPECT_EQ(e.f.ui->exportSuggestions, QStringList{QStringLiteral("panel photo_ST.jpg")});  // not the photo itself
    EXPECT_EQ(e.f.ui->exportRefusedFiles, QStringList{e.photo(QStringLiteral("photo.jpg"))});  // nor typed there
    EXPECT_EQ(e.editor().renderSizes, (std::vector<std::optional<ExportPixelSize>>{ExportPixelSize{1200, 900}}));
    EXPECT_EQ(exportedFormat(e.dir.file(QStringLiteral("small.jpg"))), ImageFileFormat::jpeg);
    EXPECT_EQ(test::readFile(e.photo(QStringLiteral("photo.jpg"))), "photo.jpg");
}

namespace {

// An export fixture whose Trash lies inside the test folder, with an in-place
// profile active.
struct InPlace : Exports {
    test::TrashSandbox trash{dir.path()};
    explicit InPlace(const QStringList& names) : Exports(names) {
        EditProfile p = profile(ProfileOutputFormat::png, ProfileNamingStyle::keepName);
        p.copiesOnly = false;
        activate(p);
    }
    void openWithOriginal(const QString& name) {
        open(name);
        editor().originalBytes = test::readFile(photo(name));
    }
    void save() { QCoro::waitFor(m->exportOpenPhoto(std::nullopt)); }
};

}  // namespace

// The photo's own file receives its own format, or nothing at all.
TEST(WorkspaceExport, SaveInPlaceWritesTheFilesOwnFormatOrNothing) {
    const struct {
        const char* photo;
        std::optional<ImageFileFormat> format;  // none: refused, untouched, nothing rendered
        const char* status;
    } cases[] = {
        {"photo.jpg", ImageFileFormat::jpeg, "status.saved"},
        {"photo.tif", ImageFileFormat::tiff, "status.saved"},
        {"photo.webp", ImageFileFormat::webp, "status.saved"},
        {"photo.BMP", ImageFileFormat::bmp, "status.saved"},
        {"photo.NEF", std::nullopt, "status.rawExportOnly"},
        {"photo.gif", std::nullopt, "status.saveFailed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.photo);
        const QString name = QString::fromUtf8(c.photo);
        InPlace e({name});
        e.openWithOriginal(name);
        const auto before = e.inventory();
        e.save();
        if (c.format) {
            EXPECT_EQ(exportedFormat(e.photo(name)), *c.format);
            EXPECT_EQ(pixelSizeOf(e.photo(name)), QSize(8, 6));
            EXPECT_EQ(e.m->statusText(), L10n::statusSaved(name));
            EXPECT_FALSE(e.m->statusIsError());
            EXPECT_EQ(e.editor().reloadedSize, QSize(8, 6));
            EXPECT_TRUE(e.editor().savedInPlace);
            EXPECT_FALSE(e.m->thumbnailCache().image(e.photo(name)).isNull());
        } else {
            EXPECT_EQ(e.m->statusText(), L10n::text(c.status));
            EXPECT_FALSE(e.m->statusIsError());  // a plain message
            EXPECT_TRUE(e.editor().renderSizes.empty());
            EXPECT_EQ(test::readFile(e.photo(name)), name.toUtf8());
        }
        EXPECT_EQ(e.names(), QStringList{name});
    }
}

// A save over a photo reached through a symbolic link writes the file it leads to
// and keeps the link; one over a photo with other hard links is refused untouched.
TEST(WorkspaceExport, SaveInPlaceWritesThroughALinkAndNeverPartsHardLinks) {
    for (const bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "hard link" : "symbolic link");
        InPlace e({QStringLiteral("target.jpg")});
        const QString target = e.photo(QStringLiteral("target.jpg"));
        const QString link = e.photo(QStringLiteral("photo.jpg"));
        if (hard) {
            ASSERT_EQ(::link(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
        } else {
            ASSERT_TRUE(QFile::link(target, link));
        }
        e.openWithOriginal(QStringLiteral("photo.jpg"));
        e.save();
        EXPECT_EQ(QFileInfo(link).isSymLink(), !hard);
        if (hard) {
            EXPECT_EQ(e.m->statusText(), L10n::text("status.saveInPlaceHardLink"));
            EXPECT_EQ(test::readFile(target), "target.jpg");
            EXPECT_TRUE(FileOps::isSameFile(target, link));
        } else {
            EXPECT_EQ(e.m->statusText(), L10n::statusSaved(QStringLiteral("photo.jpg")));
            EXPECT_EQ(exportedFormat(target), ImageFileFormat::jpeg);
        }
        EXPECT_EQ(e.names(), (QStringList{QStringLiteral("photo.jpg"), QStringLiteral("target.jpg")}));
    }
}

// Two saves, then the revert: the file holds its bytes as opened again, and only
// then does the editor go back; a failed write leaves the editor saved.
TEST(WorkspaceExport, RevertWritesTheOriginalBytesBeforeTheEditorGoesBack) {
    InPlace e({QStringLiteral("photo.jpg")});
    const QString photo = e.photo(QStringLiteral("photo.jpg"));
    e.openWithOriginal(QStringLiteral("photo.jpg"));
    e.save();
    e.save();
    ASSERT_NE(test::readFile(photo), "photo.jpg");

    setAtomicWriteFaultForTesting([](const QString&, AtomicWriteStep step) { return step == AtomicWriteStep::rename ? EIO : 0; });
    QCoro::waitFor(e.m->revertToPreSave());
    setAtomicWriteFaultForTesting(nullptr);
    EXPECT_EQ(e.m->statusText(), L10n::text("status.saveFailed"));
    EXPECT_FALSE(e.m->statusIsError());  // a plain message
    EXPECT_TRUE(e.editor().savedInPlace);
    EXPECT_EQ(std::count(e.editor().calls.begin(), e.editor().calls.end(), QStringLiteral("revert")), 0);

    QCoro::waitFor(e.m->revertToPreSave());
    EXPECT_EQ(test::readFile(photo), "photo.jpg");
    EXPECT_FALSE(e.editor().savedInPlace);
    EXPECT_EQ(e.m->statusText(), L10n::text("status.revertedToPreSave"));
}

// A cut-out is saved as a PNG beside the photo, never over another PNG; the
// photo and its companions go to the Trash, and the revert brings the photo back
// under its own name.
TEST(WorkspaceExport, CutoutSaveMakesAPngAndTheRevertBringsThePhotoBack) {
    InPlace e({QStringLiteral("photo.jpg")});
    const QString jpeg = e.photo(QStringLiteral("photo.jpg")), png = e.photo(QStringLiteral("photo.png"));
    for (const CompanionLocation& l : companionLocations(jpeg)) test::writeFile(l.path, "edits");
    e.openWithOriginal(QStringLiteral("photo.jpg"));
    e.editor().cutout = true;
    const auto before = e.inventory();

    e.save();
    EXPECT_EQ(exportedFormat(png), ImageFileFormat::png);
    EXPECT_FALSE(QFileInfo::exists(jpeg));
    for (const CompanionLocation& l : companionLocations(jpeg)) EXPECT_FALSE(QFileInfo::exists(l.path));
    EXPECT_TRUE(test::lostContents(before, e.inventory()).isEmpty());
    EXPECT_EQ(e.m->selectedImageURL(), png);
    EXPECT_EQ(e.editor().source, png);
    EXPECT_EQ(e.m->statusText(), L10n::statusSaved(QStringLiteral("photo.png")));

    QCoro::waitFor(e.m->revertToPreSave());
    EXPECT_EQ(test::readFile(jpeg), "photo.jpg");
    EXPECT_FALSE(QFileInfo::exists(png));
    EXPECT_EQ(e.m->selectedImageURL(), jpeg);
    EXPECT_EQ(e.editor().source, jpeg);
    EXPECT_EQ(e.editor().calls.back(), QStringLiteral("revert"));

    // Another photo.png is never replaced: the save is refused.
    InPlace taken({QStringLiteral("photo.jpg"), QStringLiteral("photo.png")});
    taken.openWithOriginal(QStringLiteral("photo.jpg"));
    taken.editor().cutout = true;
    const auto untouched = taken.inventory();
    taken.save();
    EXPECT_EQ(taken.m->statusText(), L10n::text("status.saveFailed"));
    EXPECT_FALSE(taken.m->statusIsError());
    EXPECT_EQ(taken.inventory().paths(), untouched.paths());
    EXPECT_TRUE(test::lostContents(untouched, taken.inventory()).isEmpty());
    EXPECT_EQ(test::readFile(taken.photo(QStringLiteral("photo.png"))), "photo.png");
}

// The size sheet opens only for a size worth scaling, and its answer is kept for
// the export that follows (the draft only for several photos).
TEST(WorkspaceExport, TheSizeSheetOpensForARealSizeAndKeepsItsAnswer) {
    Exports e({QStringLiteral("a.jpg"), QStringLiteral("b.jpg")});
    e.m->setSelectedImageURLs({e.photo(QStringLiteral("a.jpg"))});
    e.m->presentExportScaleSheet();  // no photo open, one highlighted
    EXPECT_FALSE(e.m->showExportScaleSheet());

    e.open(QStringLiteral("a.jpg"));
    e.editor().renderSize = Size{4000, 1};
    e.m->presentExportScaleSheet();
    EXPECT_FALSE(e.m->showExportScaleSheet());

    e.editor().renderSize = Size{4000, 3000};
    e.m->setPendingExportPixels(ExportPixelSize{10, 10});
    e.m->presentExportScaleSheet();
    ASSERT_TRUE(e.m->showExportScaleSheet());
    EXPECT_FALSE(e.m->pendingExportPixels());
    EXPECT_EQ(e.m->exportScaleDraft(), ExportScaleDraft(4000, 3000));
    ExportScaleDraft draft = e.m->exportScaleDraft();
    draft.width = 1200;
    draft.height = 900;
    e.m->setExportScaleDraft(draft);
    e.m->confirmExportScaleSheet();
    EXPECT_FALSE(e.m->showExportScaleSheet());
    EXPECT_EQ(e.m->pendingExportPixels(), (ExportPixelSize{1200, 900}));
    EXPECT_FALSE(e.m->pendingExportScaleDraft());

    e.m->presentExportScaleSheet();
    e.m->cancelExportScaleSheet();
    EXPECT_FALSE(e.m->showExportScaleSheet());
    EXPECT_FALSE(e.m->pendingExportPixels());
}
