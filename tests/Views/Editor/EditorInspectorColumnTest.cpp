/*
 * Tests the editor's inspector column as a whole: the tool picker, the histogram and file info
 * sections, and the scrolled area that holds the selected tool's panel. Input goes in as clicks
 * and wheel events or as changes to the shared editor model, and the widgets are then read back.
 * The column shows a message until the model has an image and the tool panels after that. Which
 * tools are offered depends on a model availability object, asked again on a notification or an
 * explicit refresh. The scrolling tests need a short window and processed events, as the scroll
 * range is known only after layout.
 */
#include "Views/Editor/EditorInspectorColumn.h"
#include "Views/Editor/EditorInspectorToolPicker.h"
#include "Views/Editor/EditorToolPanels.h"
#include "Views/Editor/HistogramView.h"

#include "Editor/EditorViewModel.h"
#include "Platform/ImageIO/QImageBitmap.h"
#include "Platform/Imaging/Image.h"
#include "Platform/L10n.h"
#include "Platform/NotificationCenter.h"
#include "Restoration/BundledModelAvailability.h"
#include "Restoration/ModelLocations.h"
#include "Support/TestSupport.h"
#include "Views/Shell/SegmentChipButton.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QWheelEvent>

#include <vector>

using namespace quill;

namespace {

// Both optional models start as present. A test changes the flags and must then post the
// notification, since the picker cannot see the change by itself.
class FakeModels final : public EditorModelAvailability {
public:
    bool inpaint = true;
    bool depth = true;
    bool isInpaintModelAvailable() const override { return inpaint; }
    bool isDepthModelAvailable(const QString&) const override { return depth; }
};

struct ColumnFixture {
    std::shared_ptr<EditorViewModel> model = EditorViewModel::create();
    std::shared_ptr<FakeModels> models = std::make_shared<FakeModels>();
    // Declared last, so the column is destroyed before the fixture lets go of the model and the
    // availability object it was given.
    std::unique_ptr<EditorInspectorColumn> column;

    explicit ColumnFixture(std::optional<QString> fallback = std::nullopt) {
        column = std::make_unique<EditorInspectorColumn>(model, std::move(fallback), QStringLiteral("Nothing open"),
                                                         nullptr, models);
        column->resize(300, 900);
        column->show();
    }
    EditorInspectorToolPicker* picker() const { return column->toolPicker(); }
    // Setting an original image on the model is what makes the column replace its message with the
    // tool panels.
    void loadImage(int width = 80, int height = 60) const {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::gray);
        model->setOriginalImage(image);
    }
};

// Leaves out camera and exposure on purpose; tests add those fields to see which rows they bring.
PhotoFileInfo facts() {
    PhotoFileInfo info;
    info.fileName = QStringLiteral("IMG_0042.JPG");
    info.pixelWidth = 4000;
    info.pixelHeight = 3000;
    info.byteCount = 2'500'000;
    return info;
}

// A tool without a button is not offered. The result follows the order of the list here, so
// comparing it shows which tools are present and not how the picker arranges them.
std::vector<EditorTool> offered(const EditorInspectorToolPicker* picker) {
    std::vector<EditorTool> tools;
    for (const auto tool : {EditorTool::light, EditorTool::color, EditorTool::looks, EditorTool::restore,
                            EditorTool::inpaint, EditorTool::lensBlur, EditorTool::geometry})
        if (picker->toolButton(tool)) tools.push_back(tool);
    return tools;
}

// One notch of the wheel (down) over the middle of `widget`, as the window system
// delivers it: spontaneous, so the application offers it to the parents when the
// widget leaves it unaccepted.
void wheelOver(QWidget* widget) {
    const QPointF at = QRectF(widget->rect()).center();
    // An angle delta of 120 is one notch of 15 degrees, in eighths of a degree; the minus sign
    // turns the wheel down.
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(widget, &event);  // sendEvent() would make it a synthesised event, which stays where it lands
}

}  // namespace

