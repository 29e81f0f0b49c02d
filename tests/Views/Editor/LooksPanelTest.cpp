/*
 * Checks the looks panel, with its percent sliders, frame menu and LUT section, against a real
 * view model and a LUT store in a temporary folder. Input goes in as clicks, emitted slider edits
 * or menu triggers, and the results are read from the model's adjustments and undo stack. Changes
 * made straight in the model or the store must show up in the widgets in turn. Some states are
 * shown differently from how they are stored, such as an instant frame on a wide crop or a deleted
 * LUT, and there the tests make sure that the stored value survives.
 */
#include "Views/Editor/EditorPanelCommands.h"
#include "Views/Editor/EditorToolPanels.h"
#include "Views/Editor/LUTSection.h"
#include "Views/Editor/LabeledSlider.h"
#include "Views/Editor/LooksPanel.h"
#include "Views/Editor/PanelButton.h"
#include "Views/Editor/PercentSlider.h"

#include "Editor/EditorViewModel.h"
#include "LUTLibrary/LUTStore.h"
#include "Platform/L10n.h"
#include "Render/PhotoFrame.h"
#include "Views/Shell/SegmentChipButton.h"

#include "SliderTestSupport.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>

#include <cmath>

using namespace quill;

namespace {

// The members are built in this order because each depends on earlier ones: the store needs the
// folder and the cache, the panel needs the model, the commands and the store. They are destroyed
// in reverse, so the panel goes first.
struct LooksFixture {
    test::TempDir dir;
    LUTCubeCache cache;
    LUTStore store{dir.file(QStringLiteral("luts")), cache};
    std::shared_ptr<EditorViewModel> model = EditorViewModel::create();
    EditorModelPanelCommands commands{model};
    LooksPanel panel{model, commands, store};

    // The panel is shown at a real size because the tests ask for isVisible() and for chip
    // positions.
    LooksFixture() {
        panel.resize(280, 1400);
        panel.show();
    }
    // Writes a changed copy of the adjustments back without adding an undo entry, so it serves to
    // set the scene.
    void setAdjustments(const std::function<void(EditAdjustments&)>& change) {
        EditAdjustments a = model->adjustments();
        change(a);
        model->setAdjustments(a);
    }
    std::size_t undoCount() const { return model->undoStack().size(); }
    // Writes a minimal .cube file, imports it and returns its identifier. The file name without
    // its extension becomes the LUT's name, and the new item is expected at the end of the store's
    // list.
    QUuid importLUT(const QString& name) {
        const QString path = dir.file(name + QStringLiteral(".cube"));
        QByteArray cube = "LUT_3D_SIZE 2\n";
        // A cube of size 2 has 2 x 2 x 2 = 8 rows, with red changing fastest. The bits of i are
        // the three channels, so i = 3 gives "1 1 0": each colour maps to itself.
        for (int i = 0; i < 8; ++i)
            cube += QByteArray::number(i & 1) + ' ' + QByteArray::number((i >> 1) & 1) + ' ' +
                    QByteArray::number((i >> 2) & 1) + '\n';
        EXPECT_TRUE(test::writeFile(path, cube));
        EXPECT_EQ(store.importFiles({path}).imported, 1);
        return store.items().back().id;
    }
    std::vector<PhotoFrameStyle> frameRows() const {
        std::vector<PhotoFrameStyle> rows;
        for (int i = 0; i < panel.frameMenu()->count(); ++i)
            rows.push_back(PhotoFrameStyle(panel.frameMenu()->itemData(i).toInt()));
        return rows;
    }
    // Imitates a choice by the user. QComboBox emits activated only for user input, not for
    // setCurrentIndex, so the signal is emitted by hand.
    void chooseFrame(PhotoFrameStyle style) {
        const int index = panel.frameMenu()->findData(int(style));
        ASSERT_GE(index, 0);
        panel.frameMenu()->setCurrentIndex(index);
        emit panel.frameMenu()->activated(index);
    }
};

// The frame tests depend only on the proportions, so a flat grey of the right size is enough.
Image plainImage(double width, double height) {
    return Image::constantSRGBColor(0.5, 0.5, 0.5).cropped(Rect{0, 0, width, height});
}

}  // namespace

