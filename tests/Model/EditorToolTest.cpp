/*
 * Pins down which editor tools are offered for a given set of installed models, and how the
 * restoration choices turn into stored text and back. A fake availability object answers the model
 * queries and logs the depth names it was asked for, while tables of cases drive the functions
 * under test. Stored strings are compared literally, so changing the raw value of a choice listed
 * here fails a test. The text lookup has a process-wide test mode, which has to be reset before
 * the test that sets it ends.
 */
#include "Model/DeblurRegionMode.h"
#include "Model/DenoiseBakeMethod.h"
#include "Model/EditorTool.h"
#include "Model/RestoreFaceMode.h"

#include "Platform/L10n.h"

#include <gtest/gtest.h>
#include <QSet>

#include <optional>
#include <vector>

using namespace quill;

namespace {

// Answers the model queries from plain fields. The log of asked names is mutable because the query
// that fills it is const.
struct FakeModels : EditorModelAvailability {
    bool inpaint = false;
    QStringList depthNames;
    mutable QStringList asked;
    bool isInpaintModelAvailable() const override { return inpaint; }
    bool isDepthModelAvailable(const QString& name) const override {
        asked << name;
        return depthNames.contains(name);
    }
};

using T = EditorTool;

}  // namespace

TEST(EditorTool, AvailableToolsFollowTheInstalledModels) {
    // The vectors are compared element by element, so order counts: inpaint and then lens blur
    // stand between restore and geometry. Either of the two full depth model names brings in lens
    // blur, but the bare "DepthAnything" does not, so part of a name is no match.
    const struct {
        bool inpaint;
        QStringList depth;
        std::vector<EditorTool> expected;
    } cases[] = {
        {false, {}, {T::light, T::color, T::looks, T::restore, T::geometry}},
        {true, {}, {T::light, T::color, T::looks, T::restore, T::inpaint, T::geometry}},
        {false, {"DepthAnythingV2Small"}, {T::light, T::color, T::looks, T::restore, T::lensBlur, T::geometry}},
        {true,
         {"DepthAnythingV2SmallF16"},
         {T::light, T::color, T::looks, T::restore, T::inpaint, T::lensBlur, T::geometry}},
        {false, {"DepthAnything"}, {T::light, T::color, T::looks, T::restore, T::geometry}},
    };
    for (const auto& c : cases) {
        FakeModels models;
        models.inpaint = c.inpaint;
        models.depthNames = c.depth;
        EXPECT_EQ(availableTools(models), c.expected) << c.depth.join(',').toStdString() << " inpaint " << c.inpaint;
    }
    // With both builds present a single name is logged, which shows that the search stops at the
    // first hit and fixes which build is tried first.
    FakeModels both;
    both.depthNames = {"DepthAnythingV2SmallF16", "DepthAnythingV2Small"};
    availableTools(both);
    EXPECT_EQ(both.asked, QStringList{"DepthAnythingV2SmallF16"});  // the second build is asked only without the first
}

TEST(EditorTool, TitlesRawValuesAndPainting) {
    EXPECT_EQ(rawValue(EditorTool::lensBlur), "lensBlur");
    EXPECT_EQ(title(EditorTool::lensBlur), "Lens Blur");
    EXPECT_EQ(title(InpaintBrushMode::eraser), "Eraser");
    // In this mode a title comes back as its lookup key, so lensBlur must give "tool.lensBlur".
    // The mode outlives the test unless it is reset, and the checks in between are EXPECT rather
    // than ASSERT so that a failure still reaches the reset.
    L10n::setKeysAsTextsForTesting(true);
    for (const EditorTool tool : allCases<EditorTool>()) EXPECT_EQ(title(tool), "tool." + rawValue(tool));
    EXPECT_EQ(title(InpaintBrushMode::pan), "inpaint.pan");
    L10n::resetForTesting();
    EXPECT_TRUE(paints(InpaintBrushMode::brush));
    EXPECT_TRUE(paints(InpaintBrushMode::eraser));
    EXPECT_FALSE(paints(InpaintBrushMode::pan));
}

TEST(RestoreFaceMode, FromSidecarText) {
    using M = FaceRestoreModelID;
    // A recognised text wins over the legacy flag: "off" with the flag set is still off. An absent
    // or unrecognised text falls back to the flag, where true selects the model passed as third
    // argument, gfpgan13 here, and false gives off.
    const struct {
        std::optional<QString> raw;
        bool legacyFlag;
        RestoreFaceMode expected;
    } cases[] = {
        {"protect", true, RestoreFaceMode::protect()},
        {"off", true, RestoreFaceMode::off()},
        {"gfpgan12", false, RestoreFaceMode::gfpgan(M::gfpgan12)},
        {"something new", false, RestoreFaceMode::off()},
        {"something new", true, RestoreFaceMode::gfpgan(M::gfpgan13)},
        {"Protect", false, RestoreFaceMode::off()},  // exact comparison
        {std::nullopt, true, RestoreFaceMode::gfpgan(M::gfpgan13)},
        {std::nullopt, false, RestoreFaceMode::off()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RestoreFaceMode::fromSidecar(c.raw, c.legacyFlag, M::gfpgan13), c.expected)
            << c.raw.value_or("<absent>").toStdString() << " " << c.legacyFlag;
    }
}

