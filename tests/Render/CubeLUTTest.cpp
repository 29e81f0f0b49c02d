/*
 * Feeds `.cube` texts to the parser and checks either the exact error or the prepared cube that
 * comes out. Broken texts come first, then accepted spellings, titles and the numeric content of
 * the cube. The texts are generated from colour functions, so the expected value of an entry can
 * be computed from its grid position instead of being stored. Resampled cubes go through one
 * shared helper that compares each entry with such a function. The last test checks the line
 * numbers that faults carry.
 */
#include "Render/CubeLUT.h"

#include "CubeFixtures.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quill;
using namespace quill::test;

namespace {

using Error = CubeLUTParseError;

// The file name matters to the tests that look at the display name, which falls back to it when
// the text has no title; the others take the default.
std::expected<ParsedCubeLUT, Error> parse(const QByteArray& text,
                                          const QString& fileName = QStringLiteral("test.cube")) {
    return parseCubeLUT(text, fileName);
}

// The eight samples of a 2³ identity table.
const QByteArray kCube2Samples = cubeSamples(2, identityColour);
// Must stay below kCube2Samples: both are built at start-up in the order they are written, and
// this one copies the other. The first sample line is "0 0 0" and a line feed, 6 bytes, which is
// why tests below use mid(6) to put their own first sample in its place.
const QByteArray kCube2 = "LUT_3D_SIZE 2\n" + kCube2Samples;

TEST(CubeLUTTest, ErrorMessagesAreVerbatim) {
    // The token "%1" is there because it looks like a QString placeholder: it has to appear in the
    // message as it stands. An empty token still gets its pair of quotation marks.
    const std::pair<Error, QString> cases[] = {
        {Error::invalidSize(129), QStringLiteral("Unsupported LUT size 129")},
        {Error::unexpectedDataCount(4913, 4912), QStringLiteral("Expected 4913 RGB samples, found 4912")},
        {Error::invalidNumber(QStringLiteral("x")), QStringLiteral("Invalid number \u201Cx\u201D")},
        {Error::invalidNumber({}), QStringLiteral("Invalid number \u201C\u201D")},
        {Error::invalidNumber(QStringLiteral("%1")), QStringLiteral("Invalid number \u201C%1\u201D")},
        {Error::emptyFile(), QStringLiteral("Empty LUT file")},
        {Error::missingSize(), QStringLiteral("Missing LUT_3D_SIZE or LUT_1D_SIZE")},
        {Error::mixed1DAnd3D(), QStringLiteral("LUT file declares both 1D and 3D sizes")},
    };
    for (const auto& [error, message] : cases) EXPECT_EQ(error.message(), message);

    // Equality covers the values an error carries as well as its kind; the tables below rely on
    // that to tell a wrong token or count from the right one.
    EXPECT_EQ(Error::invalidNumber(QStringLiteral("x")), Error::invalidNumber(QStringLiteral("x")));
    EXPECT_NE(Error::invalidNumber(QStringLiteral("x")), Error::invalidNumber(QStringLiteral("y")));
    EXPECT_NE(Error::unexpectedDataCount(8, 7), Error::unexpectedDataCount(8, 9));
    EXPECT_NE(Error::emptyFile(), Error::missingSize());
}

TEST(CubeLUTTest, RejectsBrokenTextsWithTheirError) {
    // The sizes stand just outside the accepted ranges, 2 to 128 for 3D and 2 to 4096 for 1D.
    // Several rows fix which fault wins when a text has two: a bad size comes before a wrong
    // sample count, and mixing 1D with 3D is reported before the second size is even read as a
    // number. 1e39 fits a double but not a float, whose largest value is about 3.4e38, so it is
    // refused like 1e999.
    const struct {
        const char* what;
        QByteArray text;
        Error error;
    } cases[] = {
        {"3D size 1", "LUT_3D_SIZE 1\n0 0 0\n", Error::invalidSize(1)},
        {"3D size 129", "LUT_3D_SIZE 129\n0 0 0\n", Error::invalidSize(129)},
        {"negative size", "LUT_3D_SIZE -5\n", Error::invalidSize(-5)},
        {"1D size 1", "LUT_1D_SIZE 1\n0 0 0\n", Error::invalidSize(1)},
        {"1D size 4097", "LUT_1D_SIZE 4097\n0 0 0\n", Error::invalidSize(4097)},
        {"size check before count", "LUT_3D_SIZE 200\n" + kCube2Samples, Error::invalidSize(200)},
        {"too few samples", "LUT_3D_SIZE 2\n" + cubeSamples(2, identityColour, 7), Error::unexpectedDataCount(8, 7)},
        {"too many samples", kCube2 + "1 1 1\n", Error::unexpectedDataCount(8, 9)},
        // A later size line may still make them right: reading goes on to the end.
        {"bad number after too many samples", kCube2 + "1 1 1\nnot a number\n", Error::invalidNumber("not")},
        {"later smaller size", kCube2 + "LUT_3D_SIZE 1\n", Error::invalidSize(1)},
        {"1D after 3D", "LUT_3D_SIZE 2\nLUT_1D_SIZE 2\n", Error::mixed1DAnd3D()},
        {"3D after 1D, not a number", "LUT_1D_SIZE 2\nLUT_3D_SIZE x\n", Error::mixed1DAnd3D()},
        {"no bytes", "", Error::emptyFile()},
        {"blank lines", "\n \t\n\r\n", Error::emptyFile()},
        {"comments and title", "# a comment\nTITLE \"Only a title\"\n", Error::emptyFile()},
        {"data without size", "0 0 0\n1 1 1\n", Error::missingSize()},
        {"size without number", "LUT_3D_SIZE\n", Error::invalidNumber({})},
        {"size not an integer", "LUT_3D_SIZE 2.0\n", Error::invalidNumber("2.0")},
        {"size beyond 64 bits", "LUT_3D_SIZE 99999999999999999999\n", Error::invalidNumber("99999999999999999999")},
        {"bad sample", "LUT_3D_SIZE 2\n0.1 0.2 x\n", Error::invalidNumber("x")},
        {"three-word comment", "LUT_3D_SIZE 2\n0 0 0 # a b\n", Error::invalidNumber("#")},
        {"nan", "LUT_3D_SIZE 2\n0 nan 0\n", Error::invalidNumber("nan")},
        {"inf", "LUT_3D_SIZE 2\n0 0 inf\n", Error::invalidNumber("inf")},
        {"-infinity", "LUT_3D_SIZE 2\n-infinity 0 0\n", Error::invalidNumber("-infinity")},
        {"overflow", "LUT_3D_SIZE 2\n1e999 0 0\n", Error::invalidNumber("1e999")},
        {"float overflow", "LUT_3D_SIZE 2\n1e39 0 0\n", Error::invalidNumber("1e39")},
        {"decimal comma", "LUT_3D_SIZE 2\n0,5 0 0\n", Error::invalidNumber("0,5")},
        {"double sign", "LUT_3D_SIZE 2\n+-1 0 0\n", Error::invalidNumber("+-1")},
        {"domain too short", "DOMAIN_MIN 0 0\n", Error::invalidNumber({})},
        {"input range too short", "LUT_3D_INPUT_RANGE 0\n", Error::invalidNumber({})},
        {"non-ASCII token", "LUT_3D_SIZE 2\n0 0 \xC3\xA9\n", Error::invalidNumber(QStringLiteral("\u00E9"))},
        {"Latin-1 token", "LUT_3D_SIZE 2\n0 0 \xE9\n", Error::invalidNumber(QStringLiteral("\u00E9"))},
    };
    for (const auto& c : cases) {
        const auto result = parse(c.text);
        // Has to be an ASSERT: calling error() on a result that holds a value is undefined, so the
        // test must stop here.
        ASSERT_FALSE(result) << c.what;
        // The expected errors are made without a line number while the parser's may carry one, so
        // this comparison holds because equality leaves the line out. The last test in the file
        // checks the line.
        EXPECT_EQ(result.error(), c.error) << c.what << ": " << result.error().message().toStdString();
    }
}

TEST(CubeLUTTest, SampleCountsOfGeneratedTables) {
    // 17³ is 4913 and 128³ is 2097152. In the last row mid() cuts off the generated size line:
    // sizeof counts the 16 characters and the closing zero, 17 in all, the same as the line with
    // its line feed. The "x y z" after the 4097 samples would be an invalid number if it were
    // read, so getting the count error shows that reading stopped before it.
    const struct {
        QByteArray text;
        Error error;
    } cases[] = {
        {"LUT_3D_SIZE 17\n" + cubeSamples(17, warmColour, 4912), Error::unexpectedDataCount(4913, 4912)},
        {curveText(1024, identityColour, 1023), Error::unexpectedDataCount(1024, 1023)},
        {curveText(1024, identityColour, 1025), Error::unexpectedDataCount(1024, 1025)},
        {cubeText(129, identityColour), Error::invalidSize(129)},
        // Without a size, samples stop at the largest table there can be.
        {cubeSamples(128, identityColour) + "0 0 0\n", Error::unexpectedDataCount(2097152, 2097153)},
        // A 1D table stops at the largest 1D table; the declared size is what was expected.
        {"LUT_1D_SIZE 2\n" + curveText(4097, identityColour).mid(qsizetype(sizeof "LUT_1D_SIZE 4097")) + "x y z\n",
         Error::unexpectedDataCount(2, 4097)},
    };
    for (const auto& c : cases) {
        const auto result = parse(c.text);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
    }
    // The complete table is the counterpart of the first row, one sample longer. If parsing
    // failed, value() would throw and GoogleTest would report that as a failure.
    EXPECT_EQ(parse(cubeText(17, warmColour)).value().dimension, 17);
}

// A size line after the data replaces the one before it: samples beyond the first
// size's count are kept, and the exact count is checked against the last size.
TEST(CubeLUTTest, LastSizeAfterTheDataCounts) {
    QFile file(fixturePath(QStringLiteral("cube/two-sizes.cube")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();

    const auto result = parse(text);
    ASSERT_TRUE(result) << result.error().message().toStdString();
    EXPECT_EQ(result->dimension, 3);
    EXPECT_EQ(result->originalSize, 3);
    EXPECT_EQ(result->title, QStringLiteral("Two sizes"));
    for (int b = 0; b < 3; ++b)
        for (int g = 0; g < 3; ++g)
            for (int r = 0; r < 3; ++r) {
                // The 27 samples are expected on the grid of the last size: index 1 of 3 stands
                // for 0.5. Had the earlier size been used, the samples would land on other
                // entries.
                const RGB expected = warmColour(gridValue(r, 3), gridValue(g, 3), gridValue(b, 3));
                const auto entry = entryAt(result->prepared(), r, g, b);
                for (int c = 0; c < 3; ++c) EXPECT_NEAR(entry[c], expected[std::size_t(c)], 1e-6f);
            }

    QByteArray tooLarge = text;
    // The 27 samples stay as they are and just the size changes, so the parser now wants 4³ = 64.
    // This shows that the last size is really used for the count and not merely stored.
    tooLarge.replace("LUT_3D_SIZE 3", "LUT_3D_SIZE 4");
    const auto wrongCount = parse(tooLarge);
    ASSERT_FALSE(wrongCount);
    EXPECT_EQ(wrongCount.error(), Error::unexpectedDataCount(64, 27));
}

TEST(CubeLUTTest, AcceptsTheTextVariantsOfTheFormat) {
    // Each row describes a 2³ table, and those with their own first sample drop the generated one
    // with mid(6). 0x1p-1 is 0.5, 1e-50 is too small for a float and becomes 0, and -0 compares
    // equal to 0. A single word after the three numbers is ignored even if it is no number,
    // whereas "# a b" in the table of broken texts is refused.
    const struct {
        const char* what;
        // The line break row is split into several literals because a hex escape takes in all hex
        // digits that follow: "\x85" directly before "0 0 1" would be read as one longer escape.
        // It covers CR, CR LF, VT, FF, U+0085, U+2028, U+2029 and an empty line. A bare byte 0x85
        // ends a line in the last row because the invalid 0xE9 makes the whole text Latin-1.
        QByteArray text;
        std::array<float, 3> first;  // the first sample
    } cases[] = {
        {"lower-case keywords", "lut_3d_size 2\ndomain_min 0 0 0\n" + kCube2Samples, {0, 0, 0}},
        {"last 3D size counts", "LUT_3D_SIZE 5\nLUT_3D_SIZE 2\n" + kCube2Samples, {0, 0, 0}},
        {"fourth value ignored",
         "LUT_3D_SIZE 2\n0.1 0.2 0.3 0.4\n" + cubeSamples(2, identityColour).mid(6),
         {0.1f, 0.2f, 0.3f}},
        {"one-word comment", "LUT_3D_SIZE 2\n0.5 0.25 0 #c\n" + kCube2Samples.mid(6), {0.5f, 0.25f, 0}},
        {"number forms", "LUT_3D_SIZE 2\n+0.5 .25 5e-1\n" + kCube2Samples.mid(6), {0.5f, 0.25f, 0.5f}},
        {"hex, underflow, negative zero", "LUT_3D_SIZE 2\n0x1p-1 1e-50 -0\n" + kCube2Samples.mid(6), {0.5f, 0, 0}},
        {"size with plus", "LUT_3D_SIZE +2\n" + kCube2Samples, {0, 0, 0}},
        {"unknown keywords", "LUT_IN_VIDEO_RANGE\nCHANNELS 3\n" + kCube2, {0, 0, 0}},
        {"tabs and no-break spaces",
         "LUT_3D_SIZE\t2\n0.5\xC2\xA0\t0.25 \t 1\n" + kCube2Samples.mid(6),
         {0.5f, 0.25f, 1}},
        {"byte-order mark", "\xEF\xBB\xBFLUT_3D_SIZE 2\n" + kCube2Samples, {0, 0, 0}},
        {"every line break",
         "LUT_3D_SIZE 2\r0 0 0\r\n1 0 0\v0 1 0\f1 1 0\xC2\x85"
         "0 0 1\xE2\x80\xA8"
         "1 0 1\xE2\x80\xA9"
         "0 1 1\n\n1 1 1",
         {0, 0, 0}},
        {"Latin-1 next line", "TITLE caf\xE9\x85LUT_3D_SIZE 2\x85" + kCube2Samples, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        const auto result = parse(c.text);
        ASSERT_TRUE(result) << c.what << ": " << result.error().message().toStdString();
        EXPECT_EQ(result->dimension, 2) << c.what;
        const auto first = entryAt(result->prepared(), 0, 0, 0);
        EXPECT_EQ((std::array<float, 3>{first[0], first[1], first[2]}), c.first) << c.what;
        // The last sample is checked too: it would be wrong or absent if a line break had been
        // missed or a line counted twice.
        EXPECT_EQ(entryAt(result->prepared(), 1, 1, 1)[0], 1.0f) << c.what;
    }
}

TEST(CubeLUTTest, TitleAndDisplayName) {
    // Blank titles, with or without quotes, count as no title, and a later TITLE replaces an
    // earlier one. Quotes come off as a pair, so a lone quote is itself the title. The ill-formed
    // UTF-8 rows expect one Latin-1 character for each byte: C0 AF becomes U+00C0 U+00AF, not a
    // slash.
    const struct {
        QByteArray header;
        QString fileName;
        std::optional<QString> title;
        // The title if there is one, otherwise the file name without its last extension:
        // "film.v2.cube" gives "film.v2", and a name without a dot stays whole.
        QString displayName;
    } cases[] = {
        {"TITLE \"Warm Film\"\n", "warm.cube", QStringLiteral("Warm Film"), QStringLiteral("Warm Film")},
        {"TITLE   Plain words  \n", "a.cube", QStringLiteral("Plain words"), QStringLiteral("Plain words")},
        {"TITLE    \t\n", "warm.cube", std::nullopt, QStringLiteral("warm")},
        {"TITLE \"  \"\n", "film.v2.cube", std::nullopt, QStringLiteral("film.v2")},
        {"TITLE \"\n", "x.cube", QStringLiteral("\""), QStringLiteral("\"")},
        {"TITLE First\nTITLE Second\n", "x.cube", QStringLiteral("Second"), QStringLiteral("Second")},
        {"", "noextension", std::nullopt, QStringLiteral("noextension")},
        {"title Caf\xC3\xA9 No\xC3\xABl\n", "x.cube", QStringLiteral("Caf\u00E9 No\u00EBl"),
         QStringLiteral("Caf\u00E9 No\u00EBl")},
        // Not valid UTF-8: the whole file is read as ISO Latin 1.
        {"TITLE \"Caf\xE9 No\xEBl\"\n", "x.cube", QStringLiteral("Caf\u00E9 No\u00EBl"),
         QStringLiteral("Caf\u00E9 No\u00EBl")},
        // Well-formed in shape only: an overlong form, a surrogate, a code point above U+10FFFF.
        {"TITLE x\xC0\xAFy\n", "x.cube", QStringLiteral("x\u00C0\u00AFy"), QStringLiteral("x\u00C0\u00AFy")},
        {"TITLE x\xED\xB0\x81y\n", "x.cube", QStringLiteral("x\u00ED\u00B0\u0081y"),
         QStringLiteral("x\u00ED\u00B0\u0081y")},
        {"TITLE x\xF4\x90\x80\x80y\n", "x.cube", QStringLiteral("x\u00F4\u0090\u0080\u0080y"),
         QStringLiteral("x\u00F4\u0090\u0080\u0080y")},
    };
    for (const auto& c : cases) {
        const auto result = parse(c.header + kCube2, c.fileName);
        ASSERT_TRUE(result) << c.header.toStdString();
        EXPECT_EQ(result->title, c.title) << c.header.toStdString();
        EXPECT_EQ(result->displayName, c.displayName) << c.header.toStdString();
    }
    // The text overload reads the same.
    EXPECT_EQ(parseCubeLUT(QStringLiteral("TITLE Caf\u00E9\n") + QString::fromUtf8(kCube2), QStringLiteral("x.cube"))
                  .value()
                  .title,
              QStringLiteral("Caf\u00E9"));
}

TEST(CubeLUTTest, ThreeDimensionalTableInStandardDomainIsKeptAsIs) {
    const auto result = parse(cubeText(33, warmColour), QStringLiteral("warm.cube"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->dimension, 33);
    EXPECT_EQ(result->originalSize, 33);
    EXPECT_FALSE(result->is1D);
    EXPECT_EQ(result->title, std::nullopt);
    EXPECT_EQ(result->displayName, QStringLiteral("warm"));
    // 33³ = 35937 entries of four floats each. This is an ASSERT because the loops below index
    // straight into the data.
    ASSERT_EQ(result->prepared().entries().size(), 35937u * 4);
    const PreparedLUT cube = result->prepared();
    EXPECT_TRUE(cube.isValid());
    // Red varies fastest: entry r + 33g + 33²b holds the sample of grid point (r, g, b).
    for (int b = 0; b < 33; b += 4)
        for (int g = 0; g < 33; g += 3)
            for (int r = 0; r < 33; ++r) {
                const RGB expected = warmColour(gridValue(r, 33), gridValue(g, 33), gridValue(b, 33));
                const auto entry = entryAt(cube, r, g, b);
                // Exact comparison works because the fixture writes each float so that it reads
                // back unchanged and a table of this size is not resampled. A tolerance here would
                // hide an unwanted resampling.
                ASSERT_EQ((RGB{entry[0], entry[1], entry[2]}), expected) << r << "," << g << "," << b;
                ASSERT_EQ(entry[3], 1.0f);
            }
    // A domain within 0.00001 of the standard one counts as standard.
    const auto nearly = parse(cubeText(5, warmColour, "DOMAIN_MIN 0.000001 0 0\nDOMAIN_MAX 1 1.000005 1\n"));
    // The offsets 0.000001 and 0.000005 are both below the limit, so the entries must equal those
    // of the text without a domain, bit for bit in effect and not just nearly.
    EXPECT_EQ(nearly->prepared(), parse(cubeText(5, warmColour))->prepared());
}

// Resampled cubes: entry i of side m sits at i/(m−1) of the domain.
void expectCubeFollows(const PreparedLUT& cube, const CubeFunction& f, float tolerance) {
    // An ASSERT in here leaves this helper but not the test that called it, so the caller goes on
    // with its next case. SCOPED_TRACE in the caller tells which case a message belongs to.
    const int m = int(cube.dimension);
    for (int b = 0; b < m; ++b)
        for (int g = 0; g < m; ++g)
            for (int r = 0; r < m; ++r) {
                const RGB expected = f(gridValue(r, m), gridValue(g, m), gridValue(b, m));
                const auto entry = entryAt(cube, r, g, b);
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(entry[c], expected[c], tolerance) << r << "," << g << "," << b << " channel " << c;
                ASSERT_EQ(entry[3], 1.0f);
            }
}

// 65 is the smallest size that has to be reduced and 128 the largest that is accepted. Both colour
// functions are affine, so linear interpolation adds no error of its own and 2e-6 has to cover
// float rounding alone.
TEST(CubeLUTTest, LargeTablesAreResampledTo64) {
    // The first pair spells out CubeFunction because the type of the list is deduced from it; the
    // second pair is then converted to that type.
    for (const auto& [name, f] : {std::pair{"identity", CubeFunction(identityColour)}, {"warm", warmColour}}) {
        SCOPED_TRACE(name);
        const auto result = parse(cubeText(65, f));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->dimension, 64);
        EXPECT_EQ(result->originalSize, 65);
        expectCubeFollows(result->prepared(), f, 2e-6f);
    }
    const auto largest = parse(cubeText(128, warmColour));
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->dimension, 64);
    EXPECT_EQ(largest->originalSize, 128);
}

TEST(CubeLUTTest, OneDimensionalTablesBecomeCubesOfTheirCurves) {
    // Three different curves show each channel is read through its own.
    const CubeFunction curves = [](float r, float g, float b) { return RGB{r * r, g, 1 - b}; };
    // The side of the cube is the table size up to 64. Reading r² linearly between samples h apart
    // is off by at most h² / 4, which the tolerances allow for: 0.25 for 2 entries, about 0.001
    // for 17, and about 2.4e-7 for 1024.
    const struct {
        int size;
        std::int64_t dimension;
        float tolerance;
    } cases[] = {{2, 2, 0.26f}, {17, 17, 0.002f}, {1024, 64, 1e-6f}, {4096, 64, 1e-6f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const auto result = parse(curveText(c.size, curves));
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->is1D);
        EXPECT_EQ(result->originalSize, c.size);
        EXPECT_EQ(result->dimension, c.dimension);
        expectCubeFollows(result->prepared(), curves, c.tolerance);
    }
    // A linear curve is reproduced exactly at any size.
    expectCubeFollows(parse(curveText(3, identityColour))->prepared(), identityColour, 1e-7f);
}

TEST(CubeLUTTest, DomainsMapInputsIntoTheTable) {
    // An input x reads the table at (x - min) / (max - min), channel by channel, held to the ends
    // of the table. With a blue domain of 0 to 0.5, input 0.25 reads the middle, and 0.75 would
    // give 1.5 and so reads the last entry. The 1D and 3D range keywords work on either kind of
    // table.
    const struct {
        const char* what;
        QByteArray text;
        CubeFunction expected;  // the prepared cube as a function of the standard input
    } cases[] = {
        // Input 1.0 reads the middle of the table: resampled although 17 ≤ 64.
        {"3D input range 0…2", cubeText(17, identityColour, "LUT_3D_INPUT_RANGE 0 2\n"),
         [](float r, float g, float b) {
             return RGB{r / 2, g / 2, b / 2};
         }},
        {"1D input range on a 3D table", cubeText(9, identityColour, "LUT_1D_INPUT_RANGE 0 2\n"),
         [](float r, float g, float b) {
             return RGB{r / 2, g / 2, b / 2};
         }},
        {"per-channel domain", cubeText(5, warmColour, "DOMAIN_MIN -1 0 0\nDOMAIN_MAX 1 2 0.5\n"),
         [](float r, float g, float b) { return warmColour((r + 1) / 2, g / 2, std::min(1.f, b / 0.5f)); }},
        {"empty domain reads 0", cubeText(5, identityColour, "DOMAIN_MIN 0 0.5 0\nDOMAIN_MAX 1 0.5 1\n"),
         [](float r, float, float b) {
             // Green has a domain of no width, where the mapping would divide by zero; it reads
             // the start of the table for any input, which is 0 in an identity table.
             return RGB{r, 0, b};
         }},
        {"domain on a 1D table", "DOMAIN_MIN 0 0 0\nDOMAIN_MAX 2 2 2\n" + curveText(5, identityColour),
         [](float r, float g, float b) {
             return RGB{r / 2, g / 2, b / 2};
         }},
        {"3D range on a 1D table", "LUT_3D_INPUT_RANGE -1 1\n" + curveText(5, identityColour),
         [](float r, float g, float b) {
             // The domain -1 to 1 puts input 0 in the middle of the table, so the cube starts at
             // 0.5 and the lower half of the curve is not reached.
             return RGB{(r + 1) / 2, (g + 1) / 2, (b + 1) / 2};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = parse(c.text);
        ASSERT_TRUE(result) << result.error().message().toStdString();
        expectCubeFollows(result->prepared(), c.expected, 2e-6f);
    }
}

}  // namespace

// A fault inside a line names the line (LF, CR LF and CR each end one); faults of
// the whole text name none.
TEST(CubeLUTTest, AFaultInALineNamesItsLine) {
    struct Case {
        const char* name;
        QByteArray text;
        std::int64_t line;
        const char* message;
    };
    const Case cases[] = {
        {"LF", "TITLE \"a\"\nLUT_3D_SIZE 2\n0.1 0.2 x\n", 3, "Line 3: Invalid number \u201Cx\u201D"},
        {"CR LF", "# one\r\n\r\nLUT_3D_SIZE 2\r\n0 0 y\r\n", 4, "Line 4: Invalid number \u201Cy\u201D"},
        {"CR", "LUT_3D_SIZE 2\r0 z 0\r", 2, "Line 2: Invalid number \u201Cz\u201D"},
        {"size line", "LUT_3D_SIZE 2.0\n", 1, "Line 1: Invalid number \u201C2.0\u201D"},
        {"count at the end", "LUT_3D_SIZE 2\n0 0 0\n", 0, "Expected 8 RGB samples, found 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parseCubeLUT(c.text, QStringLiteral("a.cube"));
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().line, c.line);
        EXPECT_EQ(parsed.error().message(), QString::fromUtf8(c.message));
    }
}