TEST(PercentSlider, ShowsAndStoresWholePercentsHalvesAwayFromZero) {
    const struct {
        // Halves round up here: 0.125 is 12.5 percent and shows as 13.
        double stored, shown;
    } shownCases[] = {{0.333, 33}, {0.125, 13}, {0, 0}, {1, 100}, {0.2, 20}};
    for (const auto& c : shownCases) EXPECT_EQ(PercentSlider::shown(c.stored), c.shown) << c.stored;
    const struct {
        // Rounds to a whole percent first, so 56.5 becomes 57 and then 0.57. Results outside 0 to
        // 1 are limited, and NaN is stored as 0 rather than passed on.
        double shown, stored;
    } storedCases[] = {{57, 0.57}, {56.5, 0.57}, {12.4, 0.12}, {-0.5, 0}, {-3, 0}, {140, 1}, {NAN, 0}};
    for (const auto& c : storedCases) EXPECT_DOUBLE_EQ(PercentSlider::stored(c.shown), c.stored) << c.shown;
}

TEST(LooksPanel, ThirteenChipsInOrderWithOneCheckmarkAndTheLookDefaults) {
    LooksFixture f;
    // Starts above the panel, so that a first chip at top 0 also passes.
    int y = -1;
    for (const PhotoLook look : LooksPanel::looks) {
        LookChip* chip = f.panel.lookChip(look);
        EXPECT_EQ(chip->text(), macTitle(look));
        EXPECT_GT(chip->geometry().top(), y);  // one under the other, in declaration order
        EXPECT_EQ(chip->width(), f.panel.lookChip(PhotoLook::none)->width());
        y = chip->geometry().top();
    }
    // What a click does to the other two fields. Sepia raises a barely visible intensity of 0.02
    // to 1 but keeps 0.4. Dither sets the intensity to 1 in any case and raises a dot size of 0.5
    // to 2, while 3 stays. None touches neither. The last two columns say which slider is then in
    // sight.
    const struct {
        PhotoLook look;
        double intensityBefore, dotBefore, intensityAfter, dotAfter;
        bool blend, dot;
    } cases[] = {
        {PhotoLook::sepia, 0.02, 2, 1, 2, true, false},    {PhotoLook::sepia, 0.4, 2, 0.4, 2, true, false},
        {PhotoLook::dither, 0.4, 0.5, 1, 2, false, true},   {PhotoLook::dither, 0.4, 3, 1, 3, false, true},
        {PhotoLook::none, 0.02, 0.5, 0.02, 0.5, false, false},
    };
    for (const auto& c : cases) {
        // Each case starts from mono, a look that no case chooses, so that the click is a real
        // change.
        f.setAdjustments([&](EditAdjustments& a) {
            a.look = PhotoLook::mono;
            a.lookIntensity = c.intensityBefore;
            a.ditherDotSize = c.dotBefore;
        });
        const auto undo = f.undoCount();
        QTest::mouseClick(f.panel.lookChip(c.look), Qt::LeftButton);
        const EditAdjustments& a = f.model->adjustments();
        EXPECT_EQ(a.look, c.look);
        EXPECT_DOUBLE_EQ(a.lookIntensity, c.intensityAfter) << rawValue(c.look).toStdString();
        EXPECT_DOUBLE_EQ(a.ditherDotSize, c.dotAfter) << rawValue(c.look).toStdString();
        // The look and its adjusted defaults form one entry, so one undo takes back both.
        EXPECT_EQ(f.undoCount(), undo + 1);
        EXPECT_EQ(f.panel.blendSlider()->isVisible(), c.blend);
        EXPECT_EQ(f.panel.dotSizeSlider()->isVisible(), c.dot);
        // Counting over all chips shows that the previous look lost its checkmark, not only that
        // the new one got it.
        int checked = 0;
        for (const PhotoLook look : LooksPanel::looks) {
            LookChip* chip = f.panel.lookChip(look);
            checked += chip->showsCheckmark();
            EXPECT_EQ(chip->titleFont().weight(), look == c.look ? QFont::DemiBold : QFont::Normal);
        }
        EXPECT_EQ(checked, 1);
        EXPECT_TRUE(f.panel.lookChip(c.look)->showsCheckmark());
    }
}

