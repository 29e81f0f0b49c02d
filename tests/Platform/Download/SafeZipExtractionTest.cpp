/*
 * Extracts small archives under an entry cap and a byte cap, and checks that one over either cap
 * is refused while the output folder is still empty. The archive lies beside the output folder, so
 * it does not disturb that check.
 */
#include "Platform/Download/SafeZipExtraction.h"
#include "Support/DownloadFixtures.h"
#include "Support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace quill;
using Failure = SafeZipExtraction::Failure;

TEST(SafeZipExtraction, CapsEntriesAndBytesBeforeWritingAnything) {
    struct Case {
        const char* name;
        std::vector<test::ZipItem> items;
        SafeZipExtraction::Limits limits;
        std::optional<Failure> expected;
    };
    // Limits are entries, then bytes. The first case meets both exactly: a/, a/x and y are 3
    // entries, the folder included, with 5 + 5 = 10 bytes. The last has 5 + 6 = 11 bytes against a
    // cap of 10.
    const std::vector<Case> cases{
        {"within both caps", {{"a/", ""}, {"a/x", "12345"}, {"y", "12345"}}, {3, 10}, std::nullopt},
        {"one entry too many", {{"a/", ""}, {"a/x", "1"}, {"y", "1"}}, {2, 10}, Failure::tooManyEntries},
        {"one byte too many", {{"x", "12345"}, {"y", "123456"}}, {10, 10}, Failure::tooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const QString archive = dir.file(QStringLiteral("a.zip"));
        QFile f(archive);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray zip = test::makeZip(c.items);
        f.write(zip);
        f.close();
        const QString into = dir.file(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(into));
        const auto result = SafeZipExtraction::extractAll(archive, into, c.limits);
        if (!c.expected) {
            EXPECT_TRUE(result.has_value());
            EXPECT_EQ(test::readFile(into + QStringLiteral("/a/x")), "12345");
        } else {
            EXPECT_EQ(result, std::unexpected(*c.expected));
            EXPECT_TRUE(QDir(into).isEmpty()) << "refused before anything is written";
        }
    }
}
