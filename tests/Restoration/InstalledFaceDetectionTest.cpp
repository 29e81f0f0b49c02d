// The installed face-detection model on generated scenes: textures that hold no
// face (grain, wood, bark, blotches, lettering) in scan-like treatments, groups of
// one large and three small faces (OpenCV's footballer, Debian's opencv-doc, pasted
// onto a texture), and cascade-like boxes beside a face. Skipped where the model,
// the cascade or the photograph is not installed.
#include "Platform/ImageIO/ImageSource.h"
#include "Platform/Imaging/ImageHelpers.h"
#include "Platform/Imaging/RenderContext.h"
#include "Restoration/CascadeFaceDetector.h"
#include "Restoration/FaceDetection.h"
#include "Restoration/FaceDetectionModel.h"
#include "Restoration/ModelLocations.h"
#include "Support/PeoplePictures.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace quill;

namespace {

const QString kFootballerPhoto = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/messi5.jpg");

class InstalledFaceDetection : public ::testing::Test {
protected:
    void SetUp() override {
        setApplicationResourcesDirectory(QStringLiteral(QUILL_INSTALLED_MODELS));
        if (!QFileInfo::exists(QStringLiteral(QUILL_INSTALLED_MODELS "/FaceDetection.onnx")))
            GTEST_SKIP() << "FaceDetection is not installed";
    }
    void TearDown() override { setApplicationResourcesDirectory({}); }
};

std::optional<Bitmap> footballerPhoto() {
    if (!QFileInfo::exists(kFootballerPhoto)) return std::nullopt;
    auto source = ImageSource::open(kFootballerPhoto);
    if (!source) return std::nullopt;
    auto bitmap = source->decode();
    return bitmap ? std::optional<Bitmap>(*bitmap) : std::nullopt;
}

Bitmap renderedScene(const Image& image) {
    const Rect e = image.extent();
    return *RenderContext().renderBitmap(image.movedToOrigin(), {0, 0, std::floor(e.width), std::floor(e.height)});
}

enum class SceneTexture { grain, wood, bark, blotches, lettering };
enum class ScanTreatment { grey, sepiaFaded, grain };

// Smooth value noise: bilinear between random values on a grid of `cell` pixels,
// repeating past the grid.
struct SceneNoise {
    int cell, columns, rows;
    std::vector<double> values;
    SceneNoise(int w, int h, int c, std::mt19937& rng) : cell(c), columns(w / c + 2), rows(h / c + 2) {
        std::uniform_real_distribution<double> u(0, 1);
        values.resize(std::size_t(columns * rows));
        for (double& v : values) v = u(rng);
    }
    double at(double x, double y) const {
        const int i = int(x / cell), j = int(y / cell);
        const double fx = x / cell - i, fy = y / cell - j;
        const auto v = [&](int a, int b) { return values[std::size_t((b % rows) * columns + a % columns)]; };
        return (v(i, j) * (1 - fx) + v(i + 1, j) * fx) * (1 - fy) + (v(i, j + 1) * (1 - fx) + v(i + 1, j + 1) * fx) * fy;
    }
};

// A picture of width × height without a face: its luma 0…255 at each pixel.
std::vector<double> sceneTextureLuma(SceneTexture t, int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 1);
    const SceneNoise coarse(w, h, 48, rng), fine(w, h, 7, rng);
    std::vector<double> l(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double v = 0;
            switch (t) {
            case SceneTexture::grain: v = 110 + 60 * coarse.at(x, y) + 28 * noise(rng); break;
            case SceneTexture::wood: {
                const double r = std::hypot(x - 0.3 * w, (y - 1.4 * h) * 0.15) + 40 * coarse.at(x, y);
                v = 95 + 45 * std::sin(r / 9) + 25 * fine.at(x, y) + 8 * noise(rng);
                break;
            }
            case SceneTexture::bark: v = 80 + 70 * fine.at(x * 0.25, y * 3) + 40 * coarse.at(x, y) + 12 * noise(rng); break;
            case SceneTexture::blotches: v = 60 + 150 * std::pow(fine.at(x * 0.5, y * 0.5), 3) + 40 * coarse.at(x, y); break;
            case SceneTexture::lettering: {
                // Dark rings and bars on paper, like the holes and stems of letters.
                const int cx = x % 40, cy = y % 56;
                const double ring = std::abs(std::hypot(cx - 20, cy - 26) - 11);
                const bool stroke = ring < 3.5 || ((x / 40 + y / 56) % 3 == 0 && cx > 6 && cx < 11);
                v = (stroke ? 45 : 215) + 10 * noise(rng);
                break;
            }
            }
            l[std::size_t(y) * std::size_t(w) + std::size_t(x)] = v;
        }
    return l;
}

