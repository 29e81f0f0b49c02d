#include "Platform/L10n.h"

#include <gtest/gtest.h>

using namespace quill;

struct L10nTest : ::testing::Test {
    ~L10nTest() override { L10n::resetForTesting(); }
};

TEST_F(L10nTest, LooksUpBuiltInTablesAndFallsBackToTheKey) {
    EXPECT_EQ(L10n::text("common.ok"), QStringLiteral("OK"));
    EXPECT_EQ(L10n::text("no.such.key"), QStringLiteral("no.such.key"));
    L10n::setLanguage(QStringLiteral("xx"));  // a language without tables falls back to English
    EXPECT_EQ(L10n::text("common.cancel"), QStringLiteral("Cancel"));
}

TEST_F(L10nTest, FormatsOrderedArguments) {
    L10n::setTableForTesting({{QStringLiteral("status.x"), QStringLiteral("%2 of %1 (%3%%)")}});
    EXPECT_EQ(L10n::format("status.x", 10, QStringLiteral("three"), 30), QStringLiteral("three of 10 (30%)"));
    EXPECT_EQ(L10n::substitute(QStringLiteral("%1 %4 %"), {QStringLiteral("a")}), QStringLiteral("a %4 %"));
    EXPECT_EQ(L10n::format("missing.key", 1), QStringLiteral("missing.key"));
}

TEST_F(L10nTest, KeysAsTextsForTests) {
    L10n::setKeysAsTextsForTesting(true);
    EXPECT_EQ(L10n::text("common.ok"), QStringLiteral("common.ok"));
}

// Texts set from code rather than by a view (status lines of refused batch runs,
// titles built from a raw value) have no view to show them in a test.
TEST_F(L10nTest, StatusTextsAndBuiltKeysHaveEnglishTexts) {
    for (const char* key : {"batch.noImages", "batch.requiresFixedDestination", "batch.missingFixedFolder",
                            "inpaint.LaMa"}) {
        EXPECT_NE(L10n::text(key), QString::fromUtf8(key)) << key;
    }
}
