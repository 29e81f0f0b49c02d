#include "Platform/CrashReport/CrashReportScrub.h"

#include "Platform/CrashReport/CrashReportDocument.h"
#include "Platform/L10n.h"
#include "Platform/PersonalNames.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

#include <vector>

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
        EXPECT_EQ(scrubPersonalData(QString::fromUtf8(text), home).toStdString(), expected) << text;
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
        {"mailed to someone@mail.example.org today", "<name> to <address> <name>"},
        {"~/Pictures/x.jpg and /tmp/cache/y.jpg", "~/<folder>/<file> and /tmp/<folder>/<file>"},
        {"MacWorkspaceModel::~MacWorkspaceModel()", "MacWorkspaceModel::~MacWorkspaceModel()"},
        {"/usr/lib/x86_64-linux-gnu/libQt6Core.so.6", "/usr/lib/x86_64-linux-gnu/libQt6Core.so.6"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(scrubPersonalData(QString::fromUtf8(text), home).toStdString(), expected) << text;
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
        EXPECT_EQ(scrubPersonalData(QString::fromUtf8(text), home).toStdString(), expected) << text;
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
        EXPECT_EQ(scrubPersonalData(QString::fromUtf8(text), home).toStdString(), expected) << text;
}

// A relative path keeps its first component only; a short pair that reads as
// ordinary words stays.
TEST(CrashReportScrub, RelativePathsKeepOnlyTheirFirstComponent) {
    const QString home = QStringLiteral("/home/ann");
    const std::pair<const char*, const char*> cases[] = {
        {"open Photos/Grandma/IMG_1.jpg failed", "open Photos/<folder>/<file> failed"},
        {"open Photos/Grandma/Wedding failed", "open Photos/<folder>/<name> failed"},
        {"Scans/passport.tif: denied", "<name>/<file>: denied"},
        {"./Family/x and ../Ann", "./<folder>/<name> and ../<name>"},
        {"3/4 done, image/jpeg and/or text", "3/4 done, image/jpeg and/or text"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(scrubPersonalData(QString::fromUtf8(text), home).toStdString(), expected) << text;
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
        {"for Mum. Mumbai and maximum stay", "for <name>. <name> and maximum <name>"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(scrubPersonalData(QString::fromUtf8(text), home, names).toStdString(), expected) << text;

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
        {"Grandma_Scansion stays", "<name> <name>"},
    };
    const QStringList all = names + QStringList{QStringLiteral("Grandma Scans")} + many;
    for (const auto& [text, expected] : spellings)
        EXPECT_EQ(scrubPersonalData(QString::fromUtf8(text), home, all).toStdString(), expected) << text;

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

namespace {

// A text as a reader would compare it with a name: percent-decoded, in compatibility
// form (full-width letters as plain ones, accents composed), case-folded.
QString comparable(const QString& text) {
    return QUrl::fromPercentEncoding(text.toUtf8()).normalized(QString::NormalizationForm_KC).toCaseFolded();
}

}  // namespace

// Whatever the spelling, nothing of a person, a place, a company or a machine is left:
// the words the scrub does not know go, and only ours stay.
TEST(CrashReportScrub, NoSpellingOfAPersonalPartSurvives) {
    const QString home = QStringLiteral("/home/ann");
    const QStringList names{QStringLiteral("José Núñez"), QStringLiteral("Weber")};
    struct Case {
        const char* text;
        std::vector<const char*> gone;
        std::vector<const char*> kept;
    };
    const Case cases[] = {
        // Windows drive paths, UNC and //host/share paths, ~user.
        {"Cannot open C:\\Users\\Anke\\Pictures\\Acme\\IMG_0042.JPG: denied", {"Anke", "Acme", "IMG"}, {"Cannot open", "denied"}},
        {"read D:/Fotos/Familie Weber/urlaub.txt failed", {"Fotos", "Familie", "Weber", "urlaub"}, {"failed"}},
        {"\\\\fileserver-anke\\Acme\\Q3 notes.txt missing", {"fileserver", "anke", "Acme", "notes"}, {"missing"}},
        {"//nas-weber/family/Beach.tif unreadable", {"nas", "weber", "Beach"}, {"unreadable"}},
        {"~anke/Photos/notes.txt: No space left on device", {"anke", "notes"}, {"No space left on device"}},
        {"the home of ~weber is gone", {"weber"}, {"is gone"}},
        // Scripts written without spaces, decomposed accents, full-width letters.
        {"读取张伟的照片失败", {"张伟"}, {}},
        {"profile 山田太郎 failed", {"山田"}, {"profile", "failed"}},
        {"LUT Jose\u0301 Nun\u0303ez failed", {"Jos", "Nu"}, {"LUT", "failed"}},
        {"profile Ｗｅｂｅｒ failed", {"Weber"}, {"failed"}},
        {"cannot open ＡｎｋｅＳｍｉｔｈ", {"Anke", "Smith"}, {"cannot open"}},
        // Names glued to digits.
        {"profile Weber2019 failed", {"Weber", "2019"}, {"failed"}},
        {"session anke1987 lost", {"anke", "1987"}, {"session", "lost"}},
        // Internationalised e-mail addresses and host names.
        {"mail to jürgen@bücher.de failed", {"jürgen", "bücher"}, {"failed"}},
        {"from иван@пример.рф", {"иван", "пример"}, {"from"}},
        {"to 山田@例え.jp", {"山田", "例え"}, {}},
        {"connection to anke-laptop.fritz.box failed", {"anke", "fritz"}, {"connection to", "failed"}},
        {"host DESKTOP-7F3K2Q refused the connection", {"7F3K2Q"}, {"refused the connection"}},
        {"at weber-macbook.local:8080", {"weber", "macbook"}, {"8080"}},
        // A relative path's folders, the first one included.
        {"open Pictures/Acme Corp/notes.txt failed", {"Acme", "Corp", "notes"}, {"failed"}},
        {"Acme/IMG_1.heic: denied", {"Acme", "IMG"}, {"denied"}},
        // Percent-encoded names outside quotes.
        {"open Anke%20Smith/notes failed", {"Anke", "Smith", "notes"}, {"failed"}},
        {"LUT J%C3%BCrgen%20Schmidt.cube unreadable", {"Jürgen", "Schmidt"}, {"unreadable"}},
        {"profile Anke%27s%20Look failed", {"Anke"}, {"failed"}},
    };
    for (const Case& c : cases) {
        const QString scrubbed = scrubPersonalData(QString::fromUtf8(c.text), home, names);
        for (const char* part : c.gone)
            EXPECT_FALSE(comparable(scrubbed).contains(comparable(QString::fromUtf8(part))))
                << c.text << " -> " << scrubbed.toStdString();
        for (const char* part : c.kept)
            EXPECT_TRUE(scrubbed.contains(QString::fromUtf8(part))) << c.text << " -> " << scrubbed.toStdString();
    }
}

// A report stays useful: our own texts and keys, the libraries' and the system's error
// texts, code identifiers, numbers and error codes come back as they were.
TEST(CrashReportScrub, OurOwnTextsKeysIdentifiersAndNumbersStay) {
    const QString home = QStringLiteral("/home/ann");
    const char* const texts[] = {
        "Memory pressure: purged ML caches",
        "Crash: signal 11 (SIGSEGV)",
        "Inpaint failed at modelLoad",
        "inpaint.compute_units, ns_exception_reason, error_domain, os_version, x86_64",
        "std::bad_alloc: std::bad_alloc",
        "vector::_M_range_check: __n (which is 5) >= this->size() (which is 5)",
        "basic_ios::clear: iostream error",
        "MacWorkspaceModel::~MacWorkspaceModel()",
        "0x55d0c0ffee12 0x7f3a9c001234 5f0c3a9e12b4d7e8",
        "cannot open: No such file or directory (ENOENT)",
        "OpenCV(4.6.0) error: (-215:Assertion failed) !_src.empty() in function 'cvtColor'",
        "org.quillmarrow.Quillmarrow.Inpaint",
        "/usr/lib/x86_64-linux-gnu/libQt6Core.so.6",
        "strength 3.5 out of range",
        "mask <file>.json (write)",
    };
    for (const char* text : texts) EXPECT_EQ(scrubPersonalData(QString::fromUtf8(text), home).toStdString(), text);

    // Every text of the English tables but those holding a path, its placeholders
    // filled in with numbers.
    const QDir tables(QStringLiteral(":/l10n/en"));
    ASSERT_TRUE(tables.exists());
    int checked = 0;
    for (const QString& name : tables.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(tables.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QHash<QString, QString> table = L10n::tableFromJson(file.readAll());
        for (auto it = table.cbegin(); it != table.cend(); ++it, ++checked) {
            const QString text = L10n::substitute(it.value(), {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
            if (text.contains(u'/')) continue;  // a path goes by the path rules, ours too ("docs/models.md")
            EXPECT_EQ(scrubPersonalData(text, home).toStdString(), text.toStdString()) << it.key().toStdString();
        }
    }
    EXPECT_GT(checked, 100);
}