TEST(LooksPanel, PercentSlidersShowAndWriteTheirFields) {
    LooksFixture f;
    f.setAdjustments([](EditAdjustments& a) {
        a.look = PhotoLook::gold;
        a.lookIntensity = 0.333;
    });
    EXPECT_EQ(f.panel.blendSlider()->valueLabel()->text(), "33%");
    emit f.panel.blendSlider()->valueEdited(57);
    EXPECT_DOUBLE_EQ(f.model->adjustments().lookIntensity, 0.57);
    EXPECT_EQ(f.panel.blendSlider()->valueLabel()->text(), "57%");

    // Grain: off hides the strength; a preset shows it with the stored strength.
    EXPECT_TRUE(f.panel.grainChip(FilmGrainPreset::off)->isSelected());
    EXPECT_FALSE(f.panel.grainStrengthSlider()->isVisible());
    QTest::mouseClick(f.panel.grainChip(FilmGrainPreset::coarse), Qt::LeftButton);
    EXPECT_EQ(f.model->adjustments().filmGrain, FilmGrainPreset::coarse);
    // The strength was not set by this test, and choosing the preset leaves it at its stored 0.2.
    EXPECT_DOUBLE_EQ(f.model->adjustments().filmGrainStrength, 0.2);
    EXPECT_TRUE(f.panel.grainChip(FilmGrainPreset::coarse)->isSelected());
    EXPECT_FALSE(f.panel.grainChip(FilmGrainPreset::off)->isSelected());
    ASSERT_TRUE(f.panel.grainStrengthSlider()->isVisible());
    EXPECT_EQ(f.panel.grainStrengthSlider()->valueLabel()->text(), "20%");
    // An edit below the range is limited to 0, not stored as -0.04.
    emit f.panel.grainStrengthSlider()->valueEdited(-4);
    EXPECT_EQ(f.model->adjustments().filmGrainStrength, 0);

    // The vignette: one drag is one undo entry with a whole percentage.
    const auto undo = f.undoCount();
    test::dragKnob(f.panel.vignetteSlider()->slider()->nativeSlider(), {0.3, 0.46});
    EXPECT_EQ(f.undoCount(), undo + 1);
    const double vignette = f.model->adjustments().vignette;
    // The exact value depends on the knob's pixel position. It is enough that it went past the
    // first stop and, below, that it is a whole percent.
    EXPECT_GT(vignette, 0.3);
    EXPECT_DOUBLE_EQ(vignette * 100, std::round(vignette * 100));
}

