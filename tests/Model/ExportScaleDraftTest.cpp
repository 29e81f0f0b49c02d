/*
 * Checks the arithmetic behind choosing an export size: a draft starts at the source size, each
 * edit yields another draft, and a draft can then be applied to images of other shapes. Edited
 * sides are held between 1 and 16000 pixels, and while proportions are kept the second side
 * follows from the first. Typed text goes through a separate parser that applies the same limits.
 */
#include "Model/ExportScaleDraft.h"

#include <gtest/gtest.h>

using namespace quill;

TEST(ExportScaleDraft, ANewDraftIsTheSourceSizeKeptInProportion) {
    const ExportScaleDraft d(4000, 3000);
    EXPECT_EQ(d.width, 4000);
    EXPECT_EQ(d.height, 3000);
    EXPECT_TRUE(d.keepProportions);
    EXPECT_EQ(d.preset, ExportFitPreset::custom());
    EXPECT_EQ(d.scalePercent(), 100);
    const ExportScaleDraft tiny(0.2, -5);  // at least 1 pixel a side
    EXPECT_EQ(tiny.sourceWidth, 1);
    EXPECT_EQ(tiny.sourceHeight, 1);
    EXPECT_EQ(ExportScaleDraft(20000, 100).width, 20000);  // no upper limit until edited
}

TEST(ExportScaleDraft, TargetSizesFollowEachImagesProportions) {
    ExportScaleDraft d(4000, 3000);
    // The box bounds the longer side: 1920 × 3000 / 4000 gives 1440, and a portrait image gets the
    // same numbers swapped. Without proportions both sides simply become the box size.
    d.preset = ExportFitPreset::fitBox(1920);
    EXPECT_EQ(d.targetPixelSize(4000, 3000), (ExportPixelSize{1920, 1440}));
    EXPECT_EQ(d.targetPixelSize(3000, 4000), (ExportPixelSize{1440, 1920}));
    d.keepProportions = false;
    EXPECT_EQ(d.targetPixelSize(3000, 4000), (ExportPixelSize{1920, 1920}));

    // With proportions kept, the larger of the two custom sides bounds the image's longer side.
    // Here 1600 governs and 900 does not limit the result, so the landscape image comes out 1200
    // high.
    ExportScaleDraft custom(4000, 3000);
    custom.width = 1600;
    custom.height = 900;
    EXPECT_EQ(custom.targetPixelSize(3000, 4000), (ExportPixelSize{1200, 1600}));
    EXPECT_EQ(custom.targetPixelSize(4000, 3000), (ExportPixelSize{1600, 1200}));
}

TEST(ExportScaleDraft, EdgesClampAndKeepTheRatio) {
    // Width 1000 of a 100 × 20000 photo would need a height of 200000: the width
    // comes down so that the height stays at 16000.
    EXPECT_EQ(ExportScaleDraft::fitToEdge(100, 20000, 1000, ExportEdge::width), (ExportPixelSize{80, 16000}));
    // A side of 0 is raised to 1, and the height that follows, 0.75, is raised to 1 as well.
    EXPECT_EQ(ExportScaleDraft::fitToEdge(4000, 3000, 0, ExportEdge::width), (ExportPixelSize{1, 1}));
    EXPECT_EQ(ExportScaleDraft::fitToEdge(4000, 3000, 20000, ExportEdge::width).width, 16000);
    ExportScaleDraft half(4000, 3000);
    half.width = 2000;
    half.height = 1500;
    EXPECT_EQ(half.scalePercent(), 50);
    EXPECT_EQ(ExportFitPreset::fitBox(640).identifier(), QStringLiteral("box-640"));
    EXPECT_EQ(exportFitPresets().back(), ExportFitPreset::custom());
}

