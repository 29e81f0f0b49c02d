/*
 * Checks how an edit profile turns a source path, a date and a serial number into the name of an
 * exported file, and how numbered copies of such a file are named and recognised again. The
 * profile supplies the base name and the extension separately, and a small helper joins them with
 * a dot as a caller would. Beyond the exact names, the tests hold the results to rules: a length
 * limit in UTF-8 bytes, whole characters, no path separators or control characters, and local
 * dates in ASCII digits. The safety rules are also tried on disk by creating each file in a
 * temporary folder.
 */
#include "Model/EditProfile.h"
#include "Model/QuillmarrowExportNaming.h"
#include "Platform/RawImageExtensions.h"

#include "Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <gtest/gtest.h>

#include <limits>

using namespace quill;

namespace {

using N = ProfileNamingStyle;
using F = ProfileOutputFormat;

// Month, day, minute and second each have one digit, so missing zero padding would show in the
// expected "2024-03-05_140709".
const QDateTime kMarch5 = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9));  // local time

EditProfile naming(N style, const QString& prefix = {}) {
    EditProfile p;
    p.naming = style;
    p.namingPrefix = prefix;
    return p;
}

// The full name a caller builds: base name, ".", extension.
QString fileName(const EditProfile& p, const std::optional<QString>& source, qint64 serial = 1,
                 const QDateTime& date = kMarch5) {
    // The extension lookup takes the suffix without its dot. A missing source stays nullopt, which
    // keeps it apart from a source whose name has no suffix and gives an empty string.
    const std::optional<QString> ext = source ? std::optional(QFileInfo(*source).suffix()) : std::nullopt;
    return p.exportBaseName(source, date, serial) + QLatin1Char('.') + EditProfile::outputExtension(p.outputFormat, ext);
}