TEST(LooksPanel, FrameMenuFollowsTheCropAndKeepsAStoredInstantStyle) {
    LooksFixture f;
    using F = PhotoFrameStyle;
    const std::vector<F> three = {F::none, F::white, F::black};
    const std::vector<F> five = {F::none, F::white, F::black, F::instantWhite, F::instantBlack};
    // The two instant styles are offered only for a square result. A fixed aspect decides this
    // without a photo, while the original aspect needs the photo's size. 300 x 301 still counts as
    // square, so a one-pixel difference is tolerated.
    const struct {
        const char* name;
        CropAspectRatio aspect;
        std::optional<Image> image;
        std::vector<F> rows;
    } crops[] = {
        {"4:3", CropAspectRatio::ratio4x3, std::nullopt, three},
        {"square", CropAspectRatio::square, std::nullopt, five},
        {"original of a square photo", CropAspectRatio::original, plainImage(300, 301), five},
        {"original of a wide photo", CropAspectRatio::original, plainImage(400, 300), three},
    };
    for (const auto& c : crops) {
        f.model->setFullCIImage(c.image);
        f.setAdjustments([&](EditAdjustments& a) { a.cropAspect = c.aspect; });
        EXPECT_EQ(f.frameRows(), c.rows) << c.name;
    }
    // The last case was a wide photo, so the menu holds the rows for a crop that is not square.
    EXPECT_EQ(f.frameRows(), LooksPanel::frameOptions(false));
    f.model->setFullCIImage(std::nullopt);

    // A stored instant frame on a crop that is not square shows its plain twin.
    f.setAdjustments([](EditAdjustments& a) {
        a.cropAspect = CropAspectRatio::ratio4x3;
        a.frameStyle = F::instantBlack;
    });
    EXPECT_EQ(f.panel.frameMenu()->currentData().toInt(), int(F::black));
    // Only the menu shows black; the stored style is left alone, so that it can return with a
    // square crop.
    EXPECT_EQ(f.model->adjustments().frameStyle, F::instantBlack);
    EXPECT_TRUE(f.panel.thicknessSlider()->isVisible());
    // Writing the visible row back would replace the instant style by its plain twin, so choosing
    // it must do nothing.
    f.chooseFrame(F::black);  // the row already shown
    EXPECT_EQ(f.model->adjustments().frameStyle, F::instantBlack);
    EXPECT_TRUE(f.model->undoStack().empty());
    f.setAdjustments([](EditAdjustments& a) { a.cropAspect = CropAspectRatio::square; });
    EXPECT_EQ(f.panel.frameMenu()->currentData().toInt(), int(F::instantBlack));

    // Choosing a frame: a thickness below 0.01 becomes 0.08; a thicker one stays.
    for (const double thickness : {0.005, 0.3}) {
        f.setAdjustments([&](EditAdjustments& a) {
            a.frameStyle = F::none;
            a.frameThickness = thickness;
        });
        // Without a frame there is no thickness to set.
        EXPECT_FALSE(f.panel.thicknessSlider()->isVisible());
        const auto undo = f.undoCount();
        f.chooseFrame(F::white);
        EXPECT_EQ(f.model->adjustments().frameStyle, F::white);
        EXPECT_DOUBLE_EQ(f.model->adjustments().frameThickness, thickness < 0.01 ? 0.08 : thickness);
        // Style and corrected thickness go into one entry.
        EXPECT_EQ(f.undoCount(), undo + 1);
        EXPECT_TRUE(f.panel.thicknessSlider()->isVisible());
    }
    emit f.panel.thicknessSlider()->valueEdited(0.42);
    EXPECT_DOUBLE_EQ(f.model->adjustments().frameThickness, 0.42);
}

