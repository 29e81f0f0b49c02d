/*
 * Checks the editor for a scale step, which switches between width and height, long edge and short
 * edge. Tests work through a ScaleRow, so an edit travels from the field or chip through the row's
 * binding into the profile, and spec() reads it back. The editor remembers the last dimensions, so
 * leaving that mode and returning loses nothing. Static helpers for conversion and number parsing
 * are also tested on their own with tables.
 */
#include "Views/Profiles/ProfileStepEditorRow.h"
#include "Views/Profiles/ScaleStepEditor.h"

#include "Views/Shell/SegmentChipButton.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

using namespace quill;

namespace {

using Dims = ProfileScaleSpec::Dimensions;
using Long = ProfileScaleSpec::LongEdge;
using Short = ProfileScaleSpec::ShortEdge;
using M = FormOutputSizeMode;

// A profile holding one scale step, edited through a row as the profile editor does.
struct ScaleRow {
    EditProfile profile;
    QUuid id = QUuid::createUuid();
    std::unique_ptr<ProfileStepEditorRow> row;

    explicit ScaleRow(ProfileScaleSpec spec) {
        profile.steps = {ProfileStep{id, ProfileStepPayload{ProfileStepPayload::Scale{spec}}}};
        row = std::make_unique<ProfileStepEditorRow>(ProfileStepBinding::intoProfile(profile, id));
    }
    ScaleStepEditor* editor() const { return row->scaleEditor(); }
    // Returns a copy of the spec as stored in the profile, so comparisons test what was written
    // and not what the fields display.
    ProfileScaleSpec spec() const { return profile.steps[0].payload.get<ProfileStepPayload::Scale>()->spec; }
    void click(M mode) { QTest::mouseClick(editor()->chip(mode), Qt::LeftButton); }
    void type(QLineEdit* field, const QString& text) {
        field->setText(text);
        // setText clears the modified flag, so it is set again to look like typing. Without the
        // flag the editor takes editingFinished as a mere pass through the field and stores
        // nothing.
        field->setModified(true);
        emit field->editingFinished();
    }
};

}  // namespace

TEST(ScaleStepEditor, ModesConvertAndARoundTripRestoresTheDimensions) {
    ScaleRow r(ProfileScaleSpec{Dims{1600, 1200, ScaleFitMode::fit}});
    r.click(M::longEdge);
    // The long edge is the larger side, 1600 of 1600 x 1200.
    EXPECT_EQ(r.spec(), ProfileScaleSpec{Long{1600}});
    EXPECT_TRUE(r.editor()->chip(M::longEdge)->isSelected());
    EXPECT_FALSE(r.editor()->chip(M::dimensions)->isSelected());
    r.click(M::shortEdge);
    // Going from one edge mode to the other carries the number over, so the short edge becomes
    // 1600 and not 1200.
    EXPECT_EQ(r.spec(), ProfileScaleSpec{Short{1600}});
    r.click(M::dimensions);
    // The 1200 cannot be worked out from a single edge; it comes from the remembered dimensions,
    // as does the fit mode.
    EXPECT_EQ(r.spec(), (ProfileScaleSpec{Dims{1600, 1200, ScaleFitMode::fit}}));
    EXPECT_EQ(r.editor()->fitPicker()->currentData().toInt(), int(ScaleFitMode::fit));

    // The chip of the current mode changes nothing, but refreshes the remembered dimensions.
    r.type(r.editor()->widthField(), QStringLiteral("900"));
    r.click(M::dimensions);
    EXPECT_EQ(r.spec(), (ProfileScaleSpec{Dims{900, 1200, ScaleFitMode::fit}}));
    EXPECT_EQ(r.editor()->cachedDimensions(), (Dims{900, 1200, ScaleFitMode::fit}));

    ScaleRow fresh(ProfileScaleSpec{Long{2048}});
    fresh.click(M::dimensions);
    // With nothing remembered, the edge is used for both sides and the fit mode falls back to
    // fill.
    EXPECT_EQ(fresh.spec(), (ProfileScaleSpec{Dims{2048, 2048, ScaleFitMode::fill}}));
}