TEST(EditorInspectorColumn, TheMessageUntilAPhotoLoadsThenTheSelectedToolsPanel) {
    ColumnFixture f;
    EXPECT_EQ(f.column->scrollContent(), f.column->emptyMessageLabel());
    EXPECT_EQ(f.column->emptyMessageLabel()->text(), "Nothing open");
    EXPECT_EQ(f.column->toolPanels(), nullptr);

    QTest::mouseClick(f.picker()->toolButton(EditorTool::color), Qt::LeftButton);  // usable without a photo
    EXPECT_EQ(f.model->selectedTool(), EditorTool::color);
    EXPECT_TRUE(f.picker()->toolButton(EditorTool::color)->isChecked());
    EXPECT_FALSE(f.picker()->toolButton(EditorTool::light)->isChecked());
    EXPECT_EQ(f.picker()->titleText(), title(EditorTool::color));

    f.loadImage();
    ASSERT_NE(f.column->toolPanels(), nullptr);
    EXPECT_EQ(f.column->scrollContent(), static_cast<QWidget*>(f.column->toolPanels()));
    EXPECT_TRUE(f.column->emptyMessageLabel()->isHidden());
    EXPECT_EQ(f.column->toolPanels()->currentPanel(), f.column->toolPanels()->panel(EditorTool::color));
    EXPECT_NE(f.column->toolPanels()->currentPanel(), nullptr);

    f.model->setOriginalImage({});
    EXPECT_EQ(f.column->scrollContent(), f.column->emptyMessageLabel());
    // Taking the image away hides the panels but keeps them, so the pointer is still valid here.
    EXPECT_TRUE(f.column->toolPanels()->isHidden());
}

// A scroll area fills its content's background unless told otherwise after the
// content is set; the column's and its panels' strips must let the backdrop through.
TEST(EditorInspectorColumn, ScrolledContentLetsTheColumnsBackgroundThrough) {
    ColumnFixture f;
    f.loadImage();
    for (const EditorTool tool : {EditorTool::lensBlur, EditorTool::geometry}) f.model->setSelectedTool(tool);
    const QList<QScrollArea*> areas = f.column->findChildren<QScrollArea*>();
    // The search goes through all levels, so it finds the column's own scroll area and the strips
    // inside the panels.
    ASSERT_GE(areas.size(), 2);
    for (const QScrollArea* area : areas) {
        ASSERT_TRUE(area->widget());
        EXPECT_FALSE(area->widget()->autoFillBackground()) << area->parentWidget()->metaObject()->className();
    }
}

TEST(EditorInspectorColumn, SectionTogglesHideTheirContentAndANewColumnShowsBoth) {
    {
        ColumnFixture f;
        EXPECT_EQ(f.column->histogramMode(), HistogramDisplayMode::rgb);
        QTest::mouseClick(f.column->histogramModeChip(HistogramDisplayMode::mono), Qt::LeftButton);
        EXPECT_EQ(f.column->histogramView()->mode(), HistogramDisplayMode::mono);
        EXPECT_TRUE(f.column->histogramModeChip(HistogramDisplayMode::mono)->isSelected());
        EXPECT_FALSE(f.column->histogramModeChip(HistogramDisplayMode::rgb)->isSelected());

        f.column->histogramToggle()->click();
        EXPECT_FALSE(f.column->showHistogram());
        EXPECT_TRUE(f.column->histogramView()->isHidden());
        // A chip can vanish because its parent is hidden, and then isHidden() stays false; either
        // way of being out of sight counts.
        EXPECT_TRUE(f.column->histogramModeChip(HistogramDisplayMode::rgb)->isHidden() ||
                    !f.column->histogramModeChip(HistogramDisplayMode::rgb)->isVisible());
        EXPECT_FALSE(f.column->infoBlock()->isHidden());
        f.column->infoToggle()->click();
        EXPECT_TRUE(f.column->infoBlock()->isHidden());
        EXPECT_EQ(f.column->infoToggle()->accessibleName(), L10n::text("mac.showInfo"));
    }
    // The first column is gone by now. Its hidden sections and mono mode must not carry over to a
    // new one.
    ColumnFixture fresh;
    EXPECT_TRUE(fresh.column->showHistogram());
    EXPECT_TRUE(fresh.column->showInfo());
    EXPECT_TRUE(fresh.column->histogramView()->isVisible());
    EXPECT_TRUE(fresh.column->infoBlock()->isVisible());
    EXPECT_EQ(fresh.column->histogramView()->mode(), HistogramDisplayMode::rgb);
    EXPECT_TRUE(fresh.column->histogramModeChip(HistogramDisplayMode::rgb)->isSelected());
}

TEST(EditorInspectorColumn, SizeAndExposureLines) {
    PhotoFileInfo info = facts();
    // The unit is decimal: 2,500,000 bytes read as 2.5 MB. An absent byte count and a count of
    // zero both drop that part along with its separator.
    EXPECT_EQ(EditorInspectorColumn::sizeLine(info), "4000 \u00D7 3000 px \u00B7 2.5 MB");
    info.byteCount.reset();
    EXPECT_EQ(EditorInspectorColumn::sizeLine(info), "4000 \u00D7 3000 px");
    info.byteCount = 0;
    EXPECT_EQ(EditorInspectorColumn::sizeLine(info), "4000 \u00D7 3000 px");

    EXPECT_EQ(EditorInspectorColumn::exposureLine(info), "");
    info.iso = 200;
    EXPECT_EQ(EditorInspectorColumn::exposureLine(info), "ISO 200");
    info.aperture = 2.8;
    info.exposureSeconds = 1.0 / 125;
    // The parts come in a fixed order, aperture, time, ISO, whatever was set first, and absent
    // ones are skipped. 1.0 / 125 is written as a fraction.
    EXPECT_EQ(EditorInspectorColumn::exposureLine(info), "\u0192/2.8 \u00B7 1/125 s \u00B7 ISO 200");
}

