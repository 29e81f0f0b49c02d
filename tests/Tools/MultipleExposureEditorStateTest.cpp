#include "Tools/MultipleExposureEditorState.h"

#include "Platform/L10n.h"
#include "Support/TestSupport.h"
#include "Tools/ToolPluginPreviewZoomState.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPromise>
#include <QSignalSpy>

using namespace quill;
using namespace std::chrono_literals;

namespace {

// A clock that only moves when told, a sleep that moves it, and renders the test
// finishes by hand.
struct FakeWorld {
    MultipleExposureEditorState::Clock::time_point now{std::chrono::seconds(100)};
    std::vector<std::chrono::milliseconds> sleeps;
    struct Render {
        std::shared_ptr<QPromise<std::optional<QImage>>> promise;
        MultipleExposureRenderCancellation token;
        std::optional<double> maxPixel;
        MultipleExposureEditorState::Clock::time_point startedAt;
        std::size_t inputs = 0;
    };
    std::vector<Render> renders;

    MultipleExposureEditorState::Environment environment() {
        MultipleExposureEditorState::Environment e;
        e.now = [this] { return now; };
        e.sleep = [this](std::chrono::milliseconds d) -> QCoro::Task<> {
            sleeps.push_back(d);
            now += d;
            co_return;
        };
        e.render = [this](std::vector<MultipleExposureRenderer::RenderInput> inputs, MultipleExposureBlendMode,
                          std::optional<double> maxPixel, MultipleExposureRenderCancellation token, Size) {
            auto promise = std::make_shared<QPromise<std::optional<QImage>>>();
            promise->start();
            renders.push_back({promise, token, maxPixel, now, inputs.size()});
            return promise->future();
        };
        return e;
    }
    // Finishes render i with an image (or nothing when cancelled) and lets the loop go on.
    void finish(std::size_t i, int width = 16) {
        auto& r = renders.at(i);
        if (r.token.isCancelled())
            r.promise->addResult(std::nullopt);
        else
            r.promise->addResult(QImage(width, 8, QImage::Format_RGBA8888_Premultiplied));
        r.promise->finish();
        test::processEvents();
    }
};

QString writeImage(const test::TempDir& dir, const QString& name, int w, int h, QColor colour = Qt::gray) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = dir.file(name);
    EXPECT_TRUE(image.save(path));
    return path;
}

struct Fixture {
    test::TempDir dir;
    FakeWorld world;
    std::shared_ptr<MultipleExposureEditorState> state = MultipleExposureEditorState::create(world.environment());
    Fixture() { L10n::setKeysAsTextsForTesting(true); }
    ~Fixture() {
        state->resetSession();
        for (auto& r : world.renders)
            if (!r.promise->future().isFinished()) {
                r.promise->addResult(std::nullopt);
                r.promise->finish();
            }
        test::processEvents();
        L10n::setKeysAsTextsForTesting(false);
    }
    void loadTwo(int w1 = 400, int h1 = 300, int w2 = 300, int h2 = 400) {
        state->load({writeImage(dir, "a.png", w1, h1), writeImage(dir, "b.png", w2, h2)});
    }
};

}  // namespace