TEST(ScaleStepEditor, ConversionTable) {
    // The zero sides show the limits. From 0 x 900 the long edge is 900, and the short edge of 0
    // is raised to 1. A short edge of 0 turns into 1 x 1 dimensions, yet passes unchanged into a
    // long edge of 0.
    const struct {
        ProfileScaleSpec from;
        M chosen;
        ProfileScaleSpec to;
    } cases[] = {
        {{Dims{800, 1200, ScaleFitMode::fill}}, M::shortEdge, {Short{800}}},
        {{Dims{0, 900, ScaleFitMode::fit}}, M::longEdge, {Long{900}}},
        {{Dims{0, 900, ScaleFitMode::fit}}, M::shortEdge, {Short{1}}},
        {{Short{0}}, M::dimensions, {Dims{1, 1, ScaleFitMode::fill}}},
        {{Short{0}}, M::longEdge, {Long{0}}},
        {{Long{700}}, M::longEdge, {Long{700}}},
    };
    // The nullopt means that no dimensions are remembered, so each result depends only on the spec
    // and the chosen mode.
    for (const auto& c : cases) EXPECT_EQ(ScaleStepEditor::converted(c.from, c.chosen, std::nullopt), c.to);
}

TEST(ScaleStepEditor, PixelFieldsClampAndIgnoreWhatIsNotANumber) {
    // Numbers are held between 1 and 16000. Digits too many for a qint64 are still numbers and go
    // to the end given by their sign, while letters or an empty field give no value.
    const struct {
        const char* text;
        std::optional<qint64> stored;
    } cases[] = {{"0", 1}, {"-5", 1}, {"abc", std::nullopt}, {"20000", 16000},
                 {"99999999999999999999", 16000}, {"-99999999999999999999", 1}, {" 1200 ", 1200}, {"", std::nullopt}};
    for (const auto& c : cases) {
        EXPECT_EQ(ScaleStepEditor::parsePixels(QString::fromUtf8(c.text), QLocale::c()), c.stored) << c.text;
        ScaleRow r(ProfileScaleSpec{Long{2048}});
        r.type(r.editor()->edgeField(), QString::fromUtf8(c.text));
        EXPECT_EQ(r.spec(), ProfileScaleSpec{Long{c.stored.value_or(2048)}}) << c.text;
        // The field is redrawn from the stored value, so "20000" turns into 16000 and rejected
        // text gives way to 2048.
        EXPECT_EQ(r.editor()->edgeField()->text(), QString::number(c.stored.value_or(2048)));
    }

    // A larger stored value is shown and kept while the field is only passed through.
    ScaleRow big(ProfileScaleSpec{Dims{50000, 900, ScaleFitMode::fill}});
    EXPECT_EQ(big.editor()->widthField()->text(), "50000");
    // Emitted without the modified flag, so 50000 is not parsed again and cut to 16000; editing
    // the height must not cut it either.
    emit big.editor()->widthField()->editingFinished();
    big.type(big.editor()->heightField(), QStringLiteral("1000"));
    EXPECT_EQ(big.spec(), (ProfileScaleSpec{Dims{50000, 1000, ScaleFitMode::fill}}));
}

TEST(ScaleStepEditor, NumbersFollowTheLocaleWithoutGrouping) {
    // A default-constructed QLocale takes the current default, which is put back at the end
    // because the setting holds for the whole process.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Built after the default was changed, so its fields are filled under the German locale. 12000
    // would show as 12.000 there if grouping were left on.
    ScaleRow r(ProfileScaleSpec{Dims{1600, 12000, ScaleFitMode::fill}});
    EXPECT_EQ(r.editor()->widthField()->text(), "1600");
    EXPECT_EQ(r.editor()->heightField()->text(), "12000");
    // The dot groups digits in German, so this reads as sixteen hundred and not as 1.6. Grouping
    // is accepted on input though it is not shown.
    EXPECT_EQ(ScaleStepEditor::parsePixels(QStringLiteral("1.600")), 1600);
    QLocale::setDefault(previous);
}