Bitmap scanTreated(const std::vector<double>& luma, int w, int h, ScanTreatment t, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 12);
    Bitmap b = *Bitmap::allocate(w, h);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* p = b.mutableRow(y);
        for (int x = 0; x < w; ++x, p += 4) {
            double l = luma[std::size_t(y) * std::size_t(w) + std::size_t(x)], r = l, g = l, bl = l;
            if (t == ScanTreatment::sepiaFaded) l = 0.6 * l + 70, r = l * 1.07 + 10, g = l * 0.92 + 4, bl = l * 0.72;
            if (t == ScanTreatment::grain) {
                const double n = noise(rng);
                r += n, g += n, bl += n;
            }
            p[0] = std::uint8_t(std::clamp(r, 0.0, 255.0));
            p[1] = std::uint8_t(std::clamp(g, 0.0, 255.0));
            p[2] = std::uint8_t(std::clamp(bl, 0.0, 255.0));
            p[3] = 255;
        }
    }
    return b;
}

Bitmap texturedScene(SceneTexture t, ScanTreatment treatment, int w, int h, unsigned seed) {
    return scanTreated(sceneTextureLuma(t, w, h, seed), w, h, treatment, seed + 1);
}

// The footballer's head (a 100 × 120 cut from the top left (195, 50)); the face lies
// at x 30…72, y 36…82 of it from the top.
struct FootballerHead {
    Image image;
    static constexpr double faceX = 30, faceTop = 36, faceWidth = 42, faceHeight = 46, width = 100, height = 120;
};
std::optional<FootballerHead> footballerHead() {
    const auto picture = footballerPhoto();
    if (!picture) return std::nullopt;
    const Image whole = Image::fromBitmap(*picture);
    const Rect cut{195, double(picture->height()) - 50 - FootballerHead::height, FootballerHead::width, FootballerHead::height};
    return FootballerHead{whole.cropped(cut).movedToOrigin()};
}

// Pastes the head so that its face is faceWidth wide with its lower-left corner at
// (x, y), through an elliptic mask fading over its outer fifth (no cut edge to
// find); returns the face's rectangle (image coordinates).
Rect pasteHead(Bitmap& scene, const FootballerHead& h, double faceWidth, double x, double y) {
    const double k = faceWidth / FootballerHead::faceWidth;
    const Bitmap s = renderedScene(lanczosScaled(h.image, k));
    const int left = int(std::lround(x - FootballerHead::faceX * k));
    const int top = scene.height() - int(std::lround(y + FootballerHead::faceHeight * k)) - int(std::lround(FootballerHead::faceTop * k));
    for (int j = 0; j < s.height(); ++j)
        for (int i = 0; i < s.width(); ++i) {
            const int sx = left + i, sy = top + j;
            if (sx < 0 || sy < 0 || sx >= scene.width() || sy >= scene.height()) continue;
            const double dx = (i + 0.5) / (s.width() / 2.0) - 1, dy = (j + 0.5) / (s.height() / 2.0) - 1;
            const double a = std::clamp((1 - std::hypot(dx, dy)) / 0.2, 0.0, 1.0);
            std::uint8_t* p = scene.mutableRow(sy) + 4 * sx;
            const std::uint8_t* q = s.row(j) + 4 * i;
            for (int c = 0; c < 3; ++c) p[c] = std::uint8_t(std::lround(p[c] * (1 - a) + q[c] * a));
        }
    return {x, y, faceWidth, FootballerHead::faceHeight * k};
}

std::vector<double> lumaOf(const Bitmap& b) {
    std::vector<double> l(std::size_t(b.width()) * std::size_t(b.height()));
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const std::uint8_t* p = b.row(y) + 4 * x;
            l[std::size_t(y) * std::size_t(b.width()) + std::size_t(x)] = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
        }
    return l;
}

bool boxFindsFace(const Rect& face, const Rect& box) {
    return face.insetBy(-0.25 * face.width, -0.25 * face.height).contains({box.midX(), box.midY()});
}

double sceneOverlap(const Rect& a, const Rect& b) {
    const Rect i = a.intersected(b);
    if (i.isEmpty()) return 0;
    return i.width * i.height / (a.width * a.height + b.width * b.height - i.width * i.height);
}

}  // namespace



