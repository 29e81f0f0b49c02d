/*
 * Checks how decimals, grouped integers and byte counts become text under the default QLocale. The
 * fixture pins US English for each test and restores the earlier default, so a test may switch
 * locales midway.
 */
#include "Platform/ByteCountFormat.h"
#include "Platform/L10n.h"
#include "Platform/NumberFormat.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cmath>

using namespace quill;

namespace {

class NumberFormatTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(previous_); }

private:
    // Default-constructed before SetUp() runs, so it copies the default locale that TearDown()
    // must put back.
    QLocale previous_;
};

}  // namespace

TEST_F(NumberFormatTest, DecimalsRoundHalfToEvenOnTheDecimalText) {
    // Ties go to the even digit of the written decimal, not of the binary double: 0.125 gives
    // 0.12, but 2.675 gives 2.68. Trailing zeros are dropped, and a negative that rounds to zero
    // loses its sign.
    const std::tuple<double, int, const char*> cases[] = {
        {0.125, 2, "0.12"},   {0.135, 2, "0.14"},  {2.675, 2, "2.68"}, {2.5, 0, "2"},
        {3.5, 0, "4"},        {0.05, 1, "0"},      {0.15, 1, "0.2"},   {9.999, 2, "10"},
        {99.95, 1, "100"},    {2.8, 2, "2.8"},     {50, 1, "50"},      {-1.005, 2, "-1"},
        {-0.001, 2, "0"},     {1234567.5, 1, "1234567.5"},             {1e-7, 2, "0"},
        {1e21, 0, "1000000000000000000000"},
    };
    for (const auto& [value, digits, expected] : cases) EXPECT_EQ(formatDecimal(value, digits), expected) << value;
    EXPECT_EQ(formatDecimal(std::nan(""), 2), QLocale().toString(std::nan("")));
}

TEST_F(NumberFormatTest, NumbersFollowTheLocale) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(formatDecimal(1234.5, 2), "1234,5");
    EXPECT_EQ(formatDecimal(-2.8, 1), "-2,8");
    EXPECT_EQ(formatGroupedInteger(4032), "4.032");
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    EXPECT_EQ(formatDecimal(2.5, 1), QLocale().toString(2.5, 'f', 1));
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(formatGroupedInteger(-1234567), "-1,234,567");
}

TEST_F(NumberFormatTest, ByteCountsInFileStyle) {
    // Units step by 1000, and rounding can carry into the next one: 999,499 stays 999 KB, 999,500
    // becomes 1 MB. KB shows no decimals, MB up to one, GB and above up to two.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "Zero KB"},          {1, "1 byte"},          {999, "999 bytes"},      {1000, "1 KB"},
        {1500, "2 KB"},          {999'499, "999 KB"},    {999'500, "1 MB"},      {2'345'678, "2.3 MB"},
        {1'000'000'000, "1 GB"}, {1'234'567'890, "1.23 GB"}, {5'000'000'000'000, "5 TB"},
        {-1500, "-2 KB"},        {INT64_MAX, "9.22 EB"},
    };
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(formatByteCountFileStyle(bytes), expected) << bytes;
    // The magnitude of INT64_MIN does not fit in an int64_t, so plain negation would overflow.
    EXPECT_EQ(formatByteCountFileStyle(INT64_MIN), "-9.22 EB");
}