TEST(MultipleExposureEditorStateTest, LoadSkipsWhatIsNoImageAndArrangesTheRest) {
    Fixture f;
    const QString text = f.dir.file("notes.jpg");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("no image");
    file.close();
    f.state->load({writeImage(f.dir, "a.png", 400, 300), text, writeImage(f.dir, "b.png", 300, 400)});
    ASSERT_EQ(f.state->layers().size(), 2u);
    EXPECT_FALSE(f.state->statusMessage());
    EXPECT_EQ(f.state->canvasSize(), (Size{400, 400}));
    EXPECT_EQ(f.state->layers()[0].offset, (Point{0, 50}));
    EXPECT_EQ(f.state->layers()[1].offset, (Point{50, 0}));
    EXPECT_EQ(f.state->layers()[0].opacity, 0.5);
    EXPECT_EQ(f.state->selectedLayerID(), f.state->layers()[0].id);
    EXPECT_EQ(f.state->sourceFolder(), QDir(f.dir.path()).absolutePath());
    EXPECT_EQ(f.state->zoom()->contentPixelSize(), QSizeF(400, 400));
    EXPECT_FALSE(f.state->canResetPositions());

    // Only one photo decodes: no layers, the error, the folder kept.
    QDir(f.dir.path()).mkdir("other");
    f.state->load({f.dir.file("other/missing.png"), writeImage(f.dir, "c.png", 10, 10)});
    EXPECT_TRUE(f.state->layers().empty());
    EXPECT_EQ(f.state->statusMessage(), "multipleExposure.loadFailed");
    EXPECT_TRUE(f.state->isErrorStatus());
    EXPECT_EQ(f.state->sourceFolder(), QDir(f.dir.path()).absolutePath());
}

TEST(MultipleExposureEditorStateTest, EditsClampAndBlendModesPutOpacitiesAsideExactly) {
    Fixture f;
    f.state->load({writeImage(f.dir, "a.png", 40, 30), writeImage(f.dir, "b.png", 40, 30),
                   writeImage(f.dir, "c.png", 40, 30)});
    const QUuid first = f.state->layers()[0].id;
    struct Case {
        double in;
        double opacity;
        double scale;
    };
    for (const Case c : {Case{1.5, 1, 1.5}, Case{-0.2, 0, 0}, Case{3, 1, 2}, Case{-1, 0, 0}, Case{NAN, 0, 0}}) {
        f.state->setOpacity(c.in);
        f.state->setScale(c.in);
        EXPECT_EQ(f.state->selectedLayer()->opacity, c.opacity) << c.in;
        EXPECT_EQ(f.state->selectedLayer()->scale, c.scale) << c.in;
    }
    f.state->setOpacity(0.3);
    f.state->setScale(1);

    f.state->setBlendMode(MultipleExposureBlendMode::normal);
    for (const auto& layer : f.state->layers()) EXPECT_EQ(layer.opacity, 1);
    f.state->setBlendMode(MultipleExposureBlendMode::screen);
    EXPECT_EQ(f.state->layers()[0].opacity, 0.3);
    EXPECT_EQ(f.state->layers()[1].opacity, 1.0 / 3);
    const auto generation = f.state->previewGeneration();
    f.state->setBlendMode(MultipleExposureBlendMode::screen);  // the same mode: no request
    EXPECT_EQ(f.state->previewGeneration(), generation);

    f.state->moveLayers({0}, 2);
    EXPECT_EQ(f.state->layers()[1].id, first);
    EXPECT_EQ(f.state->selectedLayerID(), first);

    // A drag past the edge grows the canvas only when it ends.
    const Size canvas = f.state->canvasSize();
    f.state->setOffset(true, {-25.5, 0});
    EXPECT_EQ(f.state->canvasSize(), canvas);
    f.state->setOffset(false, {-25.5, 0});
    // The canvas had grown to 80 × 60 at scale 2; every layer moves 26 px right.
    EXPECT_EQ(f.state->canvasSize(), (Size{106, 60}));
    EXPECT_EQ(f.state->selectedLayer()->offset, (Point{0.5, 0}));
    EXPECT_TRUE(f.state->canResetPositions());

    // Capture weights need capture data: the PNGs have none.
    f.state->applyExifWeights();
    EXPECT_EQ(f.state->statusMessage(), "multipleExposure.exifMissing");

    f.state->reset();
    EXPECT_EQ(f.state->blendMode(), MultipleExposureBlendMode::weighted);
    EXPECT_EQ(f.state->zoom()->zoomFactor(), 1);
    EXPECT_FALSE(f.state->statusMessage());
    EXPECT_TRUE(f.state->layers().empty());
}

