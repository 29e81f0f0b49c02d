// Subject masks and background removal through the installed segmentation model:
// unavailable without one, masks and cut-outs placed at the origin, no subject,
// broken models, and one request at a time on the segmentation queue.
#include "Restoration/BackgroundRemovalService.h"
#include "Restoration/PersonDetection.h"
#include "Restoration/PersonMaskCore.h"
#include "Restoration/SubjectSegmentationService.h"

#include "Platform/Imaging/RenderContext.h"
#include "Restoration/ModelLocations.h"
#include "Support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace quill;
namespace Segmentation = quill::SubjectSegmentationService;
namespace Removal = quill::BackgroundRemovalService;

namespace {

class SegmentationModels : public ::testing::Test {
protected:
    void SetUp() override {
        setApplicationResourcesDirectory(resources_.path());
        SegmentationModelResolver::releaseCachedModels();
    }
    void TearDown() override {
        SegmentationModelResolver::releaseCachedModels();
        setApplicationResourcesDirectory({});
    }
    void install(const char* model) const {
        const QString path = resources_.path() + QStringLiteral("/SubjectSegmentation.onnx");
        QFile::remove(path);
        SegmentationModelResolver::releaseCachedModels();
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUILL_TEST_MODELS "/") + QLatin1String(model), path));
    }
    void installBytes(const QByteArray& bytes) const {
        QFile f(resources_.path() + QStringLiteral("/SubjectSegmentation.onnx"));
        SegmentationModelResolver::releaseCachedModels();
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    test::IsolatedEnvironment environment_;
    test::TempDir resources_;
};

// 40 × 30: a dark ground on the left, a bright subject (red above 0.5) on the right.
Bitmap subjectOnTheRight() {
    Bitmap b = *Bitmap::allocate(40, 30);
    for (int y = 0; y < 30; ++y) {
        std::uint8_t* row = b.mutableRow(y);
        for (int x = 0; x < 40; ++x) {
            const bool subject = x >= 20;
            row[4 * x] = subject ? 230 : 20;
            row[4 * x + 1] = subject ? 150 : 60;
            row[4 * x + 2] = subject ? 40 : 90;
            row[4 * x + 3] = 255;
        }
    }
    return b;
}

}  // namespace

TEST_F(SegmentationModels, WithoutAModelBothServicesAreUnavailable) {
    const Image photo = Image::fromBitmap(subjectOnTheRight());
    EXPECT_FALSE(SegmentationModelResolver::isModelAvailable(SegmentationModelKind::subject));
    EXPECT_EQ(Segmentation::foregroundMask(photo), std::unexpected(SegmentationError::unavailable));
    EXPECT_EQ(Removal::cutOut(photo), std::unexpected(RemovalError::unavailable));
    EXPECT_EQ(QCoro::waitFor(Segmentation::segment(photo)), std::unexpected(SegmentationError::unavailable));
    EXPECT_EQ(QCoro::waitFor(Removal::removeBackground(photo)), std::unexpected(RemovalError::unavailable));
}

TEST_F(SegmentationModels, ASubjectModelThatIsThePersonModelFindsPeopleOnly) {
    EXPECT_FALSE(SegmentationModelResolver::isSubjectModelPeopleOnly());  // neither installed
    install("SegmentationThreshold.onnx");
    EXPECT_FALSE(SegmentationModelResolver::isSubjectModelPeopleOnly());  // no person model
    const QString person = resources_.path() + QStringLiteral("/PersonSegmentation.onnx");
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUILL_TEST_MODELS "/SegmentationThreshold.onnx"), person));
    EXPECT_TRUE(SegmentationModelResolver::isSubjectModelPeopleOnly());  // the same file twice
    install("SegmentationEmpty.onnx");
    EXPECT_FALSE(SegmentationModelResolver::isSubjectModelPeopleOnly());  // a model of its own
}