// In the round trip the flag is false, so a text that is not recognised would come back as off and
// fail for the other four modes.
TEST(RestoreFaceMode, EqualityTextAndHash) {
    using M = FaceRestoreModelID;
    EXPECT_EQ(RestoreFaceMode(), RestoreFaceMode::protect());
    EXPECT_NE(RestoreFaceMode::gfpgan(M::gfpgan12), RestoreFaceMode::gfpgan(M::gfpgan14));
    EXPECT_NE(RestoreFaceMode::protect(), RestoreFaceMode::off());
    EXPECT_EQ(rawValue(RestoreFaceMode::gfpgan(M::gfpgan14)), "gfpgan14");
    EXPECT_EQ(rawValue(RestoreFaceMode::protect()), "protect");
    EXPECT_EQ(rawValue(RestoreFaceMode::off()), "off");
    // The hash has to agree with equality: the two gfpgan12 entries collapse into one, leaving two
    // elements out of three.
    const QSet<RestoreFaceMode> set{RestoreFaceMode::gfpgan(M::gfpgan12), RestoreFaceMode::gfpgan(M::gfpgan12),
                                    RestoreFaceMode::off()};
    EXPECT_EQ(set.size(), 2);
    // Every stored text reads back as the mode that wrote it.
    for (const RestoreFaceMode mode :
         {RestoreFaceMode::gfpgan(M::gfpgan12), RestoreFaceMode::gfpgan(M::gfpgan13),
          RestoreFaceMode::gfpgan(M::gfpgan14), RestoreFaceMode::protect(), RestoreFaceMode::off()})
        EXPECT_EQ(RestoreFaceMode::fromSidecar(rawValue(mode), false, M::gfpgan14), mode);
}

TEST(RestoreDeblurMode, FromSidecarText) {
    using D = RestoreDeblurMode;
    // The text is looked at first, then the flag, and the model name only when the flag is true.
    // So "REDS" is not recognised, the flag lets the model "reds" decide, and an unknown or absent
    // model ends at gopro.
    const struct {
        std::optional<QString> raw;
        bool legacyFlag;
        std::optional<QString> model;
        RestoreDeblurMode expected;
    } cases[] = {
        {std::nullopt, true, std::nullopt, D::gopro},
        {std::nullopt, true, "reds", D::reds},
        {std::nullopt, true, "unknown", D::gopro},
        {std::nullopt, false, "reds", D::off},
        {"off", true, "reds", D::off},
        {"reds", false, std::nullopt, D::reds},
        {"gopro", false, "reds", D::gopro},
        {"REDS", false, std::nullopt, D::off},  // exact comparison
        {"REDS", true, "reds", D::reds},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(restoreDeblurModeFromSidecar(c.raw, c.legacyFlag, c.model), c.expected)
            << c.raw.value_or("<absent>").toStdString() << " " << c.legacyFlag;
    }
}

// These strings must match exactly, case included; a text that names no value reads as nullopt and
// not as some default.
TEST(RestorationChoices, StoredRawValues) {
    EXPECT_EQ(rawValue(FaceRestoreModelID::gfpgan12), "gfpgan12");
    EXPECT_EQ(rawValue(FaceRestoreModelID::gfpgan14), "gfpgan14");
    EXPECT_EQ(enumFromRawValue<FaceRestoreModelID>(u"gfpgan13"), FaceRestoreModelID::gfpgan13);
    EXPECT_EQ(enumFromRawValue<FaceRestoreModelID>(u"GFPGAN13"), std::nullopt);
    EXPECT_EQ(rawValue(DenoiseBakeMethod::wavelet), "wavelet");
    EXPECT_EQ(rawValue(DenoiseBakeMethod::neural), "neural");
    EXPECT_EQ(rawValue(DeblurRegionMode::background), "background");
    EXPECT_EQ(enumFromRawValue<DeblurRegionMode>(u"subject"), DeblurRegionMode::subject);
    EXPECT_EQ(enumFromRawValue<DeblurRegionMode>(u"everything"), std::nullopt);
    EXPECT_EQ(rawValue(RestoreDeblurMode::gopro), "gopro");
}
