// Face detection: the primary/fallback rule, the size rule and extent offsets
// with stub stages; the model output contract; the cascade on a drawn face and,
// when OpenCV's sample data is installed, on a real photograph.
#include "Restoration/CascadeFaceDetector.h"
#include "Restoration/FaceDetection.h"
#include "Restoration/FaceDetectionModel.h"

#include "Platform/ImageIO/ImageSource.h"
#include "Support/TestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace quill;

namespace {

using Boxes = std::vector<Rect>;
using Primary = std::expected<Boxes, FaceDetectionError>;

Image canvas(double x, double y, int w, int h) {
    return Image::constantSRGBColor(0.5, 0.5, 0.5).cropped({x, y, double(w), double(h)});
}

struct Stubs {
    Stubs(Boxes p, Boxes f) : primary(std::move(p)), fallback(std::move(f)) {}
    Stubs(FaceDetectionError e, Boxes f) : error(std::move(e)), fallback(std::move(f)) {}
    Boxes primary;
    std::optional<FaceDetectionError> error;
    Boxes fallback;
    int fallbackBuilt = 0;
    int fallbackRuns = 0;
    Rect seenSize;

    HybridFaceDetector detector() {
        return HybridFaceDetector([this](const Image&) -> Primary {
                                      if (error) return std::unexpected(*error);
                                      return primary;
                                  },
                                  [this]() -> std::optional<HybridFaceDetector::FallbackStage> {
                                      ++fallbackBuilt;
                                      return [this](const Bitmap& b) {
                                          ++fallbackRuns;
                                          seenSize = {0, 0, double(b.width()), double(b.height())};
                                          return fallback;
                                      };
                                  });
    }
};

// A grey-level face: a lit oval on a dark ground with brows, eyes, a nose shadow
// and a mouth, the light and dark pattern a frontal-face cascade looks for. The
// face occupies about (cx ± 0.5 s, cy ± 0.65 s) in image coordinates (y up).
Bitmap drawnFace(int width, int height, double cx, double cy, double s) {
    auto made = Bitmap::allocate(width, height);
    Bitmap b = *made;
    const double fy = height - cy;  // rows from the top
    auto inEllipse = [](double x, double y, double ex, double ey, double rx, double ry) {
        const double dx = (x - ex) / rx, dy = (y - ey) / ry;
        return dx * dx + dy * dy <= 1;
    };
    for (int r = 0; r < height; ++r) {
        std::uint8_t* row = b.mutableRow(r);
        for (int c = 0; c < width; ++c) {
            const double x = c + 0.5, y = r + 0.5;
            int v = 40;
            if (inEllipse(x, y, cx, fy, 0.5 * s, 0.65 * s)) {
                v = 200;
                for (double side : {-1.0, 1.0}) {
                    if (inEllipse(x, y, cx + side * 0.2 * s, fy - 0.22 * s, 0.13 * s, 0.035 * s)) v = 60;   // brow
                    if (inEllipse(x, y, cx + side * 0.2 * s, fy - 0.1 * s, 0.09 * s, 0.05 * s)) v = 30;    // eye
                }
                if (inEllipse(x, y, cx, fy + 0.12 * s, 0.06 * s, 0.1 * s)) v = 150;                       // nose
                if (inEllipse(x, y, cx, fy + 0.33 * s, 0.17 * s, 0.045 * s)) v = 70;                      // mouth
            }
            row[4 * c] = row[4 * c + 1] = row[4 * c + 2] = std::uint8_t(v);
            row[4 * c + 3] = 255;
        }
    }
    return b;
}

bool covers(const Rect& found, double cx, double cy) { return found.contains({cx, cy}); }

std::vector<Rect> boxes(const std::vector<DetectedFace>& faces) {
    std::vector<Rect> out;
    for (const auto& f : faces) out.push_back(f.boundingBox);
    return out;
}

}  // namespace