TEST_F(SegmentationModels, MaskAndCutOutStartAtTheOriginAndFollowTheSubject) {
    install("SegmentationThreshold.onnx");
    const Bitmap source = subjectOnTheRight();
    const Image photo = Image::fromBitmap(source).translated(300, 200);

    const auto mask = QCoro::waitFor(Segmentation::segment(photo));
    ASSERT_TRUE(mask.has_value());
    EXPECT_EQ(mask->extent(), (Rect{0, 0, 40, 30}));
    const RenderContext context;
    const auto maskPixels = context.renderPlane(*mask, mask->extent());
    ASSERT_TRUE(maskPixels.has_value());
    for (const int x : {0, 10, 18, 21, 30, 39}) EXPECT_EQ(maskPixels->rowFromTop(15)[4 * x], x >= 20 ? 1.0f : 0.0f) << x;

    const auto cut = QCoro::waitFor(Removal::removeBackground(photo));
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->extent(), (Rect{0, 0, 40, 30}));
    const auto cutPixels = context.renderBitmap(*cut, cut->extent());
    ASSERT_TRUE(cutPixels.has_value());
    for (const int y : {0, 14, 29}) {
        for (const int x : {0, 19, 20, 39}) {
            const std::uint8_t* p = cutPixels->row(y) + 4 * x;
            if (x < 20) {
                EXPECT_EQ(p[3], 0) << x << "," << y;
            } else {
                EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{230, 150, 40, 255})) << x << "," << y;
            }
        }
    }
}

TEST_F(SegmentationModels, NoSubjectAndBrokenModelsAreReported) {
    struct Case {
        const char* model;  // null: a file that is not a model
        bool darkPhoto;
        SegmentationError segmentation;
        RemovalError removal;
    };
    const Case cases[] = {
        {"SegmentationThreshold.onnx", true, SegmentationError::noForeground, RemovalError::noForeground},  // empty wall
        {"SegmentationEmpty.onnx", false, SegmentationError::noForeground, RemovalError::noForeground},
        {"Float16Output.onnx", false, SegmentationError::visionFailed, RemovalError::visionFailed},  // unreadable output
        {nullptr, false, SegmentationError::visionFailed, RemovalError::visionFailed},
    };
    for (const Case& c : cases) {
        if (c.model)
            install(c.model);
        else
            installBytes(QByteArray(2048, '\x5a'));
        const Image photo = c.darkPhoto ? Image::constantSRGBColor(0.1, 0.3, 0.2).cropped({0, 0, 32, 24})
                                        : Image::fromBitmap(subjectOnTheRight());
        const char* name = c.model ? c.model : "garbage";
        EXPECT_EQ(Segmentation::foregroundMask(photo), std::unexpected(c.segmentation)) << name;
        EXPECT_EQ(Removal::cutOut(photo), std::unexpected(c.removal)) << name;
    }
    install("SegmentationThreshold.onnx");
    const Image tiny = Image::fromBitmap(subjectOnTheRight()).cropped({0, 0, 1, 30});
    EXPECT_EQ(Segmentation::foregroundMask(tiny), std::unexpected(SegmentationError::visionFailed));
}

TEST(PersonMaskCore, OnlyAConfidentRegionOfMeaningfulSizeIsAPerson) {
    struct Block {
        int x, y, side;
        std::uint8_t value;
    };
    struct Case {
        const char* name;
        std::vector<Block> blocks;
        double photoPixels;
        bool person;
    };
    std::vector<Block> specks;  // 25 confident 3 × 3 specks: 2.25 % of the mask together, none 1 % alone
    for (int i = 0; i < 25; ++i) specks.push_back({(i % 5) * 20 + 2, (i / 5) * 20 + 2, 3, 255});
    const Case cases[] = {
        {"a confident figure", {{20, 10, 30, 230}}, 1e6, true},
        {"the same figure, unsure", {{20, 10, 30, 190}}, 1e6, false},
        {"specks", specks, 1e6, false},
        {"a confident blob under 1 %", {{40, 40, 9, 255}}, 1e6, false},
        {"a figure of a few dozen photo pixels", {{20, 10, 30, 230}}, 400, false},
        {"two blocks touching at a corner only", {{0, 0, 8, 255}, {8, 8, 8, 255}}, 1e6, false},
        {"two blocks sharing an edge", {{0, 0, 8, 255}, {8, 0, 8, 255}}, 1e6, true},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> mask(100 * 100, 90);
        for (const Block& b : c.blocks)
            for (int y = b.y; y < b.y + b.side; ++y)
                for (int x = b.x; x < b.x + b.side; ++x) mask[std::size_t(y) * 100 + std::size_t(x)] = b.value;
        EXPECT_EQ(hasConfidentPersonCore(mask.data(), 100, 100, c.photoPixels), c.person) << c.name;
    }
    EXPECT_FALSE(hasConfidentPersonCore(nullptr, 100, 100, 1e6));
}

