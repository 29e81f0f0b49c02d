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
    d.preset = ExportFitPreset::fitBox(1920);
    EXPECT_EQ(d.targetPixelSize(4000, 3000), (ExportPixelSize{1920, 1440}));
    EXPECT_EQ(d.targetPixelSize(3000, 4000), (ExportPixelSize{1440, 1920}));
    d.keepProportions = false;
    EXPECT_EQ(d.targetPixelSize(3000, 4000), (ExportPixelSize{1920, 1920}));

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
    EXPECT_EQ(ExportScaleDraft::fitToEdge(4000, 3000, 0, ExportEdge::width), (ExportPixelSize{1, 1}));
    EXPECT_EQ(ExportScaleDraft::fitToEdge(4000, 3000, 20000, ExportEdge::width).width, 16000);
    ExportScaleDraft half(4000, 3000);
    half.width = 2000;
    half.height = 1500;
    EXPECT_EQ(half.scalePercent(), 50);
    EXPECT_EQ(ExportFitPreset::fitBox(640).identifier(), QStringLiteral("box-640"));
    EXPECT_EQ(exportFitPresets().back(), ExportFitPreset::custom());
}
