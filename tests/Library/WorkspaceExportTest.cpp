#include "Library/LibraryTestSupport.h"
#include "Library/MacWorkspaceModel.h"
#include "Model/ProfileStore.h"
#include "Platform/ImageIO/ImageFileFormat.h"
#include "Support/FileInventory.h"
#include "Support/ImageFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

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
};

std::optional<ImageFileFormat> formatOf(const QString& path) {
    return detectImageFileFormat(test::readFile(path));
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
            EXPECT_EQ(formatOf(*written), c.format);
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
