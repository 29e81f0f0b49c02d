#include "EditorTestSupport.h"
#include "Support/TestSupport.h"

#include "Editor/InpaintMaskWriter.h"
#include "Editor/InpaintStrokeStamps.h"
#include "Inpainting/InpaintMaskCodec.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>

#include <gtest/gtest.h>

#include <atomic>

using namespace quill;
using namespace quill::test;

namespace {

constexpr int kPhotoWidth = 200;
constexpr int kPhotoHeight = 100;

// An editor showing a 200 × 100 photo at full size (display pixels = mask pixels),
// with its own overlay and stroke saves (no operations given).
struct StrokeEditor {
    IsolatedEnvironment environment;
    std::shared_ptr<EditorViewModel> editor = EditorViewModel::create();
    QString path = QDir(environment.root()).filePath(QStringLiteral("photo.jpg"));

    StrokeEditor() { load(path); }
    // A stroke's mask file is written off the main thread: it lands before the folder goes.
    ~StrokeEditor() { EditorViewModel::waitForMaskWrites(); }
    StrokeEditor(const StrokeEditor&) = delete;
    StrokeEditor& operator=(const StrokeEditor&) = delete;
    void load(const QString& photo) {
        EditorViewModel::LoadRequest request;
        request.image = QImage(kPhotoWidth, kPhotoHeight, QImage::Format_RGBA8888);
        request.image.fill(QColor(90, 90, 90));
        editor->loadImage(request);
        editor->setSourceImageURL(photo);
        editor->markDocumentReady();
    }
    // Adjustments as shown once their preview has been rendered.
    void show(const EditAdjustments& adjustments) {
        editor->setAdjustments(adjustments);
        const Size output = editor->outputPixelSize();
        editor->setPreviewImage(QImage(int(output.width), int(output.height), QImage::Format_RGBA8888));
    }
    void click(double x, double y) {
        editor->beginInpaintStroke({x, y});
        editor->endInpaintStroke();
    }
    int paintedCount() const {
        const auto& canvas = editor->inpaintMaskCanvas();
        return canvas ? int(std::ranges::count(canvas->bytes(), std::uint8_t(255))) : 0;
    }
    bool painted(int x, int y) const {
        const auto& canvas = editor->inpaintMaskCanvas();
        return canvas && canvas->bytes()[std::size_t(y) * std::size_t(canvas->width()) + std::size_t(x)] == 255;
    }
};

int discPixels(double cx, double cy, double radius) {
    int count = 0;
    for (int y = 0; y < kPhotoHeight; ++y)
        for (int x = 0; x < kPhotoWidth; ++x) count += (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
    return count;
}

std::optional<InpaintMaskCodec::DecodedMask> storedMask(const QString& file) {
    auto decoded = InpaintMaskCodec::decode(readFile(file));
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
}

void writeMaskFile(const QString& file, int width, int height, std::uint8_t value) {
    const std::vector<std::uint8_t> bytes(std::size_t(width) * std::size_t(height), value);
    ASSERT_TRUE(writeFile(file, *InpaintMaskCodec::encode(width, height, bytes)));
}

}  // namespace

TEST(InpaintStrokeStamps, SpacingFollowsTheRadius) {
    struct Case {
        const char* name;
        Point from, to;
        double radius;
        std::size_t stamps;
    };
    const std::vector<Case> cases{
        {"click", {5, 5}, {5, 5}, 28, 1},
        {"move of half a pixel", {5, 5}, {5.4, 5}, 28, 1},
        {"100 px at radius 28: 7 steps", {0, 0}, {100, 0}, 28, 8},
        {"spacing at least one pixel", {0, 0}, {3, 4}, 0.5, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto centres = inpaintStampCentres(c.from, c.to, c.radius);
        ASSERT_EQ(centres.size(), c.stamps);
        EXPECT_EQ(centres.back(), c.to);
        if (c.stamps > 1) {
            EXPECT_EQ(centres.front(), c.from);
        }
    }
}

TEST(EditorInpaintStrokes, AClickStampsOneDiscAndShortMovesAreDropped) {
    StrokeEditor s;
    s.editor->beginInpaintStroke({50, 40});
    EXPECT_EQ(s.paintedCount(), discPixels(50, 40, 28));
    EXPECT_EQ(s.editor->inpaintMaskDiskPolicy(), InpaintMaskDiskPolicy::mirrorCanvas);

    // Brush size 28: moves shorter than 9.8 mask pixels keep the last point.
    s.editor->continueInpaintStroke({59, 40});
    EXPECT_EQ(s.editor->inpaintStrokeLastPoint(), (Point{50, 40}));
    EXPECT_EQ(s.paintedCount(), discPixels(50, 40, 28));
    s.editor->continueInpaintStroke({60, 40});
    EXPECT_EQ(s.editor->inpaintStrokeLastPoint(), (Point{60, 40}));
    EXPECT_TRUE(s.painted(60 + 27, 40));

    EXPECT_FALSE(s.editor->hasInpaintMask());  // only the stroke's end publishes it
    s.editor->endInpaintStroke();
    EXPECT_TRUE(s.editor->hasInpaintMask());
    EXPECT_FALSE(s.editor->inpaintStrokeLastPoint().has_value());
}

TEST(EditorInpaintStrokes, TheEraserNeedsPaintAndGivesWayToTheBrushOnceAllIsErased) {
    StrokeEditor s;
    s.editor->setInpaintBrushMode(InpaintBrushMode::eraser);
    s.click(50, 40);
    EXPECT_EQ(s.editor->inpaintMaskCanvas(), nullptr);

    s.editor->setInpaintBrushMode(InpaintBrushMode::pan);
    s.click(50, 40);
    EXPECT_EQ(s.editor->inpaintMaskCanvas(), nullptr);

    s.editor->setInpaintBrushMode(InpaintBrushMode::brush);
    s.click(50, 40);
    s.editor->setInpaintBrushMode(InpaintBrushMode::eraser);
    s.editor->beginInpaintStroke({50, 40});
    EXPECT_EQ(s.paintedCount(), 0);
    EXPECT_EQ(s.editor->inpaintBrushMode(), InpaintBrushMode::eraser);  // until the stroke ends
    s.editor->endInpaintStroke();
    EXPECT_FALSE(s.editor->hasInpaintMask());
    EXPECT_FALSE(s.editor->inpaintMaskCanvas()->hasPaint());
    EXPECT_EQ(s.editor->inpaintBrushMode(), InpaintBrushMode::brush);
}

// Clear Mask with the eraser chosen: nothing is left to erase, so the brush is
// chosen again and the next stroke paints.
TEST(EditorInpaintStrokes, ClearingTheMaskGivesTheEraserWayToTheBrush) {
    StrokeEditor s;
    s.click(50, 40);
    s.editor->setInpaintBrushMode(InpaintBrushMode::eraser);
    s.editor->prepareInpaintMaskCanvas(true);
    EXPECT_FALSE(s.editor->hasInpaintMask());
    EXPECT_EQ(s.editor->inpaintBrushMode(), InpaintBrushMode::brush);
    s.click(120, 60);
    EXPECT_EQ(s.paintedCount(), discPixels(120, 60, 28));
    EditorViewModel::waitForMaskWrites();
}

TEST(EditorInpaintStrokes, PointsComeBackThroughTheGeometry) {
    StrokeEditor s;
    // A quarter turn to the left: the photo's right edge is shown at the top, from
    // its top end at the left, so display (x, y) is photo (200 − y, x).
    EditAdjustments turned;
    turned.rotationDegrees = 90;
    s.show(turned);
    ASSERT_EQ(s.editor->displayPixelSize(), (Size{100, 200}));
    s.editor->beginInpaintStroke({10, 20});
    ASSERT_TRUE(s.editor->inpaintStrokeLastPoint().has_value());
    EXPECT_NEAR(s.editor->inpaintStrokeLastPoint()->x, 180, 1);
    EXPECT_NEAR(s.editor->inpaintStrokeLastPoint()->y, 10, 1);
    EXPECT_TRUE(s.painted(180, 10));
    s.editor->endInpaintStroke();

    // A frame around the photo: its border is not the photo.
    StrokeEditor framed;
    EditAdjustments frame;
    frame.frameStyle = PhotoFrameStyle::white;
    frame.frameThickness = 0.2;
    framed.show(frame);
    ASSERT_GT(framed.editor->displayPixelSize().width, kPhotoWidth);
    framed.editor->beginInpaintStroke({1, 1});
    EXPECT_FALSE(framed.editor->inpaintStrokeLastPoint().has_value());
    EXPECT_EQ(framed.paintedCount(), 0);
}

TEST(EditorInpaintStrokes, APaintedMaskOfAnotherSizeBlocksStrokes) {
    StrokeEditor s;
    const auto other = InpaintMaskCanvas::create(400, 200, std::vector<std::uint8_t>(400 * 200, 255));
    s.editor->setInpaintMaskCanvas(other);
    s.click(50, 40);
    EXPECT_EQ(s.editor->inpaintMaskCanvas(), other);
    EXPECT_EQ(std::ranges::count(other->bytes(), std::uint8_t(255)), 400 * 200);

    // An empty one of another size is simply replaced.
    s.editor->setInpaintMaskCanvas(InpaintMaskCanvas::create(400, 200));
    s.click(50, 40);
    EXPECT_EQ(s.editor->inpaintMaskCanvas()->width(), kPhotoWidth);
    EXPECT_EQ(s.paintedCount(), discPixels(50, 40, 28));
}

// ---- the mask files ----

TEST(EditorInpaintMaskFiles, AStrokeWritesTheHiddenFileAndErasingAllDeletesBoth) {
    StrokeEditor s;
    const auto files = inpaintMaskFileURLs(s.path);
    writeMaskFile(files[1], kPhotoWidth, kPhotoHeight, 255);  // an older mask beside the photo
    s.click(50, 40);
    EditorViewModel::waitForMaskWrites();
    QCoreApplication::processEvents();
    const auto stored = storedMask(files[0]);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->bytes, s.editor->inpaintMaskCanvas()->bytes());
    EXPECT_FALSE(QFile::exists(files[1]));

    writeMaskFile(files[1], kPhotoWidth, kPhotoHeight, 255);
    s.editor->setInpaintBrushMode(InpaintBrushMode::eraser);
    s.click(50, 40);
    EditorViewModel::waitForMaskWrites();
    EXPECT_FALSE(QFile::exists(files[0]));
    EXPECT_FALSE(QFile::exists(files[1]));
}

TEST(EditorInpaintMaskFiles, AStoredMaskThatIsNotTakenInStaysUntilTheNextStroke) {
    struct Case {
        const char* name;
        std::function<void(const QString& file)> store;
    };
    const std::vector<Case> cases{
        {"another size", [](const QString& file) { writeMaskFile(file, 40, 20, 255); }},
        {"damaged",
         [](const QString& file) {
             writeMaskFile(file, kPhotoWidth, kPhotoHeight, 255);
             const QByteArray whole = readFile(file);
             ASSERT_TRUE(writeFile(file, whole.left(whole.size() / 2)));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StrokeEditor s;
        const QString file = inpaintMaskFileURLs(s.path)[0];
        c.store(file);
        const QByteArray before = readFile(file);
        QCoro::waitFor(s.editor->loadInpaintMaskAndWait());
        EXPECT_EQ(s.editor->inpaintMaskCanvas(), nullptr);
        EXPECT_EQ(s.editor->inpaintMaskDiskPolicy(), InpaintMaskDiskPolicy::unknown);
        ASSERT_TRUE(QCoro::waitFor(s.editor->saveInpaintMaskToDisk(s.path)).has_value());
        EXPECT_EQ(readFile(file), before);

        s.click(50, 40);
        EditorViewModel::waitForMaskWrites();
        const auto stored = storedMask(file);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->width, kPhotoWidth);
        EXPECT_EQ(stored->bytes, s.editor->inpaintMaskCanvas()->bytes());
    }
}

TEST(EditorInpaintMaskFiles, AfterRapidStrokesAndAClearTheDiskHoldsTheLastCanvas) {
    StrokeEditor s;
    const auto files = inpaintMaskFileURLs(s.path);
    s.click(20, 20);
    s.click(120, 60);
    s.editor->prepareInpaintMaskCanvas(true);
    EditorViewModel::waitForMaskWrites();
    EXPECT_FALSE(QFile::exists(files[0]));
    s.click(150, 50);
    s.click(160, 50);
    EditorViewModel::waitForMaskWrites();
    const auto stored = storedMask(files[0]);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->bytes, s.editor->inpaintMaskCanvas()->bytes());
    EXPECT_EQ(s.paintedCount(), int(std::ranges::count(stored->bytes, std::uint8_t(255))));
}

// Clear Mask while a slow write is still queued: the main thread goes on at once,
// and the delete runs after that write, so no mask file is left behind.
TEST(EditorInpaintMaskFiles, ClearingTheMaskDoesNotWaitForQueuedWritesAndDeletesAfterThem) {
    StrokeEditor s;
    const auto files = inpaintMaskFileURLs(s.path);
    QSemaphore release;
    std::atomic<bool> releasedInTime{false};
    inpaintMaskWriter().submit([&] {
        // Bounded, so that a clear that waits for this job fails the test instead of hanging it.
        releasedInTime = release.tryAcquire(1, 10000);
        writeMaskFile(files[0], kPhotoWidth, kPhotoHeight, 255);
    });
    s.click(50, 40);
    s.editor->prepareInpaintMaskCanvas(true);
    release.release();
    EditorViewModel::waitForMaskWrites();
    EXPECT_TRUE(releasedInTime);
    EXPECT_FALSE(QFile::exists(files[0]));
    EXPECT_FALSE(QFile::exists(files[1]));
    EXPECT_EQ(s.editor->inpaintMaskDiskPolicy(), InpaintMaskDiskPolicy::mirrorCanvas);
}

TEST(EditorInpaintMaskFiles, OpeningAnotherPhotoRightAfterAStrokeLeavesBothPhotosFiles) {
    StrokeEditor s;
    const QString other = QDir(s.environment.root()).filePath(QStringLiteral("other.jpg"));
    const QString first = inpaintMaskFileURLs(s.path)[0], second = inpaintMaskFileURLs(other)[0];
    writeMaskFile(first, kPhotoWidth, kPhotoHeight, 255);
    writeMaskFile(second, kPhotoWidth, kPhotoHeight, 0);
    const QByteArray firstBefore = readFile(first), secondBefore = readFile(second);

    // The stored mask is still being read when the stroke ends, so its save waits.
    s.editor->startInpaintMaskLoad();
    // The read runs on the pool; on a busy machine it can end before the stroke,
    // and then there is no race left to test.
    if (s.editor->inpaintMaskLoadTask().isFinished()) GTEST_SKIP() << "the stored mask was read before the stroke";
    s.click(50, 40);
    const TaskHandle firstLoad = s.editor->inpaintMaskLoadTask();
    s.load(other);
    QCoro::waitFor(s.editor->loadInpaintMaskAndWait());  // the next photo's own (empty) mask
    ASSERT_TRUE(waitUntil([&] { return firstLoad.isFinished(); }));
    QCoreApplication::processEvents();
    EditorViewModel::waitForMaskWrites();
    EXPECT_EQ(readFile(first), firstBefore);
    EXPECT_EQ(readFile(second), secondBefore);
}