TEST(ExportNaming, BaseNamesByStyle) {
    struct Case {
        EditProfile profile;
        std::optional<QString> source;
        qint64 serial;
        const char* expected;
    };
    // Only the last suffix is dropped, so archive.tar.gz keeps "archive.tar", and a missing source
    // gives "ORVENA" in its place. White space around the prefix is trimmed, and a prefix of
    // nothing else counts as none. Serials are padded to at least three digits, 7 becoming 007,
    // while longer ones are written in full up to the largest qint64.
    const Case cases[] = {
        {naming(N::keepName), QStringLiteral("/photos/IMG_0042.CR2"), 1, "IMG_0042"},
        {naming(N::keepName), std::nullopt, 1, "ORVENA"},
        {naming(N::keepName), QStringLiteral("/photos/archive.tar.gz"), 1, "archive.tar"},
        {naming(N::prefix, QStringLiteral("  web-\n")), QStringLiteral("/photos/card.png"), 1, "web-card"},
        {naming(N::prefix, QStringLiteral(" \t\n")), QStringLiteral("/photos/card.png"), 1, "card"},
        {naming(N::prefix, QStringLiteral("web-")), std::nullopt, 1, "web-ORVENA"},
        {naming(N::dateTime), QStringLiteral("/photos/card.png"), 1, "2024-03-05_140709_card"},
        {naming(N::dateSerial), QStringLiteral("/photos/card.png"), 7, "2024-03-05_007"},
        {naming(N::dateSerial), QStringLiteral("/photos/card.png"), 1234, "2024-03-05_1234"},
        {naming(N::dateSerial), std::nullopt, std::numeric_limits<qint64>::max(), "2024-03-05_9223372036854775807"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.profile.exportBaseName(c.source, kMarch5, c.serial), QString::fromUtf8(c.expected)) << c.expected;
}

TEST(ExportNaming, DatesIgnoreTheMachinesLocale) {
    // A default-constructed QLocale holds the current default. Both names are built while the
    // Arabic locale is in force, and the old default is put back before the checks, so other tests
    // do not inherit it. Locale-aware formatting could write Arabic-Indic digits here.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    const QString dated = naming(N::dateTime).exportBaseName(QStringLiteral("card.png"), kMarch5, 1);
    const QString serial = naming(N::dateSerial).exportBaseName(QStringLiteral("card.png"), kMarch5, 42);
    QLocale::setDefault(previous);
    EXPECT_EQ(dated, QStringLiteral("2024-03-05_140709_card"));
    EXPECT_EQ(serial, QStringLiteral("2024-03-05_042"));

    // A date given in another zone is written in the system's own.
    const QDateTime utc = kMarch5.toUTC();
    EXPECT_EQ(naming(N::dateTime).exportBaseName(std::nullopt, utc, 1), QStringLiteral("2024-03-05_140709_ORVENA"));
}

// Under a zone away from UTC, so that a name written in UTC cannot pass: 08:22:09
// UTC is 14:07:09 at UTC+5:45, and 23:30 UTC on the 4th is already the 5th there.
TEST(ExportNaming, DatesAreWrittenInTheLocalZone) {
    // POSIX zone strings count the offset westward, so the minus sign means 5:45 ahead of UTC.
    const test::ScopedTimeZone zone("QMT-5:45");
    const QDateTime morning(QDate(2024, 3, 5), QTime(8, 22, 9), Qt::UTC);
    EXPECT_EQ(naming(N::dateTime).exportBaseName(std::nullopt, morning, 1), QStringLiteral("2024-03-05_140709_ORVENA"));
    // Adding 5:45 to 23:30 gives 05:15 on the next day, so the date part itself must change from
    // the 4th to the 5th.
    const QDateTime lateEvening(QDate(2024, 3, 4), QTime(23, 30, 0), Qt::UTC);
    EXPECT_EQ(naming(N::dateSerial).exportBaseName(std::nullopt, lateEvening, 7), QStringLiteral("2024-03-05_007"));
}

TEST(ExportNaming, ExtensionsByFormatAndSource) {
    struct Case {
        F format;
        std::optional<QString> source;
        const char* expected;
    };
    // When matching the source, jpg, jpeg and png are kept in lower case, and the other suffixes
    // listed, an empty one and a missing one become heic. A fixed format ignores the source: the
    // jpeg format writes "jpg" even for a source ending in "jpeg".
    const Case cases[] = {
        {F::matchSource, QStringLiteral("CR2"), "heic"},   {F::matchSource, QStringLiteral("JPEG"), "jpeg"},
        {F::matchSource, QStringLiteral("JPG"), "jpg"},    {F::matchSource, QStringLiteral("TIF"), "heic"},
        {F::matchSource, QStringLiteral("png"), "png"},    {F::matchSource, QStringLiteral("heif"), "heic"},
        {F::matchSource, QString(), "heic"},               {F::matchSource, std::nullopt, "heic"},
        {F::jpeg, QStringLiteral("jpeg"), "jpg"},          {F::heic, QStringLiteral("png"), "heic"},
        {F::png, QStringLiteral("jpg"), "png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EditProfile::outputExtension(c.format, c.source), QString::fromUtf8(c.expected))
            << rawValue(c.format).toStdString() << " " << c.source.value_or(QStringLiteral("-")).toStdString();

    // The count is pinned, so a raw extension added or removed has to be reflected here. The names
    // are upper-cased to show that case does not let one through as its own output extension.
    EXPECT_EQ(rawImageExtensions().size(), 22);
    for (const QString& raw : rawImageExtensions())
        EXPECT_EQ(EditProfile::outputExtensionForSource(raw.toUpper()), QStringLiteral("heic")) << raw.toStdString();

    EXPECT_EQ(fileName(naming(N::keepName), QStringLiteral("/photos/IMG_0042.CR2")), QStringLiteral("IMG_0042.heic"));
}

// Whatever the prefix and the source's name hold, the copy is one file directly
// inside the destination folder.
TEST(ExportNaming, NamesNeverLeaveTheirFolder) {
    const QString emoji = QStringLiteral("\U0001F642");
    // The zero character is appended as a QChar because QString keeps its own length, whereas
    // reading a C string would stop there.
    QString nul = QStringLiteral("x");
    nul += QChar(0);
    nul += QStringLiteral("y");
    struct Case {
        QString prefix;
        QString source;
        const char* expectedBase;  // empty: only the properties below are checked
    };
    // The replacement acts on prefix and base joined together: "../x" plus "card" becomes
    // "_._xcard", where the leading dot and the slash turn into underscores and the inner dot
    // stays. In the row with "..png" the base is ".", so the prefix "." makes "..", which is
    // written "_.". The last four rows are about length; the single "a" before the emoji shifts
    // the 4-byte characters off multiples of four, and "p-" with 251 letters and ".jpg" comes to
    // 257 bytes.
    const Case cases[] = {
        {QStringLiteral("../x"), QStringLiteral("/p/card.png"), "_._xcard"},
        {QStringLiteral("a/b"), QStringLiteral("/p/card.png"), "a_bcard"},
        {QStringLiteral("a\\b"), QStringLiteral("/p/card.png"), "a_bcard"},
        {nul, QStringLiteral("/p/card.png"), "x_ycard"},
        {QStringLiteral("..\u0007\u009B"), QStringLiteral("/p/card.png"), "_.__card"},
        {QStringLiteral("."), QStringLiteral("/p/..png"), "_."},
        {QString(300, QLatin1Char('a')), QStringLiteral("/p/card.png"), ""},
        {QString(150, QChar(0x00E9)), QStringLiteral("/p/card.png"), ""},
        {QStringLiteral("a") + emoji.repeated(100), QStringLiteral("/p/card.png"), ""},
        {QStringLiteral("p-"), QStringLiteral("/p/") + QString(251, QLatin1Char('n')) + QStringLiteral(".jpg"), ""},
    };
    test::TempDir destination;
    for (const Case& c : cases) {
        EditProfile p = naming(N::prefix, c.prefix);
        p.outputFormat = F::matchSource;
        const QString base = p.exportBaseName(c.source, kMarch5, 1);
        const QString name = fileName(p, c.source);
        const std::string shown = base.toStdString();
        if (*c.expectedBase) {
            EXPECT_EQ(base, QString::fromUtf8(c.expectedBase));
        }
        // Length is measured in UTF-8 bytes, not characters: the 150 accented letters already take
        // 300 bytes.
        EXPECT_LE(name.toUtf8().size(), 255) << shown;
        EXPECT_LE(base.toUtf8().size(), EditProfile::kMaxExportBaseNameBytes) << shown;
        EXPECT_FALSE(base.startsWith(QLatin1Char('.'))) << shown;
        // Half of a surrogate pair does not survive the trip to UTF-8 and back, so a cut through
        // an emoji makes the two sides differ.
        EXPECT_TRUE(base.toUcs4() == QString::fromUtf8(base.toUtf8()).toUcs4()) << "cut inside a character: " << shown;
        for (const char32_t ch : name.toUcs4())
            EXPECT_FALSE(ch == U'/' || ch == U'\\' || QChar::category(ch) == QChar::Other_Control) << shown;

        QFile file(QDir(destination.path()).filePath(name));
        // This is an ASSERT because the canonical path below can only be resolved for a file that
        // exists.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << shown;
        file.close();
        // Both sides are resolved through symbolic links, since the temporary folder may itself be
        // reached through one.
        EXPECT_EQ(QFileInfo(file).canonicalPath(), QFileInfo(destination.path()).canonicalFilePath()) << shown;
        file.remove();
    }
    // Each file was removed under the name it was opened with, so anything left would have been
    // created under a different name.
    EXPECT_TRUE(QDir(destination.path()).isEmpty());
}

TEST(ExportNaming, CopySuffix) {
    using QuillmarrowExportNaming::splitCopySuffix;
    using Split = QuillmarrowExportNaming::CopySuffixSplit;
    struct Case {
        const char* name;
        const char* base;
        std::optional<qint64> index;
    };
    // A bare "_ST" means copy 1 and "_ST_3" copy 3. A number with a leading zero, a missing
    // number, lower case or an empty base leaves the name whole. Only the last suffix is taken
    // off, so "photo_ST_ST_2" keeps "photo_ST". A number beyond qint64 still splits, but its index
    // reads as 1.
    const Case cases[] = {
        {"photo_ST", "photo", 1},
        {"photo_ST_3", "photo", 3},
        {"photo_ST_03", "photo_ST_03", std::nullopt},
        {"photo_st", "photo_st", std::nullopt},
        {"_ST", "_ST", std::nullopt},
        {"photo_ST_ST_2", "photo_ST", 2},
        {"photo_ST_", "photo_ST_", std::nullopt},
        {"photo", "photo", std::nullopt},
        {"photo_ST_9223372036854775807", "photo", std::numeric_limits<qint64>::max()},
        {"photo_ST_9223372036854775808", "photo", 1},
        {"photo_ST_123456789012345678901234567890", "photo", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitCopySuffix(QString::fromUtf8(c.name)), (Split{QString::fromUtf8(c.base), c.index})) << c.name;
}

// Copy names read back as the same copy, and a long base gives way to the suffix
// by whole characters (a 4-byte emoji is never cut) so the name fits one file name.
TEST(ExportNaming, CopyFileNamesFitAndReadBack) {
    using QuillmarrowExportNaming::copyFileName;
    using QuillmarrowExportNaming::kMaxFileNameBytes;
    EXPECT_EQ(copyFileName(QStringLiteral("a"), QStringLiteral("jpg"), 0), QStringLiteral("a.jpg"));
    EXPECT_EQ(copyFileName(QStringLiteral("a"), QStringLiteral("jpg"), 1), QStringLiteral("a_ST.jpg"));
    EXPECT_EQ(copyFileName(QStringLiteral("a"), QStringLiteral("jpg"), 2), QStringLiteral("a_ST_2.jpg"));

    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // 4 bytes of UTF-8, two UTF-16 units
    // With ".jpeg" this is already 258 bytes, and with "_ST_12345" before it 267, so the base must
    // be shortened and the emoji at its end is what the cut meets first.
    const QString longBase = QString(249, QLatin1Char('x')) + emoji;  // 253 bytes
    for (const qint64 index : {0, 1, 2, 12345}) {
        const QString name = copyFileName(longBase, QStringLiteral("jpeg"), index);
        EXPECT_LE(name.toUtf8().size(), kMaxFileNameBytes) << index;
        EXPECT_TRUE(name.isValidUtf16()) << index;
        EXPECT_TRUE(name.endsWith(QStringLiteral(".jpeg")));
        // The split expects a name without extension, so the five characters of ".jpeg" are
        // removed first. Index 0 is the plain file and reads back as no copy at all.
        EXPECT_EQ(QuillmarrowExportNaming::splitCopySuffix(name.chopped(5)).copyIndex,
                  index == 0 ? std::nullopt : std::optional<qint64>(index));
    }
}

}  // namespace