// Textures seen through the small-face tiles score as faces (grain, wood, letter
// holes): none of them may come back as a face, in any treatment, through the
// detector as the application runs it.
TEST_F(InstalledFaceDetection, FacelessTexturesGiveNoFace) {
    if (!faceCascadePath()) GTEST_SKIP() << "the cascade is not installed";
    const HybridFaceDetector detector;
    unsigned seed = 1;
    for (const SceneTexture t : {SceneTexture::grain, SceneTexture::wood, SceneTexture::bark, SceneTexture::blotches, SceneTexture::lettering}) {
        const ScanTreatment treatment = ScanTreatment(seed % 3);
        const int w = seed % 2 ? 1000 : 840, h = 640;
        SCOPED_TRACE(testing::Message() << "texture " << int(t) << " treatment " << int(treatment) << " " << w << "x" << h);
        const auto faces = detector.detectFaces(Image::fromBitmap(texturedScene(t, treatment, w, h, seed++)));
        ASSERT_TRUE(faces);
        for (const DetectedFace& f : *faces)
            ADD_FAILURE() << "false face " << f.boundingBox.x << "," << f.boundingBox.y << " " << f.boundingBox.width;
    }
}

// A family group on a print: one face at 20 % of the width and three at 3 %, on a
// texture, in two layouts and treatments: all four are found, and nothing else.
TEST_F(InstalledFaceDetection, AGroupGivesTheLargeFaceAndTheSmallOnes) {
    const auto h = footballerHead();
    if (!h) GTEST_SKIP() << "the photograph is not installed";
    const HybridFaceDetector detector;
    struct Layout {
        SceneTexture texture;
        ScanTreatment treatment;
        int width, height;
        double bigX, smallY;  // shares of the width and the height
    };
    // (On busier textures, wood grain or bark with grain on top, the model misses one
    // or more of the footballer's small faces even in the tiles: that is its limit.)
    for (const Layout& l : {Layout{SceneTexture::blotches, ScanTreatment::sepiaFaded, 1600, 1000, 0.08, 0.3},
                            Layout{SceneTexture::grain, ScanTreatment::sepiaFaded, 1800, 1200, 0.7, 0.4}}) {
        SCOPED_TRACE(testing::Message() << "texture " << int(l.texture) << " " << l.width << "x" << l.height);
        Bitmap scene = texturedScene(l.texture, ScanTreatment::grey, l.width, l.height, 7);
        const double W = l.width, H = l.height;
        std::vector<Rect> faces{pasteHead(scene, *h, 0.2 * W, l.bigX * W, 0.35 * H)};
        const double smallsFrom = l.bigX < 0.5 ? 0.45 : 0.1;
        for (int k = 0; k < 3; ++k)
            faces.push_back(pasteHead(scene, *h, 0.03 * W, (smallsFrom + 0.14 * k) * W, (l.smallY + 0.08 * (k % 2)) * H));
        const auto found = detector.detectFaces(Image::fromBitmap(scanTreated(lumaOf(scene), l.width, l.height, l.treatment, 3)));
        ASSERT_TRUE(found);
        for (const Rect& face : faces)
            EXPECT_TRUE(std::any_of(found->begin(), found->end(), [&](const DetectedFace& f) { return boxFindsFace(face, f.boundingBox); }))
                << "missed the face at " << face.x << "," << face.y << " " << face.width;
        for (const DetectedFace& f : *found)
            EXPECT_TRUE(std::any_of(faces.begin(), faces.end(), [&](const Rect& face) { return boxFindsFace(face, f.boundingBox); }))
                << "false face " << f.boundingBox.x << "," << f.boundingBox.y << " " << f.boundingBox.width;
    }
}

// Boxes of a cascade around a small face on a grainy grey scan, from the face's own
// box to boxes that only graze it with the face's centre inside: whatever the
// confirmation keeps overlaps the real face (IoU at least 0.5), and a box close to
// the face is kept.
TEST_F(InstalledFaceDetection, ConfirmedCascadeBoxesOverlapTheRealFace) {
    const auto h = footballerHead();
    if (!h) GTEST_SKIP() << "the photograph is not installed";
    Bitmap scene = texturedScene(SceneTexture::grain, ScanTreatment::grey, 480, 360, 5);
    const Rect face = pasteHead(scene, *h, 40, 220, 100);
    const Bitmap picture = scanTreated(lumaOf(scene), 480, 360, ScanTreatment::grain, 9);
    struct Candidate {
        double dx, dy, scale;  // the box's lower-left corner from the face's centre, in face widths; its side
        bool kept;             // must be kept
    };
    const double s = face.width;
    for (const Candidate& c : {Candidate{-0.5, -0.55, 1.0, true}, Candidate{-0.65, -0.7, 1.3, true},
                               Candidate{-0.15, -0.15, 2.2, false}, Candidate{-2.05, -0.1, 2.2, false},
                               Candidate{-0.1, -2.0, 2.1, false}}) {
        const Rect box{face.midX() + c.dx * s, face.midY() + c.dy * s, c.scale * s, c.scale * s};
        SCOPED_TRACE(testing::Message() << "box " << box.x << "," << box.y << " " << box.width << " (IoU "
                                        << sceneOverlap(box, face) << ")");
        const auto kept = modelConfirmedFaces(picture, {box});
        for (const Rect& k : kept)
            EXPECT_GE(sceneOverlap(k, face), 0.5) << "kept " << k.x << "," << k.y << " " << k.width;
        if (c.kept) {
            EXPECT_EQ(kept.size(), 1u);
        }
    }
}