TEST(HybridFaceDetector, TheFallbackRunsOnlyWhenThePrimaryFindsNone) {
    const Image image = canvas(0, 0, 100, 50);
    {  // two faces from the primary, in its order; the fallback's faces elsewhere are not asked for
        Stubs s{Boxes{{0.1, 0.2, 0.2, 0.4}, {0.5, 0.5, 0.3, 0.4}},
                {{15, 15, 12, 12}, {82, 2, 12, 12}, {70, 30, 20, 15}}};
        const auto faces = s.detector().detectFaces(image);
        ASSERT_TRUE(faces);
        EXPECT_EQ(boxes(*faces), (std::vector<Rect>{{10, 10, 20, 20}, {50, 25, 30, 20}}));
        EXPECT_EQ(s.fallbackRuns, 0);
    }
    {  // the primary's faces all too small count as none found
        Stubs s{Boxes{{0.1, 0.2, 0.05, 0.1}}, {{82, 2, 12, 12}}};
        const auto faces = s.detector().detectFaces(image);
        ASSERT_TRUE(faces);
        EXPECT_EQ(boxes(*faces), (std::vector<Rect>{{82, 2, 12, 12}}));
    }
    {  // the fallback's faces do not suppress each other, and tiny ones stay out
        Stubs s{Boxes{}, {{3, 4, 20, 21}, {10, 10, 20, 20}, {60, 10, 8, 30}}};
        const auto faces = s.detector().detectFaces(image);
        ASSERT_TRUE(faces);
        EXPECT_EQ(boxes(*faces), (std::vector<Rect>{{3, 4, 20, 21}, {10, 10, 20, 20}}));
    }
    {  // none from the primary: the fallback's
        Stubs s{Boxes{}, {{3, 4, 20, 21}}};
        const auto faces = s.detector().detectFaces(image);
        ASSERT_TRUE(faces);
        EXPECT_EQ(boxes(*faces), (std::vector<Rect>{{3, 4, 20, 21}}));
        EXPECT_EQ(s.seenSize, (Rect{0, 0, 100, 50}));
    }
    {  // the primary's internal error: the fallback's result, no error
        Stubs s{FaceDetectionError{FaceDetectionError::Kind::internalError, "x"}, {{3, 4, 20, 21}}};
        const auto faces = s.detector().detectFaces(image);
        ASSERT_TRUE(faces);
        EXPECT_EQ(faces->size(), 1u);
    }
    {  // any other error reaches the caller and the fallback is not tried
        Stubs s{FaceDetectionError{FaceDetectionError::Kind::failed, "bad output"}, {{3, 4, 20, 21}}};
        const auto faces = s.detector().detectFaces(image);
        ASSERT_FALSE(faces);
        EXPECT_EQ(faces.error().message, "bad output");
        EXPECT_EQ(s.fallbackBuilt, 0);
    }
    {  // a fallback that cannot be built: no faces
        HybridFaceDetector d([](const Image&) { return Primary{Boxes{}}; }, [] { return std::nullopt; });
        const auto faces = d.detectFaces(image);
        ASSERT_TRUE(faces);
        EXPECT_TRUE(faces->empty());
    }
}

// A primary that knows the fallback has nothing to find (a person detector saw
// nobody) keeps the cascade from running when it finds no face; its faces, when it
// finds any, are the answer either way.
TEST(HybridFaceDetector, APrimaryCanRuleTheFallbackOut) {
    const Image image = canvas(0, 0, 100, 50);
    struct Case {
        Boxes primary;
        bool fallbackWanted;
        std::vector<Rect> faces;
        int fallbackBuilt;
    };
    for (const Case& c : {Case{Boxes{}, false, {}, 0}, Case{Boxes{}, true, {{3, 4, 20, 21}}, 1},
                          Case{Boxes{{0.1, 0.2, 0.2, 0.4}}, false, {{10, 10, 20, 20}}, 0},
                          Case{Boxes{{0.1, 0.2, 0.05, 0.1}}, false, {}, 0}}) {
        SCOPED_TRACE(testing::Message() << c.primary.size() << " primary boxes, fallback wanted " << c.fallbackWanted);
        int built = 0;
        const auto d = HybridFaceDetector::searching(
            [&](const Image&) -> std::expected<HybridFaceDetector::PrimaryFaces, FaceDetectionError> {
                return HybridFaceDetector::PrimaryFaces{c.primary, c.fallbackWanted};
            },
            [&]() -> std::optional<HybridFaceDetector::FallbackStage> {
                ++built;
                return [](const Bitmap&) { return Boxes{{3, 4, 20, 21}}; };
            });
        const auto faces = d.detectFaces(image);
        ASSERT_TRUE(faces);
        EXPECT_EQ(boxes(*faces), c.faces);
        EXPECT_EQ(built, c.fallbackBuilt);
    }
}