TEST(LUTSection, MenuFollowsTheLibraryAndWritesTheLUT) {
    // Texts become their keys, so the checks below do not depend on a language. The setting is
    // global; the inner block ends the fixture's life before it is reset.
    L10n::setKeysAsTextsForTesting(true);
    {
        LooksFixture f;
        LUTSection* lut = f.panel.lutSection();
        // With an empty library only the manage button remains, as the way to import a first LUT.
        EXPECT_FALSE(lut->titleLabel()->isVisible());
        EXPECT_FALSE(lut->menuButton()->isVisible());
        EXPECT_TRUE(lut->manageButton()->isVisible());
        int manage = 0;
        QObject::connect(lut, &LUTSection::manageRequested, [&] { ++manage; });
        QTest::mouseClick(lut->manageButton(), Qt::LeftButton);
        EXPECT_EQ(manage, 1);

        const QUuid first = f.importLUT(QStringLiteral("Portra"));
        const QUuid second = f.importLUT(QStringLiteral("Velvia & Co"));
        EXPECT_TRUE(lut->titleLabel()->isVisible());
        EXPECT_TRUE(lut->menuButton()->isVisible());
        const auto rows = lut->menu()->actions();
        // The "none" row comes first, followed by the two LUTs in the order of their import.
        ASSERT_EQ(rows.size(), 3);
        EXPECT_EQ(rows[0]->text(), "lut.none");
        EXPECT_EQ(rows[1]->text(), "Portra");
        EXPECT_EQ(rows[2]->text(), "Velvia && Co");  // an ampersand shown, not a shortcut marker
        EXPECT_TRUE(rows[0]->isChecked());
        EXPECT_EQ(lut->menuButton()->name(), "lut.none");

        rows[2]->trigger();
        EXPECT_EQ(f.model->adjustments().lutID, second);
        EXPECT_EQ(f.undoCount(), 1u);
        // The button draws the name itself and shows a single ampersand; only the menu row needs
        // it doubled.
        EXPECT_EQ(lut->menuButton()->name(), "Velvia & Co");
        EXPECT_TRUE(lut->menu()->actions()[2]->isChecked());

        const auto session = f.model->previewSession();
        // Neither an undo entry nor a new preview session may come from choosing the LUT already
        // in force.
        lut->menu()->actions()[2]->trigger();  // the applied LUT again
        EXPECT_EQ(f.undoCount(), 1u);
        EXPECT_EQ(f.model->previewSession(), session);

        lut->menu()->actions()[0]->trigger();
        EXPECT_EQ(f.model->adjustments().lutID, std::nullopt);
        EXPECT_EQ(f.undoCount(), 2u);
        f.model->undo();
        EXPECT_EQ(f.model->adjustments().lutID, second);

        // The applied LUT deleted in the library: "None" shows, the identifier stays.
        f.store.deleteLUT(second);
        EXPECT_EQ(lut->menu()->actions().size(), 2);
        EXPECT_EQ(lut->menuButton()->name(), "lut.none");
        EXPECT_TRUE(lut->menu()->actions()[0]->isChecked());
        // The section reports no LUT because the identifier no longer leads to an item, although
        // the model still holds it.
        EXPECT_EQ(lut->currentLUT(), std::nullopt);
        EXPECT_EQ(f.model->adjustments().lutID, second);

        // Without the last LUT the section returns to the state of an empty library.
        f.store.deleteLUT(first);
        EXPECT_FALSE(lut->titleLabel()->isVisible());
        EXPECT_FALSE(lut->menuButton()->isVisible());
        EXPECT_TRUE(lut->manageButton()->isVisible());
    }
    L10n::resetForTesting();
}

TEST(LUTSection, ALongNameIsOneElidedLineWithTheChevronKept) {
    LooksFixture f;
    // 120 wide letters cannot fit into a panel 280 points across.
    const QString longName(120, QLatin1Char('W'));
    const QUuid id = f.importLUT(longName);
    f.setAdjustments([&](EditAdjustments& a) { a.lutID = id; });
    LUTMenuButton* button = f.panel.lutSection()->menuButton();
    EXPECT_EQ(button->name(), longName);
    EXPECT_LE(button->sizeHint().height(), button->height());
    // Less than two lines of text plus the padding, so the name cannot have wrapped.
    EXPECT_LT(button->height(), 2 * QFontMetrics(button->font()).height() + 2 * LUTMenuButton::paddingY);
    const QString shown = button->shownName();
    // U+2026 is the ellipsis that marks the cut.
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // The left padding plus the shown text must end before the chevron begins.
    EXPECT_LE(QFontMetrics(button->font()).horizontalAdvance(shown) + LUTMenuButton::paddingX,
              button->chevronRect().left());
    EXPECT_TRUE(button->rect().contains(button->chevronRect()));
    // An empty rectangle would mean that no chevron is drawn, which the check above does not rule
    // out by itself.
    EXPECT_FALSE(button->chevronRect().isEmpty());
}

TEST(LooksPanel, ItIsTheLooksPageAndItsManageButtonRaisesTheLUTManager) {
    auto model = EditorViewModel::create();
    EditorToolPanels panels(model);
    model->setSelectedTool(EditorTool::looks);
    ASSERT_NE(panels.looksPanel(), nullptr);
    EXPECT_EQ(panels.currentPanel(), panels.looksPanel());
    // The panels were never shown here; click() works all the same, whereas a simulated mouse
    // click is aimed at a position on the widget.
    panels.looksPanel()->lutSection()->manageButton()->click();
    EXPECT_TRUE(panels.showLUTManager());
}
