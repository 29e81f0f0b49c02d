// Pictures of the editor's inspector panels, light and dark, for a person to look at.
#include "Views/Editor/DenoiseSection.h"
#include "Views/Editor/EditorInspectorColumn.h"
#include "Views/Editor/EditorPanelCommands.h"
#include "Views/Editor/EditorToolPanels.h"
#include "Views/Editor/LooksPanel.h"
#include "Views/Editor/RestorePanel.h"

#include "Editor/EditorViewModel.h"
#include "LUTLibrary/LUTStore.h"
#include "Model/EditProfile.h"
#include "Platform/ImageIO/QImageBitmap.h"
#include "Render/PhotoFrame.h"
#include "Views/Shell/AppTheme.h"

#include "Editor/EditorTestSupport.h"
#include "ShotSupport.h"
#include "Support/TestSupport.h"

#include <QApplication>
#include <QLayout>

namespace quill {
namespace {

// Edits a copy and hands it back in one call, so the model gets one update however many fields
// change. Fields the callback leaves alone keep their present values.
void setAdjustments(EditorViewModel& model, const std::function<void(EditAdjustments&)>& change) {
    EditAdjustments a = model.adjustments();
    change(a);
    model.setAdjustments(a);
}

// The palette is set on the widget, not on the application. Child widgets without a palette of
// their own inherit it, so light and dark pictures can be taken one after the other in one
// process.
void theme(QWidget& widget, bool dark) {
    widget.setPalette(AppTheme::palette(dark));
    widget.setAutoFillBackground(true);
}

TEST(Shots, LightAndInpaintPanels) {
    for (const bool dark : {false, true}) {
        // A new model and new panels for each theme, so the tool and mask set further down do not
        // carry over into the dark pictures.
        auto model = EditorViewModel::create();
        EditorToolPanels panels(model);
        theme(panels, dark);
        setAdjustments(*model, [](EditAdjustments& a) {
            a.exposure = 0.35;
            a.contrast = -0.08;
            a.shadows = 0.4;
            a.clarity = 0.2;
        });
        panels.resize(280, 600);
        panels.show();
        QApplication::processEvents();  // lay out the texts set above
        shots::save(panels, "light", dark);
        model->setSelectedTool(EditorTool::inpaint);
        // The switch of tool has to be worked through before the picture is taken, since pending
        // layout and repaint events are handled only here.
        QApplication::processEvents();
        shots::save(panels, "inpaint-empty", dark);
        // The painted state is made by setting the model's flags alone: no stroke is drawn and no
        // inpainting runs.
        model->setHasInpaintMask(true);
        model->setInpaintBrushMode(InpaintBrushMode::brush);
        model->setInpaintApplied(true);
        QApplication::processEvents();
        shots::save(panels, "inpaint-painted", dark);
    }
}

TEST(Shots, CompactAdjustmentPicker) {
    for (const bool dark : {false, true}) {
        auto model = EditorViewModel::create();
        EditorToolPanels panels(model);
        // Set before the panels are shown, so the first layout is already the one without Mac
        // chrome.
        panels.setMacChrome(false);
        theme(panels, dark);
        setAdjustments(*model, [](EditAdjustments& a) {
            a.contrast = 0.1;
            a.shadows = 0.3;
        });
        panels.resize(300, 260);
        panels.show();
        QApplication::processEvents();
        shots::save(panels, "compact-picker", dark);
    }
}

TEST(Shots, LooksPanel) {
    for (const bool dark : {false, true}) {
        // Declared before the store, so the directory is destroyed after the store that keeps its
        // files in it. The cache likewise outlives the store that is built with it.
        test::TempDir dir;
        LUTCubeCache cache;
        LUTStore store(dir.file(QStringLiteral("luts")), cache);
        const QString cube = dir.file(QStringLiteral("Kodak Portra 400 with a rather long descriptive name.cube"));
        QByteArray identity = "LUT_3D_SIZE 2\n";
        // Writes the eight corners of a 2 × 2 × 2 cube with red changing fastest, as the format
        // orders them. Bit 0 of i is red, bit 1 green and bit 2 blue, so i = 6 gives "0 1 1". Each
        // corner maps to itself, which leaves colours unchanged.
        for (int i = 0; i < 8; ++i)
            identity += QByteArray::number(i & 1) + ' ' + QByteArray::number((i >> 1) & 1) + ' ' +
                        QByteArray::number((i >> 2) & 1) + '\n';
        ASSERT_TRUE(test::writeFile(cube, identity));
        // The adjustments below take the id of the store's first item, so an empty store has to
        // end the test here.
        ASSERT_EQ(store.importFiles({cube}).imported, 1);

        auto model = EditorViewModel::create();
        EditorModelPanelCommands commands(model);
        LooksPanel panel(model, commands, store);
        theme(panel, dark);
        setAdjustments(*model, [&](EditAdjustments& a) {
            a.look = PhotoLook::sepia;
            a.lookIntensity = 0.8;
            a.lutID = store.items().front().id;
            a.filmGrain = FilmGrainPreset::fine;
            a.vignette = 0.25;
            a.frameStyle = PhotoFrameStyle::white;
        });
        panel.resize(280, panel.sizeHint().height());
        panel.show();
        QApplication::processEvents();
        shots::save(panel, "looks", dark);
    }
}

TEST(Shots, DenoiseSection) {
    for (const bool dark : {false, true}) {
        auto model = EditorViewModel::create();
        EditorModelPanelCommands commands(model);
        DenoiseSection section(model, commands);
        theme(section, dark);
        section.resize(280, section.sizeHint().height());
        section.show();
        QApplication::processEvents();
        shots::save(section, "denoise-live", dark);
        // Only the record of a finished bake is set; no denoising runs.
        model->setCommittedDenoise({DenoiseBakeMethod::wavelet, 12});
        QApplication::processEvents();
        // The section's content may need another height once the bake is recorded, so the height
        // is asked for again. The events before it bring the content up to date, and those after
        // it lay out the new size.
        section.resize(280, section.heightForWidth(280));
        QApplication::processEvents();
        shots::save(section, "denoise-wavelet-baked", dark);
    }
}

TEST(Shots, RestorePanel) {
    using F = FaceRestoreModelID;
    for (const bool dark : {false, true}) {
        // Each call builds its own environment, model and panel, so a face model chosen for one
        // picture cannot show up in the next. The installed set is taken by value because it is
        // moved into the catalog.
        const auto shoot = [dark](std::set<F> installed, int faces, const QString& name,
                                  const std::function<void(EditorViewModel&)>& state) {
            test::IsolatedEnvironment environment;  // choosing a face model saves the choice
            auto catalog = std::make_shared<test::FakeModelCatalog>();
            catalog->faceModels = std::move(installed);
            EditorServices services;
            services.operations = std::make_shared<test::FakeEditorOperations>();
            services.models = catalog;
            auto model = EditorViewModel::create(std::move(services));
            model->setFaceCount(faces);
            EditorModelPanelCommands commands(model);
            RestorePanel::Environment env;
            // Fixed to true, so the picture does not depend on which upscaling models the machine
            // has.
            env.isNeuralUpscaleAvailable = [] { return true; };
            // The third argument hands back an empty function, so the panel gets no action to run
            // from it.
            RestorePanel panel(model, new DenoiseSection(model, commands), [] { return std::function<void()>(); }, env);
            // Runs when the panel already exists, so the panel has to follow the model's changes
            // and not just read its state when built.
            state(*model);
            theme(panel, dark);
            panel.resize(280, 100);
            panel.show();
            QApplication::processEvents();
            // The height of wrapped text depends on the width, so the panel is first shown at a
            // provisional 100 and its texts laid out. Only then does the layout give the full
            // height for 280, margins included.
            panel.resize(280, panel.layout()->totalHeightForWidth(280));
            QApplication::processEvents();
            shots::save(panel, "restore-" + name, dark);
        };
        const auto chooseLatest = [](EditorViewModel& model) {
            model.selectFaceModel(F::gfpgan14);
            model.setRestoreScaleChoice(2);
        };
        shoot({F::gfpgan12, F::gfpgan13, F::gfpgan14}, 2, "three-models", chooseLatest);
        // Processing and applied are both set by hand, so the picture shows a run in progress over
        // an earlier result while no restoration runs.
        shoot({F::gfpgan12, F::gfpgan13, F::gfpgan14}, 2, "running", [&](EditorViewModel& model) {
            chooseLatest(model);
            model.setIsProcessing(true);
            model.setFaceRestoreApplied(true);
        });
        // One installed model, no faces and an untouched model state: the callback is empty on
        // purpose, as shoot calls it in any case.
        shoot({F::gfpgan14}, 0, "no-faces", [](EditorViewModel&) {});
    }
}

TEST(Shots, LensBlurAndGeometryPanels) {
    for (const bool dark : {false, true}) {
        for (const auto control : {LensExposureControl::off, LensExposureControl::flash, LensExposureControl::regions}) {
            // A new model for each control, so neither the exposure setting nor the hotspot flag
            // of the previous picture remains.
            auto model = EditorViewModel::create();
            model->setSelectedTool(EditorTool::lensBlur);
            EditorToolPanels panels(model);
            theme(panels, dark);
            setAdjustments(*model, [control](EditAdjustments& a) {
                a.lensBlur.amount = 0.4;
                a.lensBlur.exposureControl = control;
            });
            // True for the flash picture alone; the other two controls are shown with hotspot
            // picking off.
            model->setIsSettingFlashHotspot(control == LensExposureControl::flash);
            panels.resize(300, 900);
            panels.show();
            QApplication::processEvents();
            // The control's raw value is part of the name, so the three pictures do not overwrite
            // one another.
            shots::save(panels, "lensblur-" + rawValue(control), dark);
        }
        for (const bool locked : {false, true}) {
            EditorServices services;
            // The locked picture differs only in its services: an active profile whose single step
            // is a 4:3 crop. The callback builds a new profile with a new step id on each call.
            if (locked)
                services.activeProfile = [] {
                    EditProfile profile;
                    profile.steps.push_back(
                        {QUuid::createUuid(), {ProfileStepPayload::Crop{CropAspectRatio::ratio4x3, true}}});
                    return std::optional(profile);
                };
            auto model = EditorViewModel::create(std::move(services));
            model->setSelectedTool(EditorTool::geometry);
            EditorToolPanels panels(model);
            theme(panels, dark);
            // Flipped in both variants, so the locked and unlocked pictures can be compared with
            // the same geometry.
            model->toggleFlipHorizontal();
            panels.resize(300, 420);
            panels.show();
            QApplication::processEvents();
            shots::save(panels, locked ? "geometry-locked" : "geometry", dark);
        }
    }
}

// Inpainting and depth models counted as installed, so every tool is offered.
class AllModels final : public EditorModelAvailability {
public:
    bool isInpaintModelAvailable() const override { return true; }
    // The model id is ignored, so whichever depth model is asked for counts as installed.
    bool isDepthModelAvailable(const QString&) const override { return true; }
};

TEST(Shots, InspectorColumn) {
    for (const bool dark : {false, true}) {
        auto model = EditorViewModel::create();
        // The column starts without a photo. The same column is used for both pictures, so the
        // second one also shows that it follows a photo arriving later.
        EditorInspectorColumn column(model, std::nullopt, QStringLiteral("Nothing open"), nullptr,
                                     std::make_shared<AllModels>());
        column.setPalette(AppTheme::palette(dark));
        column.resize(300, 820);
        column.show();
        QApplication::processEvents();
        shots::save(column, "inspector-empty", dark);

        QImage image(320, 240, QImage::Format_RGB32);
        // Red grows to the right and green downwards while blue stays at 140, so the histogram has
        // two broad channels and one single spike. Dividing by 320 and not 319 makes the last
        // column 319 * 255 / 320 = 254.
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) image.setPixel(x, y, qRgb(x * 255 / 320, y * 255 / 240, 140));
        model->setOriginalImage(image);
        // The histogram is computed here and handed over, so the picture does not wait for the
        // model to work one out.
        model->setHistogram(ImageHistogram::fromBitmap(bitmapFromQImage(image), 1600));
        // The file details are made up and need not match the image: they say 4000 × 3000 while
        // the picture is 320 × 240. Fixed values, the capture time among them, keep the picture
        // the same from run to run.
        PhotoFileInfo info;
        info.fileName = QStringLiteral("IMG_0042.JPG");
        info.pixelWidth = 4000;
        info.pixelHeight = 3000;
        info.byteCount = 2'500'000;
        info.iso = 200;
        info.aperture = 2.8;
        info.exposureSeconds = 1.0 / 125;
        info.cameraMake = QStringLiteral("Canon");
        info.cameraModel = QStringLiteral("Canon EOS 5D");
        info.lensModel = QStringLiteral("EF 24-105mm f/4L IS USM");
        info.captureDate = QDateTime(QDate(2019, 7, 4), QTime(15, 30));
        model->setSourceFileInfo(info);
        model->setSelectedTool(EditorTool::color);
        setAdjustments(*model, [](EditAdjustments& a) {
            a.warmth = 0.3;
            a.colorMixer.orange.saturation = 0.4;
            a.colorMixer.blue.hue = -0.2;
        });
        // Two bands are changed but blue is the one selected, so the sliders belong to the band
        // with hue -0.2 while orange keeps its saturation of 0.4 unselected.
        column.toolPanels()->setSelectedMixerBand(ColorMixerBandID::blue);
        QApplication::processEvents();
        shots::save(column, "inspector-color", dark);
    }
}

}  // namespace
}  // namespace quill