TEST(MultipleExposureEditorStateTest, CropFitAndResetFollowTheirTolerances) {
    Fixture f;
    f.loadTwo(1000, 1000, 1000, 1000);
    // Two layers at (0, 0) and (600.5, 0.2) on a 1601 × 1001 canvas.
    f.state->setSelectedLayerID(f.state->layers()[1].id);
    f.state->setOffset(false, {600.5, 0.2});
    f.state->setSelectedLayerID(f.state->layers()[0].id);
    f.state->setOffset(false, {0, 0});
    ASSERT_EQ(f.state->canvasSize(), (Size{1601, 1001}));
    EXPECT_TRUE(f.state->canCropToOverlap());
    f.state->setStatus(QStringLiteral("old"), true);
    f.state->cropToOverlap();
    EXPECT_EQ(f.state->canvasSize(), (Size{399, 999}));
    EXPECT_EQ(f.state->layers()[0].offset, (Point{-601, -1}));
    EXPECT_NEAR(f.state->layers()[1].offset.x, -0.5, 1e-9);
    EXPECT_NEAR(f.state->layers()[1].offset.y, -0.8, 1e-9);
    EXPECT_FALSE(f.state->statusMessage());

    // Already the overlap: only the status is cleared, no preview requested.
    f.state->setStatus(QStringLiteral("old"), true);
    const auto generation = f.state->previewGeneration();
    f.state->cropToOverlap();
    EXPECT_FALSE(f.state->statusMessage());
    EXPECT_EQ(f.state->previewGeneration(), generation);

    f.state->resetPositions();
    EXPECT_EQ(f.state->canvasSize(), (Size{1000, 1000}));
    EXPECT_FALSE(f.state->canResetPositions());
    EXPECT_EQ(f.state->zoom()->zoomFactor(), 1);

    // Scale and offset tolerances of the reset test.
    for (const auto& [scale, expected] : {std::pair{1.0005, false}, std::pair{0.998, true}}) {
        f.state->setScale(scale);
        EXPECT_EQ(f.state->canResetPositions(), expected) << scale;
        f.state->setScale(1);
    }
    for (const auto& [dx, expected] : {std::pair{-0.5, false}, std::pair{-0.6, true}}) {
        f.state->setOffset(true, {dx, 0});
        EXPECT_EQ(f.state->canResetPositions(), expected) << dx;
        f.state->setOffset(true, {0, 0});
    }
    // A canvas larger than the layers can be fitted; fitting moves the union to the origin.
    EXPECT_FALSE(f.state->canFitCanvasToLayers());
    for (const auto& layer : std::vector(f.state->layers())) {
        f.state->setSelectedLayerID(layer.id);
        f.state->setScale(0.5);
        f.state->setOffset(false, {100, 200});
    }
    EXPECT_TRUE(f.state->canFitCanvasToLayers());
    f.state->fitCanvasToLayers();
    EXPECT_EQ(f.state->canvasSize(), (Size{500, 500}));
    EXPECT_EQ(f.state->layers()[0].offset, (Point{0, 0}));
    EXPECT_FALSE(f.state->canFitCanvasToLayers());

    f.state->setBlendMode(MultipleExposureBlendMode::normal);
    EXPECT_FALSE(f.state->canCropToOverlap());
}

