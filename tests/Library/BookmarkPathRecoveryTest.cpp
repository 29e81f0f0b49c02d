/*
 * Checks how a folder path is recovered from the raw bytes of a bookmark, in three layers.
 * pathsInText finds and trims paths in one string, longestDecodedBookmarkPath chooses among the
 * paths of the UTF-8 and UTF-16 readings, and recordedFolderURL prefers the path that an own
 * bookmark records. The bytes are built by hand, except for one real bookmark whose folder is
 * deleted.
 */
#include "Library/BookmarkPathRecovery.h"

#include "Library/LibraryTestSupport.h"
#include "Platform/Bookmark.h"

#include <gtest/gtest.h>
#include <QDir>

using namespace quill;

namespace {

// Writes each code unit low byte first and adds no byte order mark, so "/" becomes 2f 00 and the
// result always has an even length.
QByteArray utf16LE(const QString& text) {
    QByteArray bytes;
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xff));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

}  // namespace

TEST(BookmarkPathRecovery, TheLongestPathOfBothDecodingsWinsTheFirstOnATie) {
    // UTF-8 text ends its path with "|" at an even offset, so the UTF-16 path after it stays aligned.
    const QByteArray utf8Part = QByteArrayLiteral("/Volumes/Q1|");
    struct Case {
        const char* name;
        QByteArray data;
        std::optional<QString> expected;
    };
    // The last two rows differ by one character: "/Volumes/Q1" and "/Users/abcd" both have 11, so
    // UTF-8 wins the tie, while "/Users/abcde" has 12 and wins by length. In the odd row one byte
    // precedes 16 two-byte characters, 33 bytes in all.
    const Case cases[] = {
        {"empty", {}, std::nullopt},
        {"no path", QByteArrayLiteral("book\x00mark"), std::nullopt},
        {"two UTF-8 paths",
         QByteArrayLiteral("{\"a\":\"/Volumes/Archive/Scans\",\"b\":\"/Volumes/Archive/Scans/1970\"}"),
         QStringLiteral("/Volumes/Archive/Scans/1970")},
        {"UTF-16 only, trimmed", QByteArrayLiteral("\xff\x00 \x00") + utf16LE(QStringLiteral("/Users/ada/Scans\");")),
         QStringLiteral("/Users/ada/Scans")},
        {"odd length is not UTF-16", QByteArrayLiteral("\xff") + utf16LE(QStringLiteral("/Users/ada/Scans")),
         std::nullopt},
        {"equal lengths: UTF-8 first", utf8Part + utf16LE(QStringLiteral("/Users/abcd")), QStringLiteral("/Volumes/Q1")},
        {"a longer UTF-16 path", utf8Part + utf16LE(QStringLiteral("/Users/abcde")), QStringLiteral("/Users/abcde")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(longestDecodedBookmarkPath(c.data), c.expected);
    }
}

TEST(BookmarkPathRecovery, MatchesAreTrimmedByWholeCharacters) {
    struct Case {
        QString text;
        QStringList expected;
    };
    const QString accented = QStringLiteral("/Users/ada/Cafe\u0301");  // decomposed, as the Finder names it
    // Trailing spaces, brackets and symbols go, but dots and a combining accent stay.
    // "/run/media/ada/Disk" is expected twice, since "/media/ada/Disk" also matches inside it.
    const Case cases[] = {
        {QStringLiteral("x/Users/ada/Scans ); \u2603"), {QStringLiteral("/Users/ada/Scans")}},
        {accented + QStringLiteral(")"), {accented}},
        {QStringLiteral("/Users/ada/_old-scans.v2..."), {QStringLiteral("/Users/ada/_old-scans.v2...")}},
        {QStringLiteral("/Users/a"), {}},  // fewer than two characters after the prefix
        // The first pattern's matches come first, then this platform's places.
        {QStringLiteral("/home/ada/B|/Users/ada/A|/run/media/ada/Disk"),
         {QStringLiteral("/Users/ada/A"), QStringLiteral("/media/ada/Disk"), QStringLiteral("/run/media/ada/Disk"),
          QStringLiteral("/home/ada/B")}},
        {QStringLiteral("/mnt/backup<"), {QStringLiteral("/mnt/backup")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(pathsInText(c.text), c.expected);
    }
    // The bound is greedy and stops at 200 characters after the prefix.
    const QStringList capped = pathsInText(QStringLiteral("/Volumes/") + QString(250, QLatin1Char('a')));
    ASSERT_EQ(capped.size(), 1);
    // "/Volumes/" has 9 characters, so 209 are kept, and the 50 left over must not form a second
    // match.
    EXPECT_EQ(capped[0].size(), 9 + 200);
}

TEST(BookmarkPathRecovery, TheRecordedPathComesFirstTheByteScanOnlyForForeignBytes) {
    test::FolderFixture disk;
    const QString folder = disk.makeFolder(QStringLiteral("Unplugged"));
    const auto bookmark = makeBookmark(folder);
    ASSERT_TRUE(bookmark);
    // With the folder gone, its path can come only from what the bookmark recorded.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_EQ(recordedFolderURL(*bookmark), folder);  // our own bookmark: no scan needed

    // The leading character becomes the bytes ff 00, and ff never occurs in valid UTF-8. The path
    // must be found in the UTF-16 reading and end before the control character.
    EXPECT_EQ(recordedFolderURL(utf16LE(QStringLiteral("\u00ff /Volumes/Archive/Scans\u0001"))),
              QStringLiteral("/Volumes/Archive/Scans"));
    EXPECT_FALSE(recordedFolderURL(QByteArrayLiteral("not a bookmark")));
}