TEST(ExportScaleDraft, EachSheetEditGivesTheNextDraft) {
    const ExportScaleDraft landscape(4000, 3000);
    const ExportScaleDraft portrait(3000, 4000);
    // Edits return a draft and leave the one they are called on unchanged, so these const starting
    // points can serve several cases.
    const ExportScaleDraft loose = landscape.settingKeepProportions(false);
    const ExportScaleDraft tall(100, 20000);
    const ExportScaleDraft huge(20000, 10000);
    // Typing a side or switching proportions makes the preset custom, and an empty preset means
    // custom too. In "the height follows", the loose draft goes to 4000 × 10, and switching
    // proportions on recomputes the height from the width, back to 3000. A box of 800 first gives
    // 800 × 600, then a typed height of 300 gives 400 × 300. Without proportions, a width of 20000
    // is clamped alone and the height stays 3000.
    const struct {
        const char* what;
        ExportScaleDraft draft;
        ExportPixelSize size;
        ExportFitPreset preset;
    } cases[] = {
        {"box on landscape", landscape.choosingPreset(ExportFitPreset::fitBox(1920)), {1920, 1440},
         ExportFitPreset::fitBox(1920)},
        {"box on portrait", portrait.choosingPreset(ExportFitPreset::fitBox(1920)), {1440, 1920},
         ExportFitPreset::fitBox(1920)},
        {"box without proportions", loose.choosingPreset(ExportFitPreset::fitBox(1920)), {1920, 1920},
         ExportFitPreset::fitBox(1920)},
        {"custom keeps the size", landscape.choosingPreset(ExportFitPreset::fitBox(640)).choosingPreset({}),
         {640, 480}, ExportFitPreset::custom()},
        {"width lowered to keep the height in range", tall.typingWidth(1000), {80, 16000}, ExportFitPreset::custom()},
        {"width 0", landscape.typingWidth(0), {1, 1}, ExportFitPreset::custom()},
        {"width -5", landscape.typingWidth(-5), {1, 1}, ExportFitPreset::custom()},
        {"width 20000 alone", loose.typingWidth(20000), {16000, 3000}, ExportFitPreset::custom()},
        {"height with proportions", landscape.typingHeight(1500), {2000, 1500}, ExportFitPreset::custom()},
        {"a typed side turns a box custom", landscape.choosingPreset(ExportFitPreset::fitBox(800)).typingHeight(300),
         {400, 300}, ExportFitPreset::custom()},
        {"proportions on: the height follows", loose.typingHeight(10).settingKeepProportions(true), {4000, 3000},
         ExportFitPreset::custom()},
        {"proportions off: custom too", landscape.choosingPreset(ExportFitPreset::fitBox(320)).settingKeepProportions(false),
         {320, 240}, ExportFitPreset::custom()},
        {"a large source is kept until edited", huge, {20000, 10000}, ExportFitPreset::custom()},
        {"a box clamps it", huge.choosingPreset(ExportFitPreset::fitBox(1024)), {1024, 512},
         ExportFitPreset::fitBox(1024)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ((ExportPixelSize{c.draft.width, c.draft.height}), c.size);
        EXPECT_EQ(c.draft.preset, c.preset);
    }
    EXPECT_EQ(landscape.typingWidth(2000).scalePercent(), 50);
}

TEST(ExportScaleDraft, ATypedSideIsReadWithoutOverflowAndClamped) {
    const QLocale c = QLocale::c();
    // Numbers too large for an int still count as numbers and land on the nearer limit, 16000 or 1
    // depending on their sign. Surrounding spaces are accepted, but text that is not wholly a
    // number, a group separator or a lone minus gives nullopt, which keeps unreadable input apart
    // from a clamped value.
    const struct {
        const char* text;
        std::optional<int> side;
    } cases[] = {
        {"1000", 1000},  {"0", 1},       {"-5", 1},         {"20000", 16000}, {"99999999999999999999", 16000},
        {"-99999999999999999999", 1},   {" 640 ", 640},    {"abc", std::nullopt}, {"", std::nullopt},
        {"12a", std::nullopt}, {"1,000", std::nullopt}, {"-", std::nullopt},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(ExportScaleDraft::parseTypedSide(QString::fromLatin1(k.text), c), k.side);
    }
    EXPECT_EQ(ExportScaleDraft::parseTypedSide(QStringLiteral("1500"), QLocale(QLocale::German)), 1500);
}