// Faces among people, in image pixels: a face lies in a person by its centre and a
// size at most 1.25 times the box; a person's search area is its box grown by a
// tenth of its longer side, in whole pixels within the photo.
TEST(FacesAmongPeople, AFaceLiesInAPersonByItsCentreAndSize) {
    const Rect face{100, 300, 40, 50};
    struct Case {
        Rect person;
        bool in;
    };
    for (const Case& c : {Case{{80, 100, 90, 260}, true},       // a body under the face
                          Case{{110, 310, 33, 41}, true},       // a head: the face 1.21 times the box
                          Case{{130, 100, 90, 300}, false},     // the face's centre (120, 325) outside
                          Case{{110, 310, 25, 200}, false}}) {  // narrower than the face / 1.25
        SCOPED_TRACE(testing::Message() << "person " << c.person.x << "," << c.person.y << " " << c.person.width << "x"
                                        << c.person.height);
        EXPECT_EQ(isFaceInPerson(face, {c.person}), c.in);
    }
    EXPECT_FALSE(isFaceInPerson(face, {}));
    EXPECT_EQ(personFaceSearchArea({100.5, 200, 50, 100}, 400, 300),
              (Rect{90, 190, 71, 110}));  // grown by 10, whole pixels
    EXPECT_EQ(personFaceSearchArea({-20, -20, 60, 60}, 400, 300), (Rect{0, 0, 46, 46}));
    EXPECT_TRUE(personFaceSearchArea({500, 500, 60, 60}, 400, 300).isEmpty());
}

TEST(HybridFaceDetector, BothStagesKeepFacesAboveEightPixelsAndCarryTheExtentOrigin) {
    const Image image = canvas(-20, 300, 100, 100);
    // Primary boxes are normalised: on a 100-pixel image, 0.08 × 0.4 is 8 × 40.
    Stubs primary{Boxes{{0, 0, 0.08, 0.4}, {0.1, 0.2, 0.085, 0.09}}, {}};
    auto faces = primary.detector().primaryFaces(image);
    ASSERT_TRUE(faces);
    ASSERT_EQ(faces->size(), 1u);
    const Rect kept = faces->front().boundingBox;
    EXPECT_DOUBLE_EQ(kept.x, -10);
    EXPECT_DOUBLE_EQ(kept.y, 320);
    EXPECT_DOUBLE_EQ(kept.width, 8.5);
    EXPECT_DOUBLE_EQ(kept.height, 9);

    Stubs fallback{Boxes{}, {{1, 1, 8, 40}, {5, 6, 8.5, 9}, {2, 2, 40, 8}}};
    const auto found = fallback.detector().detectFaces(image);
    ASSERT_TRUE(found);
    EXPECT_EQ(boxes(*found), (std::vector<Rect>{{-15, 306, 8.5, 9}}));
}

TEST(HybridFaceDetector, FallbackRendersTheWholePixelExtentAndSkipsTinyImages) {
    Stubs s{Boxes{}, {{0, 0, 20, 20}}};
    const auto faces = s.detector().detectFaces(canvas(0.5, 0.25, 30, 20));
    ASSERT_TRUE(faces);
    EXPECT_EQ(s.seenSize, (Rect{0, 0, 31, 21}));
    EXPECT_EQ(boxes(*faces), (std::vector<Rect>{{0, 0, 20, 20}}));

    Stubs tiny{Boxes{}, {{0, 0, 20, 20}}};
    const auto none = tiny.detector().detectFaces(canvas(0, 0, 8, 8));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(tiny.fallbackRuns, 0);
}

