/*
 * Checks the row that edits a single profile step, with controls that depend on the kind of step.
 * Each test builds a StepRow, whose binding carries changes from the row into a small profile,
 * then moves a picker, slider or button and reads the payload back. The payload is the truth and
 * the controls only show it: drawing or reloading must not write, even when a stored value has no
 * matching entry. Texts appear as localization keys, with the value appended where a label has
 * one.
 */
#include "Views/Profiles/ProfileStepEditorRow.h"

#include "LUTLibrary/LUTStore.h"
#include "Platform/L10n.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>

using namespace quill;

namespace {

using P = ProfileStepPayload;

// Holds a profile with one step and the row bound to it. The row is declared last, so it is
// destroyed before the profile that its binding writes to.
struct StepRow {
    EditProfile profile;
    QUuid id = QUuid::createUuid();
    std::unique_ptr<ProfileStepEditorRow> row;

    StepRow(P::Value value, ProfileStepRowSources sources = {}) {
        profile.steps = {ProfileStep{id, P{std::move(value)}}};
        row = std::make_unique<ProfileStepEditorRow>(ProfileStepBinding::intoProfile(profile, id), std::move(sources));
        row->show();
    }
    const P& payload() const { return profile.steps[0].payload; }
    template <typename T>
    const T& get() const { return *payload().get<T>(); }
    void choose(const QVariant& data) {
        QComboBox* box = row->picker();
        const int index = box->findData(data);
        ASSERT_GE(index, 0);
        box->setCurrentIndex(index);
        // setCurrentIndex does not send activated, which Qt reserves for a choice by the user, so
        // it is emitted here to reach the code that handles a user's choice.
        emit box->activated(index);
    }
};

// Writes the smallest useful cube: 2 * 2 * 2 = 8 lines, whose three bits become the colour, with
// the first channel changing fastest. For example i = 5 gives "1 0 1". The result maps each corner
// to itself.
QString writeCube(const test::TempDir& dir, const QString& name) {
    const QString path = dir.file(name + QStringLiteral(".cube"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("LUT_3D_SIZE 2\n");
    for (int i = 0; i < 8; ++i) file.write(QByteArray::number(i & 1) + ' ' + QByteArray::number((i >> 1) & 1) + ' ' + QByteArray::number((i >> 2) & 1) + '\n');
    return path;
}

class ProfileStepEditorRowTest : public ::testing::Test {
protected:
    void SetUp() override { L10n::setKeysAsTextsForTesting(true); }
    void TearDown() override { L10n::resetForTesting(); }
};

}  // namespace

TEST_F(ProfileStepEditorRowTest, LookChangesFollowTheLookRule) {
    // The step starts with intensity 0.6 and dot size 2. A move to dither forces the intensity to
    // 1.0, swaps the blend slider for the dot-size slider and leaves the dot size alone.
    StepRow r(P::Look{PhotoLook::sepia, 0.6, 2.0});
    EXPECT_FALSE(r.row->dotSizeSlider()->isVisibleTo(r.row.get()));
    r.choose(int(PhotoLook::dither));
    EXPECT_EQ(r.get<P::Look>().intensity, 1.0);
    EXPECT_TRUE(r.row->dotSizeSlider()->isVisibleTo(r.row.get()));
    EXPECT_FALSE(r.row->valueSlider()->isVisibleTo(r.row.get()));
    EXPECT_EQ(r.row->dotSizeLabel()->text(), "adjust.ditherDotSize: 2");
    r.row->dotSizeSlider()->setValue(4);
    EXPECT_EQ(r.get<P::Look>(), (P::Look{PhotoLook::dither, 1.0, 4.0}));

    r.choose(int(PhotoLook::sepia));  // leaving dither keeps 1.0: the blend row reads 100 %
    EXPECT_EQ(r.row->valueLabel()->text(), "adjust.blend: 100%");

    r.row->valueSlider()->setValue(0);  // blend 0, then a change of look gives 0.85
    EXPECT_EQ(r.get<P::Look>().intensity, 0.0);
    r.choose(int(PhotoLook::gold));
    EXPECT_EQ(r.get<P::Look>().intensity, 0.85);

    // Very low blends count as none: 0.03 becomes 0.85, while 0.5 is kept. A dot size of 0.5 is
    // replaced by 2, but 3 is kept. Dither takes 1.0 whatever came before, and NaN falls back to
    // 0.85 and 2.
    const struct {
        P::Look before;
        PhotoLook next;
        P::Look after;
    } cases[] = {{{PhotoLook::mono, 0.03, 2}, PhotoLook::sepia, {PhotoLook::sepia, 0.85, 2}},
                 {{PhotoLook::mono, 0.5, 0.5}, PhotoLook::sepia, {PhotoLook::sepia, 0.5, 2}},
                 {{PhotoLook::mono, 0.04, 3}, PhotoLook::dither, {PhotoLook::dither, 1.0, 3}},
                 {{PhotoLook::mono, std::nan(""), std::nan("")}, PhotoLook::red, {PhotoLook::red, 0.85, 2}}};
    for (const auto& c : cases) EXPECT_EQ(ProfileStepEditorRow::changedLook(c.before, c.next), c.after);
}

TEST_F(ProfileStepEditorRowTest, PercentagesRoundHalfAwayAndDrawingNeverWrites) {
    // 0.125 is 12.5 percent, which the label and the slider show as 13. Writing that back would
    // turn the stored value into 0.13, so drawing must leave the payload alone.
    StepRow r(P::Vignette{0.125});
    EXPECT_EQ(r.row->valueLabel()->text(), "adjust.vignette: 13%");
    EXPECT_EQ(r.row->valueSlider()->value(), 13);
    EXPECT_EQ(r.get<P::Vignette>().amount, 0.125);  // untouched until moved
    // The spy is attached after the row was built, so the single signal it counts comes from the
    // slider move.
    QSignalSpy edits(r.row.get(), &ProfileStepEditorRow::edited);
    r.row->valueSlider()->setValue(100);
    EXPECT_EQ(r.get<P::Vignette>().amount, 1.0);
    EXPECT_EQ(edits.count(), 1);
    EXPECT_EQ(r.profile.steps[0].id, r.id);

    // Half a percent rounds up to 1. Values outside 0 to 1 are held at the ends, infinity
    // included, and NaN is shown as 0.
    const struct {
        double value;
        int shown;
    } shown[] = {{0.125, 13}, {0.005, 1}, {-0.2, 0}, {1.7, 100}, {std::nan(""), 0}, {HUGE_VAL, 100}};
    for (const auto& c : shown) EXPECT_EQ(ProfileStepEditorRow::percentShown(c.value), c.shown) << c.value;
    EXPECT_EQ(ProfileStepEditorRow::percentWritten(0), 0);
    EXPECT_EQ(ProfileStepEditorRow::percentWritten(37), 0.37);
    EXPECT_EQ(ProfileStepEditorRow::percentWritten(100), 1);
}

TEST_F(ProfileStepEditorRowTest, GrainOffHidesTheStrengthAndKeepsIt) {
    StepRow r(P::FilmGrain{FilmGrainPreset::fine, 0.4});
    EXPECT_TRUE(r.row->valueSlider()->isVisibleTo(r.row.get()));
    r.choose(int(FilmGrainPreset::off));
    EXPECT_FALSE(r.row->valueSlider()->isVisibleTo(r.row.get()));
    // Only the preset changes. The strength of 0.4 stays in the payload although its slider is
    // hidden, so choosing coarse brings back 40%.
    EXPECT_EQ(r.get<P::FilmGrain>(), (P::FilmGrain{FilmGrainPreset::off, 0.4}));
    r.choose(int(FilmGrainPreset::coarse));
    EXPECT_EQ(r.row->valueLabel()->text(), "adjust.filmGrainStrength: 40%");
}

TEST_F(ProfileStepEditorRowTest, UninstalledFaceModelShowsNoSelectionAndIsNotRewritten) {
    ProfileStepRowSources sources;
    // The installed list leaves out gfpgan14, the model that the step names, so the picker has no
    // entry for it.
    sources.installedFaceModels = [] { return std::vector{FaceRestoreModelID::gfpgan12, FaceRestoreModelID::gfpgan13}; };
    StepRow r(P::FaceRestore{FaceRestoreModelID::gfpgan14, 2}, sources);
    EXPECT_EQ(r.row->picker()->count(), 2);
    EXPECT_EQ(r.row->picker()->currentIndex(), -1);
    // Button ids in the group are the upscale factors themselves, which is why button(4) below
    // writes 4.
    EXPECT_EQ(r.row->upscaleGroup()->checkedId(), 2);
    // A reload with an empty selection must not write that selection back and lose the stored
    // model.
    r.row->reload();
    EXPECT_EQ(r.get<P::FaceRestore>(), (P::FaceRestore{FaceRestoreModelID::gfpgan14, 2}));
    r.row->upscaleGroup()->button(4)->click();
    // The click changes the factor alone; the uninstalled model stays until the user picks
    // another.
    EXPECT_EQ(r.get<P::FaceRestore>(), (P::FaceRestore{FaceRestoreModelID::gfpgan14, 4}));
    r.choose(int(FaceRestoreModelID::gfpgan13));
    EXPECT_EQ(r.get<P::FaceRestore>(), (P::FaceRestore{FaceRestoreModelID::gfpgan13, 4}));
}

TEST_F(ProfileStepEditorRowTest, LUTPickerFollowsTheLibrary) {
    test::TempDir library, source;
    LUTCubeCache cache;
    // The store uses the cache and the row uses the store, so they are declared in that order and
    // torn down in reverse.
    LUTStore store(library.path(), cache);
    ProfileStepRowSources sources;
    sources.lutStore = &store;
    // A random id matches nothing, and the library is empty, so the hint takes the place of the
    // picker.
    StepRow r(P::LUT{QUuid::createUuid(), QString()}, sources);
    EXPECT_TRUE(r.row->hintLabel()->isVisibleTo(r.row.get()));
    EXPECT_FALSE(r.row->picker()->isVisibleTo(r.row.get()));
    EXPECT_EQ(r.row->hintLabel()->text(), "lut.emptyHint");

    // The row already exists here; it must pick up the import from the store without being
    // reloaded by the test.
    store.importFiles({writeCube(source, QStringLiteral("Warm")), writeCube(source, QStringLiteral("Cool"))});
    ASSERT_EQ(store.items().size(), 2u);
    EXPECT_FALSE(r.row->hintLabel()->isVisibleTo(r.row.get()));
    EXPECT_EQ(r.row->picker()->count(), 2);
    EXPECT_EQ(r.row->picker()->currentIndex(), -1);  // the step names no LUT of the library

    const QUuid cool = store.items()[1].id;
    r.choose(cool);
    EXPECT_EQ(r.get<P::LUT>(), (P::LUT{cool, store.items()[1].displayName}));

    // Removed meanwhile: the picker still offers it until the next change arrives.
    const QUuid warm = store.items()[0].id;
    const int index = r.row->picker()->findData(warm);
    {
        // With its signals blocked the store cannot tell the row about the removal, so the picker
        // keeps a stale entry for the test to choose.
        const QSignalBlocker quiet(&store);
        store.deleteLUT(warm);
    }
    r.row->picker()->setCurrentIndex(index);
    emit r.row->picker()->activated(index);
    // The chosen id is written even though the store no longer knows it; with no item to take a
    // name from, the name is empty.
    EXPECT_EQ(r.get<P::LUT>(), (P::LUT{warm, QString()}));
}

TEST_F(ProfileStepEditorRowTest, KindsWithoutParametersShowTheirSummary) {
    StepRow auto_(P::AutoEnhance{});
    EXPECT_EQ(auto_.row->hintLabel()->text(), "profile.autoEnhanceHint");
    // Controls that a kind does not use are null rather than hidden, so callers must check the
    // pointer before using it.
    EXPECT_EQ(auto_.row->picker(), nullptr);
    StepRow flip(P::FlipVertical{});
    EXPECT_EQ(flip.row->hintLabel()->text(), flip.profile.steps[0].summary());
    EXPECT_EQ(flip.row->valueSlider(), nullptr);
}
