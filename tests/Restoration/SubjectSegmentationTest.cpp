// Subject masks and background removal through the installed segmentation model:
// unavailable without one, masks and cut-outs placed at the origin, no subject,
// broken models, and one request at a time on the segmentation queue.
#include "Restoration/BackgroundRemovalService.h"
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

// Masks of 160 × 160 drawn as a person is: a head of side f (the face box) on a
// neck and shoulders 2.5 f wide reaching `drop` face heights below the chin, placed
// at several places and sizes; and the shapes a people-only model gives on fur or
// fruit, with the false face a detector gives there. Only the person shapes with
// their own face are a person.
TEST(PersonMaskCore, APersonIsAFaceWithABodyUnderIt) {
    constexpr int side = kMaskSide;
    // A face box of side f with its top left at (x, top), rows from the top, as a
    // normalised rectangle with the origin at the lower left.
    const auto face = [](double x, double top, double f) {
        return Rect{x / side, 1 - (top + f) / side, f / side, f / side};
    };
    const auto person = [&](int x, int top, int f, double drop, double shoulders) {
        Shape s;
        s.fill(x, top, f, f);  // the head
        const int body = int(shoulders * f);
        s.fill(x + f / 2 - body / 2, top + f, body, int(drop * f));  // neck, shoulders, torso
        return s;
    };
    struct Case {
        std::string name;
        Shape shape;
        std::vector<Rect> faces;
        bool isPerson;
    };
    std::vector<Case> cases;
    for (const int f : {10, 16, 24})
        for (const int x : {8, 60, 120}) {
            if (x + f / 2 + int(1.5 * f) > side) continue;
            const std::string at = std::to_string(f) + " at " + std::to_string(x);
            const int top = 4;
            cases.push_back({"head and shoulders " + at, person(x, top, f, 2, 2.5), {face(x, top, f)}, true});
            cases.push_back({"half figure " + at, person(x, top, f, 4, 2.5), {face(x, top, f)}, true});
            cases.push_back({"the figure, its face elsewhere " + at, person(x, top, f, 4, 2.5),
                             {face(x > 60 ? 10 : 130, 100, f)}, false});
            cases.push_back({"the figure, no face found " + at, person(x, top, f, 4, 2.5), {}, false});
            cases.push_back({"a face with nothing under it " + at, person(x, top, f, 0.3, 2.5), {face(x, top, f)}, false});
            cases.push_back({"a face on a bar " + at, person(x, top, f, 4, 0.5), {face(x, top, f)}, false});
        }
    // Arms a little out: 5 face widths across the shoulders; a field 10 face widths wide is no body.
    cases.push_back({"arms out", person(50, 4, 10, 4, 5), {face(50, 4, 10)}, true});
    cases.push_back({"a face on a wide field", person(50, 4, 10, 4, 10), {face(50, 4, 10)}, false});
    // Fur filling the frame with a small false face in it: a region far longer and
    // wider than a body under that face.
    Shape fur;
    fur.fill(0, 0, side, side);
    cases.push_back({"fur with a false face", fur, {face(70, 20, 10)}, false});
    // Fruit filling most of the frame with a false face as large as the fruit.
    Shape fruit;
    fruit.fill(20, 20, 120, 120);
    cases.push_back({"a fruit with a false face", fruit, {face(20, 20, 120)}, false});
    for (const Case& c : cases)
        EXPECT_EQ(hasPersonUnderAFace(c.shape.mask.data(), side, side, 1e6, c.faces), c.isPerson) << c.name;
    // A figure too small for the core rule is no person, whatever its face.
    const Case small{"tiny", person(10, 4, 3, 4, 2.5), {face(10, 4, 3)}, false};
    EXPECT_FALSE(hasPersonUnderAFace(small.shape.mask.data(), side, side, 1e6, small.faces));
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