TEST(FaceDetectionModel, LetterboxedBoxesMapBackToThePhoto) {
    struct Case {
        Rect inInput;  // normalised to the square input
        double w, h;
        Rect expected;  // normalised to the photo
    };
    // A 300 × 200 photo in a 256 square: scale 256 / 300, 42.67 input rows of padding above and below.
    const double pad = (256 - 200 * 256.0 / 300) / 2 / 256;
    for (const Case& c : {
             Case{{0.25, pad + 0.1, 0.2, 0.2}, 300, 200, {0.25, 0.15, 0.2, 0.3}},
             Case{{0.0, 0.0, 1.0, 1.0}, 300, 200, {0, 0, 1, 1}},        // clipped to the photo
             Case{{0.4, 0.0, 0.2, pad * 0.9}, 300, 200, {}},             // wholly on the padding
             Case{{0.1, 0.1, 0.5, 0.5}, 256, 256, {0.1, 0.1, 0.5, 0.5}},  // a square photo: unchanged
         }) {
        const Rect r = faceBoxFromLetterbox(c.inInput, c.w, c.h, 256, 256);
        SCOPED_TRACE(testing::Message() << c.inInput.x << "," << c.inInput.y);
        EXPECT_NEAR(r.x, c.expected.x, 1e-9);
        EXPECT_NEAR(r.y, c.expected.y, 1e-9);
        EXPECT_NEAR(r.width, c.expected.width, 1e-9);
        EXPECT_NEAR(r.height, c.expected.height, 1e-9);
    }
}

TEST(FaceDetectionModel, SmallFaceTilesCoverLargePhotosOnly) {
    EXPECT_TRUE(faceSearchTiles(700, 500, 256).empty());  // each tile would be under the input's size
    const auto tiles = faceSearchTiles(3000, 2000, 256);
    ASSERT_FALSE(tiles.empty());
    EXPECT_EQ(tiles.front().width, 750);  // a quarter of the longer side
    EXPECT_EQ(faceSearchTiles(800, 600, 256).front().width, 256);  // never under the input's size
    // Every pixel lies in a tile, every tile in the photo, and neighbours overlap by a quarter.
    for (const auto& [x, y] : {std::pair{0, 0}, {2999, 1999}, {1499, 999}, {760, 1240}, {2990, 5}})
        EXPECT_TRUE(std::any_of(tiles.begin(), tiles.end(), [&](const PixelRect& t) {
            return x >= t.x && x < t.maxX() && y >= t.y && y < t.maxY();
        }));
    for (const PixelRect& t : tiles) EXPECT_TRUE(t.x >= 0 && t.y >= 0 && t.maxX() <= 3000 && t.maxY() <= 2000);
    EXPECT_EQ(tiles[1].x - tiles[0].x, 562);
    // A panorama: tiles no higher than the photo.
    for (const PixelRect& t : faceSearchTiles(9000, 900, 256)) EXPECT_EQ(t.height, 900);
}

// The rules a face must pass beyond the model's 0.5: large faces of the whole pass,
// faces of the tiles, and the close-ups confirming either kind.
TEST(FaceDetectionModel, FacesEarnTheirPlace) {
    // A 2000 × 1000 photo: large from 200 pixels, tile faces up to 200.
    EXPECT_TRUE(isWholePhotoFace({{0, 0, 199, 199}, 0.5f}, 2000, 1000));
    EXPECT_FALSE(isWholePhotoFace({{0, 0, 200, 200}, 0.69f}, 2000, 1000));
    EXPECT_TRUE(isWholePhotoFace({{0, 0, 200, 200}, 0.7f}, 2000, 1000));

    const std::vector<Rect> whole{{1000, 500, 200, 200}};
    struct Case {
        const char* name;
        ScoredFaceBox face;
        bool candidate;
    };
    for (const Case& c : {Case{"small and sure", {{100, 100, 60, 60}, 0.6f}, true},
                          Case{"unsure", {{100, 100, 60, 60}, 0.59f}, false},
                          Case{"as large as the whole pass sees", {{100, 100, 201, 80}, 0.9f}, false},
                          Case{"the whole pass's face again", {{1010, 510, 110, 110}, 0.9f}, false},
                          Case{"a small face inside a large box", {{1100, 600, 40, 40}, 0.9f}, true},
                          Case{"beside the whole pass's face", {{1190, 500, 100, 100}, 0.9f}, true}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isTileFaceCandidate(c.face, 2000, 1000, whole), c.candidate);
    }

    const Rect face{100, 100, 40, 40};
    EXPECT_TRUE(isFaceConfirmedBy(face, {{104, 96, 40, 44}, 0.7f}));
    EXPECT_FALSE(isFaceConfirmedBy(face, {{104, 96, 40, 44}, 0.69f}));    // unsure
    EXPECT_FALSE(isFaceConfirmedBy(face, {{120, 120, 80, 80}, 0.95f}));   // beside it: IoU 0.05
    EXPECT_FALSE(isFaceConfirmedBy(face, {{90, 90, 100, 100}, 0.95f}));   // around it: IoU 0.16
    // Close-ups: the face's side 40 times the context, moved by the shifts.
    EXPECT_EQ(faceCloseUpRect(face, {3, 0, 0}), (Rect{60, 60, 120, 120}));
    EXPECT_EQ(faceCloseUpRect({100, 100, 40, 20}, {4.5, 0.2, -0.2}), (Rect{38, 12, 180, 180}));
}

