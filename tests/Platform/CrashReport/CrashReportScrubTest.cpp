#include "Platform/CrashReport/CrashReportScrub.h"

#include "Platform/CrashReport/CrashReportDocument.h"
#include "Platform/PersonalNames.h"

#include <gtest/gtest.h>

using namespace quill;

TEST(CrashReportScrub, HomeFolderAndFileNamesAreTakenOut) {
    const QString home = QStringLiteral("/home/ann");
    const std::pair<const char*, const char*> cases[] = {
        {"Cannot open /home/ann/Photos/IMG_0042.JPG for reading", "Cannot open ~/<folder>/<file> for reading"},
        {"sidecar \"/home/ann/Trip 2019/Beach day.heic\" unreadable", "sidecar \"~/<folder>/<file>\" unreadable"},
        {"'My Photo.jpg' failed", "'<file>' failed"},
        {"decode failed: portrait.png", "decode failed: <file>"},
        {"mask /tmp/x/a.quillmarrow.json (write)", "mask /tmp/<folder>/<file> (write)"},
        {"/home/ann", "~"},
        {"/home/anna/x", "/home/<user>/<name>"},  // another user's folder is not the home folder, but names one
        {"std::bad_alloc", "std::bad_alloc"},
        {"strength 3.5 out of range", "strength 3.5 out of range"},
        {"category org.quillmarrow.Quillmarrow.Inpaint", "category org.quillmarrow.Quillmarrow.Inpaint"},
        {"vector::_M_range_check: __n (which is 5) >= this->size() (which is 5)",
         "vector::_M_range_check: __n (which is 5) >= this->size() (which is 5)"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(scrubPersonalData(QString::fromUtf8(text), home), QString::fromUtf8(expected)) << text;
    EXPECT_EQ(scrubPersonalData(QStringLiteral("/x/y"), QStringLiteral("/")), QStringLiteral("/x/<name>"));
}

// Below a known root nothing that could name the user stays: user names, folders,
// names without an extension, names with spaces and e-mail addresses.
TEST(CrashReportScrub, NothingBelowAKnownRootNamesTheUser) {
    const QString home = QStringLiteral("/home/ann");
    const std::pair<const char*, const char*> cases[] = {
        {"Cannot open /media/ann/USB STICK/DCIM/IMG_1.jpg: denied", "Cannot open /media/<user>/<folder>/<folder>/<file>: denied"},
        {"/run/media/ann/NAS/Sarah & Tom/beach.jpg failed", "/run/media/<user>/<folder>/<folder>/<file> failed"},
        {"read /home/ann/Mail/ann.smith@example.com/x.png", "read ~/<folder>/<folder>/<file>"},
        {"mask of \"/home/ann/Sarah & Tom <3/Wedding\" lost", "mask of \"~/<folder>/<name>\" lost"},
        {"/home/ann/Photos/Sarah & Tom.jpg for reading", "~/<folder>/<file> for reading"},
        {"folder /home/ann/Scans/Grandma unreadable", "folder ~/<folder>/<name> unreadable"},
        {"/Users/bob/Desktop/README", "/Users/<user>/<folder>/<name>"},
        {"/mnt/backup/Family/2019: gone", "/mnt/<folder>/<folder>/<name>: gone"},
        {"mailed to someone@mail.example.org today", "mailed to <address> today"},
        {"~/Pictures/x.jpg and /tmp/cache/y.jpg", "~/<folder>/<file> and /tmp/<folder>/<file>"},
        {"MacWorkspaceModel::~MacWorkspaceModel()", "MacWorkspaceModel::~MacWorkspaceModel()"},
        {"/usr/lib/x86_64-linux-gnu/libQt6Core.so.6", "/usr/lib/x86_64-linux-gnu/libQt6Core.so.6"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(scrubPersonalData(QString::fromUtf8(text), home), QString::fromUtf8(expected)) << text;
}

// Outside the known roots a path keeps its first folder and nothing below it; the
// system's own folders and the hosts of URLs stay readable.
TEST(CrashReportScrub, OtherAbsolutePathsKeepOnlyTheirFirstFolder) {
    const QString home = QStringLiteral("/home/ann");
    const std::pair<const char*, const char*> cases[] = {
        {"Cannot open /srv/photos/ann/Summer 2019/IMG_1.jpg: denied",
         "Cannot open /srv/<folder>/<folder>/<folder>/<file>: denied"},
        {"listing /srv/photos/ann/Wedding/ failed", "listing /srv/<folder>/<folder>/<folder>/ failed"},
        {"mask of \"/data/Family/Sarah & Tom\" lost", "mask of \"/data/<folder>/<name>\" lost"},
        {"(/opt/Quillmarrow Backup/ann)", "(/opt/<folder>/<name>)"},
        {"path=/var/lib/photos/ann.db", "path=/var/<folder>/<folder>/<file>"},
        {"file:///srv/photos/ann/x.jpg", "file:///srv/<folder>/<folder>/<file>"},
        {"/usr/local/share/ann/x", "/usr/<folder>/<folder>/<folder>/<name>"},
        {"/usr/share/quillmarrow/models/face", "/usr/share/quillmarrow/models/face"},
        {"/proc/self/maps and /dev/dri/renderD128", "/proc/self/maps and /dev/dri/renderD128"},
        {"3/4 done, image/jpeg, /srv and /srv/", "3/4 done, image/jpeg, /srv and /srv/"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(scrubPersonalData(QString::fromUtf8(text), home), QString::fromUtf8(expected)) << text;
}

// Every URL but a file URL loses its host and its path, whatever its scheme.
TEST(CrashReportScrub, UrlsKeepOnlyTheirScheme) {
    const QString home = QStringLiteral("/home/ann");
    const std::pair<const char*, const char*> cases[] = {
        {"GET https://example.org/models/v2 failed", "GET https://<host>/<folder>/<name> failed"},
        {"smb://nas.local/Family/Ann Smith/IMG_1.jpg: gone", "smb://<host>/<folder>/<folder>/<file>: gone"},
        {"(sftp://ann@host:22/srv/x)", "(sftp://<host>/<folder>/<name>)"},
        {"at http://server", "at http://<host>"},
        {"file:///srv/photos/ann/x.jpg", "file:///srv/<folder>/<folder>/<file>"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(scrubPersonalData(QString::fromUtf8(text), home), QString::fromUtf8(expected)) << text;
}

// A relative path keeps its first component only; a short pair that reads as
// ordinary words stays.
TEST(CrashReportScrub, RelativePathsKeepOnlyTheirFirstComponent) {
    const QString home = QStringLiteral("/home/ann");
    const std::pair<const char*, const char*> cases[] = {
        {"open Photos/Grandma/IMG_1.jpg failed", "open Photos/<folder>/<file> failed"},
        {"open Photos/Grandma/Wedding failed", "open Photos/<folder>/<name> failed"},
        {"Scans/passport.tif: denied", "Scans/<file>: denied"},
        {"./Family/x and ../Ann", "./<folder>/<name> and ../<name>"},
        {"3/4 done, image/jpeg and/or text", "3/4 done, image/jpeg and/or text"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(scrubPersonalData(QString::fromUtf8(text), home), QString::fromUtf8(expected)) << text;
}

// A file name may hold spaces and brackets of its own: the whole name goes, in a
// path of any kind, while a bracket the path did not open still ends it.
TEST(CrashReportScrub, NamesWithSpacesAndBracketsGoWhole) {
    const QString home = QStringLiteral("/home/ann");
    const char* const names[] = {"IMG 0001 (Ann passport).jpg", "Ann [1998] {draft}.png", "Tom (2) (copy).heic",
                                 "x (Ann).tar.json"};
    const char* const prefixes[] = {"/home/ann/Scans/", "/srv/photos/", "/media/ann/USB/", "Scans/Family/"};
    for (const char* prefix : prefixes) {
        for (const char* name : names) {
            const QString text = QStringLiteral("cannot open %1%2 (read): denied").arg(QString::fromUtf8(prefix),
                                                                                      QString::fromUtf8(name));
            const QString scrubbed = scrubPersonalData(text, home);
            EXPECT_FALSE(scrubbed.contains(u"Ann") || scrubbed.contains(u"Tom") || scrubbed.contains(u"IMG"))
                << text.toStdString() << " -> " << scrubbed.toStdString();
            EXPECT_TRUE(scrubbed.endsWith(QStringLiteral("/<file> (read): denied"))) << scrubbed.toStdString();
        }
    }
}

// Names the user typed or brought in go wherever they stand, in any case and
// whatever they hold; a quoted file name may hold the other kind of quote.
TEST(CrashReportScrub, NamesTheUserGaveGoWhereverTheyAppear) {
    const QString home = QStringLiteral("/home/ann");
    const QStringList names{QStringLiteral("Ann's \"Warm\" look"), QStringLiteral("Grandma Scans"),
                            QStringLiteral("Mum")};
    const std::pair<const char*, const char*> cases[] = {
        {"LUT \"Ann's \"Warm\" look.cube\" unreadable", "LUT \"<name>.cube\" unreadable"},
        {"LUT Ann's \"Warm\" look: no cube", "LUT <name>: no cube"},
        {"profile grandma scans failed: std::bad_alloc", "profile <name> failed: std::bad_alloc"},
        {"[Grandma Scans]=3", "[<name>]=3"},
        {"for Mum. Mumbai and maximum stay", "for <name>. Mumbai and maximum stay"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(scrubPersonalData(QString::fromUtf8(text), home, names), QString::fromUtf8(expected)) << text;

    // However its separators are spelled, and however many names there are.
    QStringList many;
    for (int i = 0; i < 5000; ++i) many.append(QStringLiteral("Look %1").arg(i, 5, 10, QLatin1Char('0')));
    many.append(QStringLiteral("Jürgen Groß"));
    many.append(QStringLiteral("std"));
    const std::pair<const char*, const char*> spellings[] = {
        {"profile Grandma_Scans failed", "profile <name> failed"},
        {"profile Grandma  Scans failed", "profile <name> failed"},
        {"profile Grandma%20Scans failed", "profile <name> failed"},
        {"profile grandma-scans.v2 failed", "profile <name>.v2 failed"},
        {"LUT look_04999 and Look 00000", "LUT <name> and <name>"},
        {"LUT J%C3%BCrgen%20Gro%C3%9F unreadable", "LUT <name> unreadable"},
        {"LUT std: std::bad_alloc in my::std", "LUT <name>: std::bad_alloc in my::std"},
        {"Grandma_Scansion stays", "Grandma_Scansion stays"},
    };
    const QStringList all = names + QStringList{QStringLiteral("Grandma Scans")} + many;
    for (const auto& [text, expected] : spellings)
        EXPECT_EQ(scrubPersonalData(QString::fromUtf8(text), home, all), QString::fromUtf8(expected)) << text;

    // Names nobody registered: the quotes alone still take a file name out whole.
    EXPECT_EQ(scrubPersonalData(QStringLiteral("LUT \"Ann's Warm.cube\" unreadable"), home),
              QStringLiteral("LUT \"<file>\" unreadable"));
    EXPECT_EQ(scrubPersonalData(QStringLiteral("LUT 'Ann \"W\" Warm.cube' unreadable"), home),
              QStringLiteral("LUT '<file>' unreadable"));
}

// Every field of a report loses the names the process knows.
TEST(CrashReportScrub, AReportLeavesOutTheNamesThePersonGave) {
    PersonalNames::forgetAllForTesting();
    PersonalNames::remember(QStringLiteral("  Grandma Scans "));
    PersonalNames::remember(QStringLiteral("Oma"));
    PersonalNames::remember(QStringLiteral("ab"));  // too short to be told from a word
    EXPECT_EQ(PersonalNames::all(), (QStringList{QStringLiteral("Grandma Scans"), QStringLiteral("Oma")}));
    for (int i = 0; i < 3000; ++i) PersonalNames::remember(QStringLiteral("Look %1").arg(i));
    EXPECT_TRUE(PersonalNames::all().contains(QStringLiteral("Look 2999")));  // none is dropped for being late
    CrashReportEvent event;
    event.message = QStringLiteral("profile Grandma Scans: step 3 failed");
    event.loggerName = QStringLiteral("Oma");
    event.fingerprint = {QStringLiteral("grandma scans")};
    event.tags.insert(QStringLiteral("profile"), QStringLiteral("Grandma Scans"));
    event.extras.insert(QStringLiteral("Oma"), QStringLiteral("1"));
    CrashReportBreadcrumb crumb;
    crumb.category = QStringLiteral("Oma");
    crumb.message = QStringLiteral("applied GRANDMA SCANS");
    crumb.timestamp = QDateTime::currentDateTimeUtc();
    const QByteArray json =
        crashReportJson(event, {crumb}, QDateTime::currentDateTimeUtc(), QStringLiteral("/home/ann"));
    PersonalNames::forgetAllForTesting();
    EXPECT_FALSE(json.toLower().contains("grandma")) << json.toStdString();
    EXPECT_FALSE(json.toLower().contains("oma")) << json.toStdString();
    EXPECT_TRUE(json.contains("profile <name>: step 3 failed"));
}
