// Remembered deblur choices and the subject / background blend.
#include "Restoration/DeblurChoices.h"

#include "ModelBakeFixtures.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

using namespace quill;
using namespace quill::test;

// The saved name counts only if it names a model whose file is installed; otherwise the first
// available model is used, and gopro when there is none.
TEST(DeblurChoices, SavedModelFallsBackToTheFirstAvailable) {
    ModelResources resources;
    struct Case {
        const char* saved;  // null: nothing saved
        std::vector<const char*> installed;
        DeblurModelID expected;
    };
    const Case cases[] = {
        {"reds", {"Deblur_GoPro", "Deblur_REDS"}, DeblurModelID::reds},
        {"reds", {"Deblur_GoPro"}, DeblurModelID::gopro},    // its file was removed
        {"nonsense", {"Deblur_REDS"}, DeblurModelID::reds},  // names no model
        {nullptr, {"Deblur_REDS"}, DeblurModelID::reds},
        {"gopro", {}, DeblurModelID::gopro},                 // nothing installed at all
    };
    for (const Case& c : cases) {
        // Files left by the row before would change the answer: the second row expects gopro
        // precisely because the REDS file of the first row is gone.
        for (const char* n : {"Deblur_GoPro", "Deblur_REDS"}) resources.remove(QLatin1String(n));
        for (const char* n : c.installed) resources.install(QLatin1String(n), "DeblurFixed512.onnx");
        // A null row has to remove the key, not just skip the write, or the value saved by the row
        // before would still be read.
        if (c.saved)
            (void)resources.defaults().set(kDeblurModelSettingKey, QString::fromLatin1(c.saved));
        else
            (void)resources.defaults().remove(kDeblurModelSettingKey);
        EXPECT_EQ(loadSavedDeblurModel(), c.expected) << (c.saved ? c.saved : "none") << " " << c.installed.size();
    }
}

TEST(DeblurChoices, SavedRegionMatchesRawValuesExactly) {
    ModelResources resources;
    struct Case {
        const char* saved;
        DeblurRegionMode expected;
    };
    // The match is case-sensitive: "subject" is recognised, while "Subject" counts as unknown and
    // gives full, as a missing setting does.
    for (const Case c : {Case{nullptr, DeblurRegionMode::full}, Case{"Subject", DeblurRegionMode::full},
                         Case{"subject", DeblurRegionMode::subject}, Case{"", DeblurRegionMode::full}}) {
        if (c.saved)
            (void)resources.defaults().set(kDeblurRegionSettingKey, QString::fromLatin1(c.saved));
        else
            (void)resources.defaults().remove(kDeblurRegionSettingKey);
        EXPECT_EQ(loadSavedDeblurRegion(), c.expected) << (c.saved ? c.saved : "none");
    }
    saveDeblurRegion(DeblurRegionMode::background);
    // Reading the stored string directly pins the saved form itself, which a save and load that
    // changed together would not reveal.
    EXPECT_EQ(resources.defaults().string(kDeblurRegionSettingKey), QStringLiteral("background"));
    EXPECT_EQ(loadSavedDeblurRegion(), DeblurRegionMode::background);
}

// Original grey 50, deblurred grey 200, a mask white on its left half.
TEST(DeblurRegionBlend, PutsDeblurredPixelsWhereTheRegionSays) {
    constexpr int w = 40, h = 20;
    // The bytes start at 0, so only columns 0 to 19 are set to white below and the right half
    // stays black.
    std::vector<std::uint8_t> maskBytes(w * h);
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w / 2; ++x) maskBytes[row * w + x] = 255;
    const Image mask = Image::fromMaskBytes(maskBytes.data(), w, h);
    const Image original = Image::fromBitmap(flatBitmap(w, h, 50)).translated(30, 40);  // moved to the origin by the blend
    const Image deblurred = Image::fromBitmap(flatBitmap(w, h, 200));
    struct Case {
        DeblurRegionMode mode;
        bool withMask;
        int left, right;
    };
    // Subject takes the deblurred 200 where the mask is white, and background where it is black.
    // Full ignores the mask, and without a mask even subject gives 200 on both sides.
    const Case cases[] = {
        {DeblurRegionMode::full, true, 200, 200},      {DeblurRegionMode::subject, true, 200, 50},
        {DeblurRegionMode::background, true, 50, 200}, {DeblurRegionMode::subject, false, 200, 200},
    };
    for (const Case& c : cases) {
        const Image out = blendDeblurRegion(original, deblurred, c.withMask ? std::optional(mask) : std::nullopt, c.mode);
        EXPECT_EQ(out.extent(), (Rect{0, 0, w, h}));
        const Bitmap pixels = render(out);
        // Columns 0, 19, 20 and 39 are read in the first and last rows. The neighbours 19 and 20
        // show that the mask edge falls exactly in the middle, neither shifted nor softened.
        for (int row : {0, h - 1}) {
            EXPECT_EQ(pixels.row(row)[0], c.left) << rawValue(c.mode).toStdString();
            EXPECT_EQ(pixels.row(row)[4 * (w / 2 - 1)], c.left) << rawValue(c.mode).toStdString();
            EXPECT_EQ(pixels.row(row)[4 * (w / 2)], c.right) << rawValue(c.mode).toStdString();
            EXPECT_EQ(pixels.row(row)[4 * (w - 1)], c.right) << rawValue(c.mode).toStdString();
        }
    }
    const Image tiny = Image::fromBitmap(flatBitmap(1, 1, 200));
    // A one-pixel deblurred picture is returned as the same image, without blending, although a
    // mask and the subject mode are given.
    EXPECT_TRUE(blendDeblurRegion(original, tiny, mask, DeblurRegionMode::subject).isSameAs(tiny));
}