namespace {

constexpr int kMaskSide = 160;

// A 160 × 160 mask, unsure (40) everywhere until filled.
struct Shape {
    std::vector<std::uint8_t> mask = std::vector<std::uint8_t>(std::size_t(kMaskSide) * kMaskSide, 40);
    void fill(int x0, int top, int w, int h, std::uint8_t v = 250) {
        for (int y = std::max(top, 0); y < std::min(top + h, kMaskSide); ++y)
            for (int x = std::max(x0, 0); x < std::min(x0 + w, kMaskSide); ++x)
                mask[std::size_t(y) * kMaskSide + std::size_t(x)] = v;
    }
};

}  // namespace

// A 160 × 160 mask with figures in it and the people a detector finds: the mask is
// kept inside each box grown by a tenth of its size and cleared elsewhere, and
// what remains tells whether a person is there.
TEST(PersonMaskCore, TheMaskIsKeptOnlyWhereAPersonIsDetected) {
    constexpr int side = kMaskSide;
    // A box with its top left at (x, top), rows from the top, normalised with the origin at the lower left.
    const auto box = [](double x, double top, double w, double h) {
        return Rect{x / side, 1 - (top + h) / side, w / side, h / side};
    };
    const auto at = [](const Shape& s, int x, int top) { return s.mask[std::size_t(top) * kMaskSide + std::size_t(x)]; };
    Shape two;
    two.fill(10, 20, 30, 100);  // a figure on the left
    two.fill(100, 20, 40, 40);  // a dog on the right
    struct Case {
        const char* name;
        std::vector<Rect> people;
        std::size_t kept;     // confident pixels left
        bool leftKept, rightKept;
    };
    const Case cases[] = {
        {"nobody detected", {}, 0, false, false},
        {"the figure", {box(10, 20, 30, 100)}, 30 * 100, true, false},
        {"a box cutting the figure's arm: its margin keeps it", {box(12, 22, 26, 96)}, 30 * 100, true, false},
        {"both", {box(10, 20, 30, 100), box(100, 20, 40, 40)}, 30 * 100 + 40 * 40, true, true},
        {"a box over empty ground", {box(50, 130, 30, 20)}, 0, false, false},
    };
    for (const Case& c : cases) {
        Shape s = two;
        EXPECT_EQ(keepMaskInPeople(s.mask.data(), side, side, c.people), c.kept) << c.name;
        EXPECT_EQ(at(s, 25, 70) == 250, c.leftKept) << c.name;
        EXPECT_EQ(at(s, 120, 40) == 250, c.rightKept) << c.name;
        EXPECT_EQ(at(s, 5, 150), 0) << c.name;  // the unsure ground outside every box
    }
    // A box reaching past the mask's edges is clipped to it.
    Shape edge;
    edge.fill(0, 0, side, side);
    EXPECT_EQ(keepMaskInPeople(edge.mask.data(), side, side, {box(-20, -20, 60, 60)}), std::size_t(46 * 46));
    EXPECT_EQ(keepMaskInPeople(nullptr, side, side, {box(0, 0, 10, 10)}), 0u);
}

TEST_F(SegmentationModels, APeopleOnlyModelFindsNoPersonInASmallConfidentBlob) {
    install("SegmentationThreshold.onnx");
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUILL_TEST_MODELS "/SegmentationThreshold.onnx"),
                            resources_.path() + QStringLiteral("/PersonSegmentation.onnx")));
    // 400 × 300, dark, with a bright patch of 12 × 12 (0.12 %) or 160 × 200 (27 %).
    const auto photo = [](int side, int high) {
        Bitmap b = *Bitmap::allocate(400, 300);
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x) {
                const bool lit = x >= 100 && x < 100 + side && y >= 50 && y < 50 + high;
                std::uint8_t* p = b.mutableRow(y) + 4 * x;
                p[0] = lit ? 230 : 20, p[1] = lit ? 150 : 60, p[2] = lit ? 40 : 90, p[3] = 255;
            }
        return Image::fromBitmap(b);
    };
    EXPECT_EQ(Segmentation::foregroundMask(photo(12, 12)), std::unexpected(SegmentationError::noForeground));
    EXPECT_EQ(Removal::cutOut(photo(12, 12)), std::unexpected(RemovalError::noForeground));
    const auto person = Segmentation::runOnSegmentationQueue(
        [&] { return Segmentation::maskOnQueue(SegmentationModelKind::person, photo(12, 12)); });
    EXPECT_EQ(person, std::unexpected(SegmentationError::noForeground));
    EXPECT_TRUE(Segmentation::foregroundMask(photo(160, 200)));
    EXPECT_TRUE(Removal::cutOut(photo(160, 200)));
}