TEST(MultipleExposureEditorStateTest, PreviewLoopThrottlesDropsStaleResultsAndCancelsOldRenders) {
    Fixture f;
    f.loadTwo(4000, 10, 10, 10);
    FakeWorld& w = f.world;
    // The load's request renders at once, at the preview size.
    ASSERT_EQ(w.renders.size(), 1u);
    EXPECT_TRUE(f.state->isRenderingPreview());
    EXPECT_EQ(w.renders[0].maxPixel, 1600.0);
    EXPECT_TRUE(w.sleeps.empty());

    // A request 10 ms later leaves the young render running; its result is dropped.
    w.now += 10ms;
    f.state->setOpacity(0.4);
    EXPECT_FALSE(w.renders[0].token.isCancelled());
    w.finish(0);
    EXPECT_TRUE(f.state->previewImage().isNull());
    ASSERT_EQ(w.renders.size(), 2u);
    EXPECT_EQ(w.renders[1].startedAt - w.renders[0].startedAt, 70ms);

    // A request 100 ms into a render cancels it; the next starts without sleeping.
    const auto sleepsBefore = w.sleeps.size();
    w.now += 100ms;
    f.state->setOpacity(0.5);
    EXPECT_TRUE(w.renders[1].token.isCancelled());
    w.finish(1);
    ASSERT_EQ(w.renders.size(), 3u);
    EXPECT_EQ(w.sleeps.size(), sleepsBefore);
    w.finish(2);
    EXPECT_FALSE(f.state->previewImage().isNull());
    EXPECT_FALSE(f.state->isRenderingPreview());
    EXPECT_FALSE(f.state->hasPreviewLoop());
    EXPECT_EQ(f.state->zoom()->contentPixelSize(), QSizeF(4000, 10));

    // An immediate request 5 ms after a render skips the throttle for its first render only.
    w.now += 5ms;
    f.state->requestPreview(true);
    ASSERT_EQ(w.renders.size(), 4u);
    EXPECT_EQ(w.sleeps.size(), sleepsBefore);
    f.state->requestPreview(false);
    w.finish(3);
    ASSERT_EQ(w.renders.size(), 5u);
    EXPECT_EQ(w.sleeps.size(), sleepsBefore + 1);
    w.finish(4);

    // Cancel during a render: nothing published, the loop ends and clears its handle.
    const qint64 before = f.state->previewImage().cacheKey();
    f.state->requestPreview(true);
    f.state->cancel();
    w.finish(5);
    EXPECT_EQ(f.state->previewImage().cacheKey(), before);
    EXPECT_FALSE(f.state->hasPreviewLoop());
    EXPECT_FALSE(f.state->isRenderingPreview());
}

TEST(MultipleExposureEditorStateTest, AnOldLoopEndingDoesNotClearTheNewOnes) {
    Fixture f;
    f.loadTwo(40, 30, 30, 40);
    FakeWorld& w = f.world;
    ASSERT_EQ(w.renders.size(), 1u);
    // A new session starts a new loop while the old one still waits for its render.
    f.loadTwo(40, 30, 30, 40);
    ASSERT_EQ(w.renders.size(), 2u);
    EXPECT_TRUE(f.state->hasPreviewLoop());
    w.finish(0);  // the old loop ends
    EXPECT_TRUE(f.state->hasPreviewLoop());
    EXPECT_TRUE(f.state->isRenderingPreview());
    w.now += 100ms;
    f.state->setOpacity(0.2);  // joins the running loop instead of starting a second
    EXPECT_EQ(w.renders.size(), 2u);
    w.finish(1);
    ASSERT_EQ(w.renders.size(), 3u);
    w.finish(2);
    EXPECT_FALSE(f.state->hasPreviewLoop());
}

// ---- Export -------------------------------------------------------------------

#include "Platform/UserDefaults.h"
#include "Render/HeifEncoderProbe.h"
#include "Tools/MultipleExposureExport.h"

namespace {

qint64 savedCount() {
    return UserDefaults::standard().integer(QStringLiteral("quillmarrow.review.manualSaveExportCount")).value_or(0);
}

struct ExportRun {
    std::vector<ExportSavePanelRequest> requests;
    std::optional<ExportSavePanelResult> answer;
    MultipleExposureExportServices services() {
        MultipleExposureExportServices s;
        s.savePanel = [this](ExportSavePanelRequest r) -> QCoro::Task<std::optional<ExportSavePanelResult>> {
            requests.push_back(r);
            co_return answer;
        };
        return s;
    }
};

void runExport(const std::shared_ptr<MultipleExposureEditorState>& state, MultipleExposureExportServices services) {
    exportMultipleExposure(state, std::move(services));
    ASSERT_TRUE(test::waitUntil([&] { return !state->isExporting(); }));
}

}  // namespace