namespace {

// The image turned by quarterTurns quarter turns counter-clockwise, rendered at the origin.
Bitmap turnedPicture(const Image& upright, int quarterTurns, AffineTransform& turn) {
    const AffineTransform r = AffineTransform::rotation(quarterTurns * std::numbers::pi / 2);
    const Rect e = r.apply(upright.extent());
    turn = r.then(AffineTransform::translation(-e.minX(), -e.minY()));
    return renderedScene(upright.transformed(turn).cropped({0, 0, std::round(e.width), std::round(e.height)}));
}

class InstalledFacesAndPeople : public InstalledFaceDetection {
protected:
    void SetUp() override {
        InstalledFaceDetection::SetUp();
        if (IsSkipped()) return;
        if (!QFileInfo::exists(QStringLiteral(QUILL_INSTALLED_MODELS "/PersonDetection.onnx")))
            GTEST_SKIP() << "PersonDetection is not installed";
    }
};

}  // namespace

// Portraits scanned turned by a quarter, a half or three quarters, with no tag to say
// so: the face is found where it lies, and nothing else (the person detector sees the
// person lying down; the face model sees faces upright only).
TEST_F(InstalledFacesAndPeople, TurnedPortraitsKeepTheirFace) {
    const HybridFaceDetector detector;
    int portraits = 0;
    for (const char* path : {"/usr/lib/python3/dist-packages/skimage/data/astronaut.png",
                             "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg",
                             "/usr/lib/python3/dist-packages/skimage/data/camera.png",
                             "/usr/share/doc/opencv-doc/opencv4/html/227943776_1.jpg"}) {
        const auto photo = test::loadPicture(path);
        if (!photo) continue;
        ++portraits;
        const Image upright = Image::fromBitmap(*photo);
        const auto face = detector.detectFaces(upright);
        ASSERT_TRUE(face && face->size() == 1) << path;
        for (const int turns : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << path << " turned " << turns);
            AffineTransform turn;
            const Bitmap turned = turnedPicture(upright, turns, turn);
            const Rect expected = turn.apply(face->front().boundingBox);
            const auto found = detector.detectFaces(Image::fromBitmap(turned));
            ASSERT_TRUE(found.has_value());
            EXPECT_EQ(found->size(), 1u);
            EXPECT_TRUE(std::any_of(found->begin(), found->end(),
                                    [&](const DetectedFace& d) { return boxFindsFace(expected, d.boundingBox); }));
        }
    }
    if (portraits == 0) GTEST_SKIP() << "no portrait photograph is installed";
}

// Animals, the moon, the sky and things at a photo's size: no face (a dog's or a
// cat's face and the moon's craters score as faces to the face model alone).
TEST_F(InstalledFacesAndPeople, AnimalsSkyAndThingsGiveNoFace) {
    const HybridFaceDetector detector;
    for (const char* path :
         {"/usr/share/pixmaps/faces/puppy.jpg", "/usr/share/pixmaps/faces/cat.jpg", "/usr/share/pixmaps/faces/sky.jpg",
          "/usr/share/pixmaps/faces/launch.jpg", "/usr/share/doc/opencv-doc/examples/data/fruits.jpg",
          "/usr/lib/python3/dist-packages/skimage/data/moon.png"}) {
        const auto photo = test::loadPicture(path);
        if (!photo) continue;
        const Image image = resizeImageToPixelSize(Image::fromBitmap(*photo), 3000, 2000);
        const auto faces = detector.detectFaces(image);
        ASSERT_TRUE(faces.has_value()) << path;
        EXPECT_TRUE(faces->empty()) << path << ": " << faces->size() << " faces";
    }
}