// With a person detector installed, a people-only model's mask is kept where the
// detector finds a person and nowhere else: a 300 × 300 photo with two bright
// figures (the left one a person to the stand-in detector, the right one not) and a
// small bright patch inside the person's box. No person detected: no person, however
// large and confident the mask.
TEST_F(SegmentationModels, APeopleOnlyModelKeepsItsMaskWhereTheDetectorFindsAPerson) {
    install("SegmentationThreshold.onnx");
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUILL_TEST_MODELS "/SegmentationThreshold.onnx"),
                            resources_.path() + QStringLiteral("/PersonSegmentation.onnx")));
    const auto lit = [](int x, int y, int x0, int top, int w, int h) {
        return x >= x0 && x < x0 + w && y >= top && y < top + h;
    };
    const auto scene = [&](bool bigLeft) {
        Bitmap b = *Bitmap::allocate(300, 300);
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 300; ++x) {
                const bool on = (bigLeft ? lit(x, y, 40, 70, 40, 160) : lit(x, y, 50, 120, 6, 6)) ||
                                lit(x, y, 220, 70, 50, 160);
                std::uint8_t* p = b.mutableRow(y) + 4 * x;
                p[0] = on ? 230 : 20, p[1] = on ? 150 : 60, p[2] = on ? 40 : 90, p[3] = 255;
            }
        return Image::fromBitmap(b);
    };
    const auto detector = [&](const char* model) {
        const QString path = resources_.path() + QStringLiteral("/PersonDetection.onnx");
        QFile::remove(path);
        releaseCachedPersonDetector();
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUILL_TEST_MODELS "/") + QLatin1String(model), path));
    };
    const auto meanOn = [](const Image& mask, int x0, int top, int w, int h) {
        const auto m = RenderContext().renderBitmap(mask, {0, 0, 300, 300});
        double sum = 0;
        for (int y = top; y < top + h; ++y)
            for (int x = x0; x < x0 + w; ++x) sum += m->row(y)[4 * x];
        return sum / (255.0 * w * h);
    };

    detector("PersonDetectionLeft.onnx");
    for (const bool bigLeft : {true, false}) {
        SCOPED_TRACE(bigLeft ? "a figure on the left" : "a small patch on the left");
        const auto mask = Segmentation::foregroundMask(scene(bigLeft));
        ASSERT_TRUE(mask);
        if (bigLeft) EXPECT_GT(meanOn(*mask, 45, 80, 30, 140), 0.9);
        else EXPECT_GT(meanOn(*mask, 51, 121, 4, 4), 0.9);  // under the core rule's 1 %, yet a person's
        EXPECT_LT(meanOn(*mask, 225, 80, 40, 140), 0.05);   // the figure no person stands on
        EXPECT_TRUE(Removal::cutOut(scene(bigLeft)));
    }
    detector("PersonDetectionNone.onnx");
    EXPECT_EQ(Segmentation::foregroundMask(scene(true)), std::unexpected(SegmentationError::noForeground));
    EXPECT_EQ(Removal::cutOut(scene(true)), std::unexpected(RemovalError::noForeground));
    const auto person = Segmentation::runOnSegmentationQueue(
        [&] { return Segmentation::maskOnQueue(SegmentationModelKind::person, scene(true)); });
    EXPECT_EQ(person, std::unexpected(SegmentationError::noForeground));
    releaseCachedPersonDetector();
}

TEST(SegmentationErrors, RemovalErrorsMirrorSegmentationErrors) {
    EXPECT_EQ(Removal::removalError(SegmentationError::unavailable), RemovalError::unavailable);
    EXPECT_EQ(Removal::removalError(SegmentationError::noForeground), RemovalError::noForeground);
    EXPECT_EQ(Removal::removalError(SegmentationError::visionFailed), RemovalError::visionFailed);
}