TEST(MultipleExposureExportTest, FormatFollowsTheCompositeAndTheChoice) {
    test::IsolatedEnvironment env;
    test::TempDir dir;
    L10n::setKeysAsTextsForTesting(true);
    auto state = MultipleExposureEditorState::create();
    // 40 × 30 and 30 × 40 leave the canvas corners uncovered: transparent composite.
    state->load({writeImage(dir, "a.png", 40, 30, Qt::red), writeImage(dir, "b.png", 30, 40, Qt::blue)});
    ExportRun run;
    run.answer = ExportSavePanelResult{dir.file("out.png"), {ExportSaveFormat::png, 0.5}};
    runExport(state, run.services());
    ASSERT_EQ(run.requests.size(), 1u);
    EXPECT_TRUE(run.requests[0].forcePNG);
    EXPECT_EQ(run.requests[0].suggestedName, "Mehrfachbelichtung.jpg");
    EXPECT_EQ(run.requests[0].directory, QDir(dir.path()).absolutePath());
    const QImage png(dir.file("out.png"));
    ASSERT_FALSE(png.isNull());
    EXPECT_TRUE(png.hasAlphaChannel());
    EXPECT_EQ(qAlpha(png.pixel(0, 0)), 0);
    EXPECT_FALSE(state->statusMessage());

    // Opaque composite (crop to the overlap): JPEG at the panel's quality.
    state->cropToOverlap();
    run = {};
    run.answer = ExportSavePanelResult{dir.file("out.jpg"), {ExportSaveFormat::jpeg, 0.92}};
    std::vector<std::pair<QString, bool>> told;
    const qint64 before = savedCount();
    state->onExportSuccess = [&](const QString& path) {
        told.emplace_back(path, state->isExporting());
        EXPECT_EQ(savedCount(), before + 1);  // counted before the callback
    };
    runExport(state, run.services());
    EXPECT_FALSE(run.requests.at(0).forcePNG);
    QFile jpeg(dir.file("out.jpg"));
    ASSERT_TRUE(jpeg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(jpeg.read(2) == QByteArray("\xFF\xD8"));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], std::pair(dir.file("out.jpg"), true));
    state->onExportSuccess = nullptr;

    // HEIC: real HEIF data, or, when the encoder falls back to JPEG, a failure with nothing written.
    if (heifEncoderAvailable()) {
        run = {};
        run.answer = ExportSavePanelResult{dir.file("out.heic"), {ExportSaveFormat::heic, 0.8}};
        runExport(state, run.services());
        QFile heic(dir.file("out.heic"));
        ASSERT_TRUE(heic.open(QIODevice::ReadOnly));
        EXPECT_TRUE(isHeifData(heic.readAll()));
    }
    run = {};
    run.answer = ExportSavePanelResult{dir.file("fallback.heic"), {ExportSaveFormat::heic, 0.8}};
    auto services = run.services();
    services.encode = [](const Bitmap& image, const QString&, std::optional<double> q) {
        return MultipleExposureExportServices::standardEncode(image, QStringLiteral("jpg"), q);
    };
    const qint64 counted = savedCount();
    runExport(state, services);
    EXPECT_FALSE(QFile::exists(dir.file("fallback.heic")));
    EXPECT_EQ(state->statusMessage(), "multipleExposure.exportFailed");
    EXPECT_EQ(savedCount(), counted);

    // A regular file as the parent folder: failure, not counted.
    run = {};
    run.answer = ExportSavePanelResult{dir.file("out.jpg/inner.jpg"), {ExportSaveFormat::jpeg, 0.92}};
    runExport(state, run.services());
    EXPECT_EQ(state->statusMessage(), "multipleExposure.exportFailed");
    EXPECT_EQ(savedCount(), counted);

    // Cancelled panel: nothing written, no status, not counted; Save twice: one run.
    run = {};
    state->clearStatus();
    auto twice = run.services();
    twice.savePanel = [&](ExportSavePanelRequest r) -> QCoro::Task<std::optional<ExportSavePanelResult>> {
        run.requests.push_back(r);
        exportMultipleExposure(state, run.services());  // Save pressed again during the run
        co_return std::nullopt;
    };
    runExport(state, twice);
    EXPECT_EQ(run.requests.size(), 1u);
    EXPECT_FALSE(state->statusMessage());
    EXPECT_EQ(savedCount(), counted);
    L10n::setKeysAsTextsForTesting(false);
    // The live preview the crop asked for may still be waiting out its throttle:
    // it ends before the state goes, as it does in a running program.
    EXPECT_TRUE(test::waitUntil([&] { return !state->hasPreviewLoop(); }));
}

