/*
 * Checks that a file's SHA-256 comes back as lowercase hex, and that comparing digests ignores
 * case.
 */
#include "Platform/Download/FileDigest.h"
#include "Support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace quill;

TEST(FileDigest, MatchesAKnownValueAndFailsOnAMissingFile) {
    test::TempDir dir;
    QFile f(dir.file(QStringLiteral("abc")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("abc");
    // Closing flushes the buffered bytes to the file before it is hashed by name.
    f.close();
    const QString known = QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256HexOfFile(f.fileName()), known);
    EXPECT_FALSE(sha256HexOfFile(dir.file(QStringLiteral("missing"))).has_value());

    EXPECT_TRUE(sha256Matches(known, known.toUpper()));
    EXPECT_FALSE(sha256Matches(known, QString()));
    // A prefix of 63 out of 64 digits must not pass as a match.
    EXPECT_FALSE(sha256Matches(known, known.left(63)));
    EXPECT_FALSE(sha256Matches(QString(), QString())) << "an empty expectation never matches";
}