TEST_F(SegmentationModels, RequestsRunOneAtATimeOnTheQueue) {
    // Two callers at once: the second job starts only after the first has returned.
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    std::vector<int> order;
    std::mutex orderMutex;
    const auto job = [&](int id) {
        return Segmentation::runOnSegmentationQueue([&, id] {
            if (running.fetch_add(1) != 0) ++overlaps;
            {
                std::lock_guard lock(orderMutex);
                order.push_back(id);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            {
                std::lock_guard lock(orderMutex);
                order.push_back(-id);
            }
            running.fetch_sub(1);
            return id;
        });
    };
    std::thread first([&] { EXPECT_EQ(job(1), 1); });
    std::thread second([&] { EXPECT_EQ(job(2), 2); });
    first.join();
    second.join();
    EXPECT_EQ(overlaps.load(), 0);
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[1], -order[0]);  // the first job ended before the other began

    // Real requests from two threads both complete through the same queue.
    install("SegmentationThreshold.onnx");
    const Image photo = Image::fromBitmap(subjectOnTheRight());
    std::expected<Image, SegmentationError> a;
    std::expected<Image, RemovalError> b;
    std::thread ta([&] { a = Segmentation::foregroundMask(photo); });
    std::thread tb([&] { b = Removal::cutOut(photo); });
    ta.join();
    tb.join();
    EXPECT_TRUE(a.has_value());
    EXPECT_TRUE(b.has_value());
}

// The person detector enlarges a photo at most kPersonMaximumEnlargement times: a
// smaller one is centred, smaller, in the input, and the boxes come back through
// that frame. The stand-in finds a person over x 0.1…0.3 of its 64 × 64 input.
TEST_F(SegmentationModels, ThePersonDetectorEnlargesASmallPhotoAtMostTwice) {
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUILL_TEST_MODELS "/PersonDetectionLeft.onnx"),
                            resources_.path() + QStringLiteral("/PersonDetection.onnx")));
    releaseCachedPersonDetector();
    struct Case {
        int side;
        double x0, x1;  // the box, normalised to the photo
    };
    // 16 pixels: shown at 32 in the middle of the input, over input x 16…48.
    for (const Case& c : {Case{16, 0.0, 0.1}, Case{32, 0.1, 0.3}, Case{300, 0.1, 0.3}}) {
        SCOPED_TRACE(c.side);
        const Image photo = Image::constantColor({0.5, 0.5, 0.5, 1}).cropped({0, 0, double(c.side), double(c.side)});
        const auto people = detectPeople(photo);
        ASSERT_TRUE(people && *people);
        ASSERT_EQ((*people)->size(), 1u);
        EXPECT_NEAR((*people)->front().box.minX(), c.x0, 1e-6);
        EXPECT_NEAR((*people)->front().box.maxX(), c.x1, 1e-6);
    }
    releaseCachedPersonDetector();
}

// The corner tiles are searched only when the whole pass, finding no one, glimpses
// someone (a row at kPersonLookCloserScore or more). The stand-in is as sure of a
// person in the middle of its input as the input is red; the photo is black but
// for a red square at its top left, which fills the top-left tile (0.6 of each side)
// more than the whole.
TEST_F(SegmentationModels, TheCornerTilesAreSearchedOnlyWhereTheWholePassGlimpsesSomeone) {
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUILL_TEST_MODELS "/PersonDetectionRed.onnx"),
                            resources_.path() + QStringLiteral("/PersonDetection.onnx")));
    releaseCachedPersonDetector();
    const auto photo = [](int side) {
        Bitmap b = *Bitmap::allocate(300, 300);
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 300; ++x) {
                std::uint8_t* p = b.mutableRow(y) + 4 * x;
                p[0] = x < side && y < side ? 255 : 0, p[1] = p[2] = 0, p[3] = 255;
            }
        return Image::fromBitmap(b);
    };
    struct Case {
        int side;     // the red square's; the whole pass scores (side / 300)², the top-left tile (side / 180)²
        int found;    // 0 nobody, 1 in the whole pass, 2 in the top-left tile
    };
    for (const Case& c : {Case{150, 0}, Case{175, 2}, Case{240, 1}}) {
        SCOPED_TRACE(c.side);
        const auto people = detectPeople(photo(c.side));
        ASSERT_TRUE(people && *people);
        if (c.found == 0) {
            EXPECT_TRUE((*people)->empty());  // 0.25 to the whole pass: not searched, though the tile sees 0.69
            continue;
        }
        ASSERT_FALSE((*people)->empty());
        const Rect box = (*people)->front().box;
        // The whole pass's box spans 0.3…0.7 of the photo; the top-left tile's, 0.3…0.7
        // of that tile (x 0…0.6, y 0.4…1 with the origin at the lower left).
        EXPECT_NEAR(box.minX(), c.found == 1 ? 0.3 : 0.18, 0.01);
        EXPECT_NEAR(box.maxY(), c.found == 1 ? 0.7 : 0.82, 0.01);
    }
    releaseCachedPersonDetector();
}