TEST(MultipleExposureExportTest, EditsDoNotStopItClosingDoesAndTheCallbackMayDropTheState) {
    test::IsolatedEnvironment env;
    Fixture f;
    f.loadTwo(40, 30, 40, 30);
    FakeWorld& w = f.world;
    ExportRun run;
    run.answer = ExportSavePanelResult{f.dir.file("x.png"), {ExportSaveFormat::png, 0.9}};
    auto finishExportRender = [&](std::size_t i) {
        auto& r = w.renders.at(i);
        r.promise->addResult(r.token.isCancelled() ? std::nullopt
                                                   : std::optional(QImage(40, 30, QImage::Format_RGBA8888_Premultiplied)));
        r.promise->finish();
    };

    // An edit (immediate preview) while the export renders leaves the export alone.
    exportMultipleExposure(f.state, run.services());
    const std::size_t exportRender = w.renders.size() - 1;
    EXPECT_FALSE(w.renders[exportRender].maxPixel);
    EXPECT_TRUE(w.renders[0].token.isCancelled());  // the preview render was stopped
    w.now += 200ms;
    f.state->setOffset(false, {3, 3});
    EXPECT_FALSE(w.renders[exportRender].token.isCancelled());
    finishExportRender(exportRender);
    ASSERT_TRUE(test::waitUntil([&] { return !f.state->isExporting(); }));
    EXPECT_TRUE(QFile::exists(f.dir.file("x.png")));

    // Closing during the render: nothing written, no status.
    run.answer = ExportSavePanelResult{f.dir.file("y.png"), {ExportSaveFormat::png, 0.9}};
    exportMultipleExposure(f.state, run.services());
    const std::size_t second = w.renders.size() - 1;
    f.state->reset();
    finishExportRender(second);
    ASSERT_TRUE(test::waitUntil([&] { return !f.state->isExporting(); }));
    EXPECT_FALSE(QFile::exists(f.dir.file("y.png")));
    EXPECT_FALSE(f.state->statusMessage());

    // The success callback resets the state and drops the last outside reference.
    auto state = MultipleExposureEditorState::create(w.environment());
    state->load({writeImage(f.dir, "c.png", 20, 20), writeImage(f.dir, "d.png", 20, 20)});
    std::weak_ptr<MultipleExposureEditorState> weak = state;
    bool told = false;
    state->onExportSuccess = [&](const QString&) {
        told = true;
        state->reset();
        state.reset();
    };
    run.answer = ExportSavePanelResult{f.dir.file("z.png"), {ExportSaveFormat::png, 0.9}};
    exportMultipleExposure(state, run.services());
    finishExportRender(w.renders.size() - 1);
    ASSERT_TRUE(test::waitUntil([&] { return told; }));
    test::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(QFile::exists(f.dir.file("z.png")));
    EXPECT_TRUE(weak.expired());
}