TEST(EditorInspectorColumn, TheInfoBlockInItsThreeForms) {
    ColumnFixture f;
    EXPECT_EQ(f.column->infoTexts(), QStringList{L10n::text("mac.fileInfoPlaceholder")});

    f.column->setFallbackFileName(QStringLiteral("beach.heic"));
    EXPECT_EQ(f.column->infoTexts(), QStringList{"beach.heic"});
    // With a fallback name the size comes from the loaded image and has no byte count, as nothing
    // is known of the file.
    f.loadImage(80, 60);
    EXPECT_EQ(f.column->infoTexts(), (QStringList{"beach.heic", "80 \u00D7 60 px"}));

    PhotoFileInfo info = facts();
    info.cameraMake = QStringLiteral("Canon");
    info.cameraModel = QStringLiteral("Canon EOS 5D");
    f.model->setSourceFileInfo(info);
    EXPECT_EQ(f.column->infoTexts(),
              (QStringList{"IMG_0042.JPG", "4000 \u00D7 3000 px \u00B7 2.5 MB", *info.cameraText()}));  // no exposure row

    // A bake changed the working size.
    std::vector<std::uint8_t> pixels(8000 * 2, 128);
    f.model->setFullCIImage(Image::fromMaskBytes(pixels.data(), 8000, 2));
    ASSERT_TRUE(f.model->workingDimensionsText().has_value());
    // The working size takes the third row, where the camera stood before. value() gives an empty
    // string if that row is absent, so the check fails without an index out of range.
    EXPECT_EQ(f.column->infoTexts().value(2), "\u2192 " + *f.model->workingDimensionsText());

    // Rows can be selected and copied.
    const auto labels = f.column->infoBlock()->findChildren<QLabel*>();
    ASSERT_FALSE(labels.isEmpty());
    for (const auto* label : labels) EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST(EditorInspectorToolPicker, OffersTheToolsWhoseModelsArePresent) {
    ColumnFixture f;
    EXPECT_EQ(offered(f.picker()).size(), 7u);
    f.model->setSelectedTool(EditorTool::inpaint);

    struct Case {
        bool inpaint, depth;
        std::size_t count;
    };
    // Five tools need no model, and each model present adds one: 5 + 0 + 1 = 6 with depth alone.
    // The last case brings both back, so tools can return as well as go.
    for (const auto& c : {Case{false, true, 6}, Case{false, false, 5}, Case{true, true, 7}}) {
        f.models->inpaint = c.inpaint;
        f.models->depth = c.depth;
        NotificationCenter::shared().post(QString::fromLatin1(Notifications::kOptionalMLModelsDidChange));
        EXPECT_EQ(offered(f.picker()).size(), c.count);
        EXPECT_EQ(f.picker()->toolButton(EditorTool::inpaint) != nullptr, c.inpaint);
        EXPECT_EQ(f.picker()->toolButton(EditorTool::lensBlur) != nullptr, c.depth);
        EXPECT_EQ(f.picker()->titleText(), title(EditorTool::inpaint));  // shown even when not offered
    }
    EXPECT_EQ(offered(f.picker()), (std::vector<EditorTool>{EditorTool::light, EditorTool::color, EditorTool::looks,
                                                            EditorTool::restore, EditorTool::inpaint,
                                                            EditorTool::lensBlur, EditorTool::geometry}));
    EXPECT_EQ(EditorInspectorToolPicker::icon(EditorTool::geometry), "crop.rotate");
    auto* light = f.picker()->toolButton(EditorTool::light);
    EXPECT_EQ(light->accessibleName(), title(EditorTool::light));
    EXPECT_EQ(light->toolTip(), title(EditorTool::light));
    EXPECT_EQ(f.picker()->accessibleName(), L10n::text("mac.toolPicker"));
}

TEST(EditorInspectorToolPicker, PressingTheSelectedToolRunsTheSetterWithoutANotification) {
    ColumnFixture f;
    f.model->setIsSettingFlashHotspot(true);
    // The spy starts after the setup, so it counts what the click causes and nothing earlier.
    QSignalSpy changed(f.model.get(), &EditorViewModel::selectedToolChanged);
    QTest::mouseClick(f.picker()->toolButton(EditorTool::light), Qt::LeftButton);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(f.model->isSettingFlashHotspot());  // the setter's tool-change hook ran
    // Clicking a checked button must not uncheck it, and the accessible state below has to agree.
    EXPECT_TRUE(f.picker()->toolButton(EditorTool::light)->isChecked());
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(f.picker()->toolButton(EditorTool::light));
    ASSERT_NE(access, nullptr);
    EXPECT_TRUE(access->state().checked);
}

TEST(EditorInspectorToolPicker, TheApplicationsOwnModelsDecideTheToolsOnEachRefresh) {
    quill::test::TempDir resources;
    setApplicationResourcesDirectory(resources.path());
    auto model = EditorViewModel::create();
    EditorInspectorToolPicker picker(model, std::make_shared<BundledModelAvailability>());
    EXPECT_EQ(offered(&picker).size(), 5u);
    for (const char* name : {"LaMa.onnx", "DepthAnythingV2Small.onnx"}) {
        // Opening for writing creates an empty file, which is enough: the tools appear because the
        // names exist, whatever the content.
        QFile file(resources.path() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // No notification is posted here, so the picker has to be asked to look again.
    picker.refresh();
    EXPECT_EQ(offered(&picker).size(), 7u);
    // The resources directory is a setting of the whole process, so it is put back before the
    // temporary folder disappears.
    setApplicationResourcesDirectory({});
}

// Turning the wheel over the inspector scrolls it: a slider under the pointer
// changes only once it has the focus.
TEST(EditorInspectorColumn, TheWheelOverAnUnfocusedSliderScrollsThePanelAndEditsNothing) {
    ColumnFixture f;
    f.column->resize(300, 420);  // short enough for the light panel to scroll
    f.loadImage();
    f.model->setSelectedTool(EditorTool::light);
    QApplication::processEvents();
    QScrollBar* bar = f.column->scrollArea()->verticalScrollBar();
    const QList<QSlider*> sliders = f.column->toolPanels()->currentPanel()->findChildren<QSlider*>();
    ASSERT_GE(sliders.size(), 9);
    ASSERT_GT(bar->maximum(), 0);
    const EditAdjustments before = f.model->adjustments();
    int scrolled = 0;
    for (QSlider* slider : sliders) {
        // The test is meaningless for a focused slider, which is allowed to take the wheel.
        ASSERT_FALSE(slider->hasFocus());
        EXPECT_EQ(slider->focusPolicy(), Qt::StrongFocus) << "a wheel must not focus the slider";
        bar->setValue(0);
        f.column->scrollArea()->ensureWidgetVisible(slider);
        // Read after the slider has been brought into view, so that this scrolling is not taken
        // for the wheel's.
        const int shown = bar->value();
        wheelOver(slider);
        // Counted rather than required of every slider, because the bar cannot move further down
        // once it stands at its maximum.
        if (bar->value() != shown) ++scrolled;
    }
    EXPECT_EQ(f.model->adjustments(), before);
    EXPECT_TRUE(f.model->undoStack().empty());
    EXPECT_GT(scrolled, 0) << "the panel never scrolled under the wheel";

    // A clicked (focused) slider takes the wheel.
    QSlider* exposure = sliders.front();
    bar->setValue(0);
    exposure->setFocus(Qt::MouseFocusReason);
    // Focus depends on the window becoming active, which may take a few rounds of events.
    ASSERT_TRUE(test::waitUntil([&] { return exposure->hasFocus(); }));
    const int scrollBefore = bar->value();
    wheelOver(exposure);
    EXPECT_NE(f.model->adjustments(), before);
    // The slider has used the event, so it must not reach the scroll area as well.
    EXPECT_EQ(bar->value(), scrollBefore);
}

// After a scrolled panel, another tool's panel starts at its top.
TEST(EditorInspectorColumn, EachToolsPanelOpensAtItsTop) {
    ColumnFixture f;
    f.column->resize(300, 420);
    f.loadImage();
    QScrollBar* bar = f.column->scrollArea()->verticalScrollBar();
    // The last pair returns to the light panel, which the first pair left at its bottom, so a
    // remembered position would show up as a value other than 0.
    for (const auto& [from, to] : {std::pair{EditorTool::light, EditorTool::geometry},
                                   std::pair{EditorTool::looks, EditorTool::color},
                                   std::pair{EditorTool::color, EditorTool::light}}) {
        f.model->setSelectedTool(from);
        QApplication::processEvents();
        // A panel that fits would leave the bar at 0 anyway and the check below would prove
        // nothing.
        ASSERT_GT(bar->maximum(), 0) << title(from).toStdString() << " does not scroll at this height";
        bar->setValue(bar->maximum());
        f.model->setSelectedTool(to);
        QApplication::processEvents();
        EXPECT_EQ(bar->value(), 0) << title(from).toStdString() << " then " << title(to).toStdString();
    }
}