TEST(FaceDetectionModel, OutputContract) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> shape;
        std::vector<float> values;
        std::optional<Boxes> expected;  // none: the output is refused
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {"one face, top-left origin flipped to lower left", {1, 1, 5}, {0.25f, 0.25f, 0.5f, 0.75f, 0.9f}, Boxes{{0.25, 0.25, 0.25, 0.5}}},
        {"two-dimensional rows, low score and empty box ignored",
         {3, 5},
         {0, 0, 0.5f, 0.5f, 0.49f, 0.2f, 0.2f, 0.2f, 0.9f, 1, 0, 0, 1, 1, 0.5f},
         Boxes{{0, 0, 1, 1}}},
        {"clipped to the unit square, non-finite ignored",
         {2, 5},
         {-0.5f, -0.5f, 0.5f, 0.5f, 1, nan, 0, 1, 1, 1},
         Boxes{{0, 0.5, 0.5, 0.5}}},
        {"no rows", {1, 0, 5}, {}, Boxes{}},
        {"four columns refused", {1, 4}, {0, 0, 1, 1}, std::nullopt},
        {"batch of two refused", {2, 1, 5}, {0, 0, 1, 1, 1, 0, 0, 1, 1, 1}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tensor = MLTensor::fromFloats(c.shape, c.values);
        ASSERT_TRUE(tensor);
        const auto result = faceBoxesFromModelOutput(*tensor);
        ASSERT_EQ(result.has_value(), c.expected.has_value());
        if (result) {
            EXPECT_EQ(*result, *c.expected);
        } else {
            EXPECT_EQ(result.error().kind, FaceDetectionError::Kind::failed);
        }
    }
}

TEST(CascadeFaceDetector, FindsADrawnFaceThroughTheFallback) {
    if (!faceCascadePath()) GTEST_SKIP() << "OpenCV's face cascades (opencv-data) are not installed";
    const Image image = Image::fromBitmap(drawnFace(320, 240, 150, 130, 110)).translated(40, -10);
    HybridFaceDetector detector([](const Image&) { return Primary{Boxes{}}; }, makeCascadeFaceStage);
    const auto faces = detector.detectFaces(image);
    ASSERT_TRUE(faces);
    ASSERT_EQ(faces->size(), 1u);
    const Rect f = faces->front().boundingBox;
    EXPECT_TRUE(covers(f, 190, 120)) << f.x << "," << f.y << " " << f.width << "x" << f.height;
    EXPECT_GT(f.width, 50);
    EXPECT_LT(f.width, 200);
}

TEST(CascadeFaceDetector, FindsTheFaceInARealPhotograph) {
    // OpenCV's sample photograph of a footballer (Debian's opencv-doc): a face of
    // about 40 pixels, whose centre lies in x 200...290, y 70...150 counted from the
    // top left of the 548 × 342 picture.
    const QString photo = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/messi5.jpg");
    if (!QFileInfo::exists(photo) || !faceCascadePath()) GTEST_SKIP() << "opencv-doc's sample photograph is not installed";
    const auto source = ImageSource::open(photo);
    ASSERT_TRUE(source);
    const auto bitmap = source->decode();
    ASSERT_TRUE(bitmap);
    HybridFaceDetector detector([](const Image&) { return Primary{Boxes{}}; }, makeCascadeFaceStage);
    const auto faces = detector.detectFaces(Image::fromBitmap(*bitmap));
    ASSERT_TRUE(faces);
    ASSERT_FALSE(faces->empty());
    const Rect head{200, double(bitmap->height() - 150), 90, 80};
    const bool found = std::any_of(faces->begin(), faces->end(), [&](const DetectedFace& face) {
        const Rect f = face.boundingBox;
        return head.contains({f.midX(), f.midY()}) && f.width > 25 && f.width < 70;
    });
    EXPECT_TRUE(found);
}
