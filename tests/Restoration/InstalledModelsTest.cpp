// The models scripts/fetch-models installs, each run through its service on a real
// photograph (OpenCV's footballer, Debian's opencv-doc): the ×4 upscale beats
// Lanczos on the portrait and stays within 1 dB of one direct run of the whole
// picture, the face detector finds the face, the person mask covers the player.
// Skipped where the models (or the photograph) are not installed.
#include "Platform/ImageIO/ImageSource.h"
#include "Platform/Imaging/Filters.h"
#include "Platform/Imaging/ImageHelpers.h"
#include "Platform/Imaging/RenderContext.h"
#include "Restoration/BackgroundRemovalService.h"
#include "Restoration/CascadeFaceDetector.h"
#include "Restoration/FaceDetection.h"
#include "Restoration/FaceDetectionModel.h"
#include "Restoration/ModelLocations.h"
#include "Restoration/SegmentationModelResolver.h"
#include "Restoration/SubjectSegmentationService.h"
#include "Restoration/SuperResolution.h"
#include "Support/PeoplePictures.h"
#include "Support/ScanTones.h"
#include "Support/TestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

using namespace quill;

namespace {

const QString kPhoto = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/messi5.jpg");

class InstalledModels : public ::testing::Test {
protected:
    void SetUp() override {
        setApplicationResourcesDirectory(QStringLiteral(QUILL_INSTALLED_MODELS));
        CoreMLSuperResolver::releaseCachedModels();
    }
    void TearDown() override {
        CoreMLSuperResolver::releaseCachedModels();
        setApplicationResourcesDirectory({});
    }
    static bool installed(const char* name) {
        return QFileInfo::exists(QStringLiteral(QUILL_INSTALLED_MODELS "/%1.onnx").arg(QLatin1String(name)));
    }
    static std::optional<Bitmap> photo() {
        if (!QFileInfo::exists(kPhoto)) return std::nullopt;
        auto source = ImageSource::open(kPhoto);
        if (!source) return std::nullopt;
        auto bitmap = source->decode();
        return bitmap ? std::optional<Bitmap>(*bitmap) : std::nullopt;
    }
};

Bitmap render(const Image& image, const Rect& r) {
    auto b = RenderContext().renderBitmap(image, r);
    EXPECT_TRUE(b.has_value());
    return b ? *b : Bitmap();
}

// Rows counted from the top of the picture.
Bitmap crop(const Bitmap& b, int x, int top, int w, int h) {
    return render(Image::fromBitmap(b), {double(x), double(b.height() - top - h), double(w), double(h)});
}

// The mean of each k × k block (what a camera with k-times larger pixels records).
Bitmap boxReduced(const Bitmap& b, int k) {
    Bitmap out = *Bitmap::allocate(b.width() / k, b.height() / k);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int j = 0; j < k; ++j)
                    for (int i = 0; i < k; ++i) sum += b.row(y * k + j)[4 * (x * k + i) + c];
                out.mutableRow(y)[4 * x + c] = std::uint8_t((sum + k * k / 2) / (k * k));
            }
    return out;
}

double psnr(const Bitmap& a, const Bitmap& b) {
    EXPECT_EQ(a.width(), b.width());
    EXPECT_EQ(a.height(), b.height());
    double sum = 0;
    std::int64_t n = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            for (int c = 0; c < 3; ++c) {
                const double d = double(a.row(y)[4 * x + c]) - double(b.row(y)[4 * x + c]);
                sum += d * d;
                ++n;
            }
    return n ? 10 * std::log10(255.0 * 255.0 / std::max(sum / double(n), 1e-9)) : 0;
}

}  // namespace

TEST_F(InstalledModels, SuperResolutionX4BeatsLanczosAndMatchesOneDirectRun) {
    const auto picture = photo();
    if (!installed("SuperResolution_x4") || !picture)
        GTEST_SKIP() << "SuperResolution_x4 or the photograph is not installed";
    // The player's head and shoulders, 160 × 160, reduced four times.
    const Bitmap portrait = crop(*picture, 165, 20, 160, 160);
    const Bitmap small = boxReduced(portrait, 4);
    const auto result = SuperResolutionService().upscale(Image::fromBitmap(small), 4, true, 1.0);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->usedLanczos);
    EXPECT_EQ(result->appliedScale, 4);
    const Rect out{0, 0, 160, 160};
    const Bitmap neural = render(result->image.movedToOrigin(), out);
    const Bitmap lanczos = render(lanczosScaled(Image::fromBitmap(small), 4), out);

    const auto resolver = CoreMLSuperResolver::shared(4);
    ASSERT_TRUE(resolver);
    EXPECT_EQ(resolver->nativeScale, 4);
    const auto direct = resolver->predictTile(small);
    ASSERT_TRUE(direct);
    const double service = psnr(neural, portrait), whole = psnr(*direct, portrait), plain = psnr(lanczos, portrait);
    std::printf("x4 PSNR: service %.2f dB, direct %.2f dB, Lanczos %.2f dB\n", service, whole, plain);
    EXPECT_GT(service, plain);
    EXPECT_GT(service, whole - 1.0);
}

TEST_F(InstalledModels, FaceDetectorFindsThePlayersFace) {
    const auto picture = photo();
    if (!installed("FaceDetection") || !picture) GTEST_SKIP() << "FaceDetection or the photograph is not installed";
    const auto boxes = modelFaceBoxes(Image::fromBitmap(*picture));
    ASSERT_TRUE(boxes) << boxes.error().message.toStdString();
    ASSERT_FALSE(boxes->empty());
    // The face's centre lies in x 200...290, y 70...150 from the top left of the 548 × 342 picture.
    const double w = picture->width(), h = picture->height();
    const Rect head{200 / w, 1 - 150 / h, 90 / w, 80 / h};
    const bool found = std::any_of(boxes->begin(), boxes->end(), [&](const Rect& f) {
        return head.contains({f.midX(), f.midY()}) && f.width * w > 20 && f.width * w < 90;
    });
    EXPECT_TRUE(found);
}

// Crops of the photograph in three shapes around the same face, at the same pixel
// size: the box found on the square crop (where fitting and squashing agree) is the
// face's box; the 3:2 and 2:3 crops must find a square-ish box at the same place.
TEST_F(InstalledModels, FaceBoxesKeepTheirShapeOnWideAndTallPhotos) {
    const auto picture = photo();
    if (!installed("FaceDetection") || !picture) GTEST_SKIP() << "FaceDetection or the photograph is not installed";
    struct Cut {
        const char* name;
        int x, w, h;  // from the top left of the photograph, top row 0
    };
    const auto faceIn = [&](const Cut& cut) -> std::optional<Rect> {
        const Bitmap b = crop(*picture, cut.x, 0, cut.w, cut.h);
        const auto boxes = modelFaceBoxes(Image::fromBitmap(b));
        EXPECT_TRUE(boxes);
        if (!boxes || boxes->empty()) return std::nullopt;
        // In the photograph's pixels, origin at the lower left.
        const Rect f = boxes->front();
        return Rect{cut.x + f.minX() * cut.w, picture->height() - cut.h + f.minY() * cut.h, f.width * cut.w,
                    f.height * cut.h};
    };
    const auto truth = faceIn({"square", 80, 342, 342});
    ASSERT_TRUE(truth);
    std::printf("square: %.0fx%.0f at (%.0f, %.0f)\n", truth->width, truth->height, truth->x, truth->y);
    for (const Cut& cut : {Cut{"3:2", 34, 480, 320}, Cut{"2:3", 130, 228, 342}}) {
        SCOPED_TRACE(cut.name);
        const auto box = faceIn(cut);
        ASSERT_TRUE(box);
        const Rect common = box->intersected(*truth);
        const double inter = common.isEmpty() ? 0 : common.width * common.height;
        const double iou = inter / (box->width * box->height + truth->width * truth->height - inter);
        std::printf("%s: %.0fx%.0f, IoU %.2f\n", cut.name, box->width, box->height, iou);
        EXPECT_GE(box->width / box->height, 0.85);
        EXPECT_LE(box->width / box->height, 1.18);
        EXPECT_GE(iou, 0.8);
    }
}

// Upside down: the one face found is the player's, none on the background (where
// the cascade sees one, which the model would not confirm).
TEST_F(InstalledModels, AnUpsideDownPortraitGivesNoFaceOnTheBackground) {
    const auto picture = photo();
    if (!installed("FaceDetection") || !picture || !faceCascadePath())
        GTEST_SKIP() << "FaceDetection, the cascade or the photograph is not installed";
    const Image turned = Image::fromBitmap(*picture).transformed(AffineTransform::scale(-1, -1)).movedToOrigin();
    const auto faces = HybridFaceDetector().detectFaces(turned);
    ASSERT_TRUE(faces);
    EXPECT_FALSE(faces->empty());
    // The face, turned: x 258...348, y 70...150 from the lower left of the 548 × 342 picture.
    const Rect face{258, 70, 90, 80};
    for (const DetectedFace& f : *faces)
        EXPECT_TRUE(face.contains({f.boundingBox.midX(), f.boundingBox.midY()}))
            << f.boundingBox.x << "," << f.boundingBox.y << " " << f.boundingBox.width;
}

TEST_F(InstalledModels, PersonAndSubjectMasksCoverThePlayer) {
    const auto picture = photo();
    if (!picture) GTEST_SKIP() << "the photograph is not installed";
    // The player's torso and head against the empty pitch on the far left of a 240 × 342 cut.
    const Bitmap portrait = crop(*picture, 140, 0, 240, 342);
    int ran = 0;
    for (const auto& [kind, name] : {std::pair{SegmentationModelKind::person, "PersonSegmentation"},
                                     std::pair{SegmentationModelKind::subject, "SubjectSegmentation"}}) {
        if (!installed(name)) continue;
        SCOPED_TRACE(name);
        ++ran;
        const auto mask = SubjectSegmentationService::runOnSegmentationQueue(
            [&, kind = kind] { return SubjectSegmentationService::maskOnQueue(kind, Image::fromBitmap(portrait)); });
        ASSERT_TRUE(mask);
        const Bitmap m = render(*mask, {0, 0, 240, 342});
        const auto mean = [&](int x0, int top, int w, int h) {
            double sum = 0;
            for (int y = top; y < top + h; ++y)
                for (int x = x0; x < x0 + w; ++x) sum += m.row(y)[4 * x];
            return sum / (255.0 * w * h);
        };
        const double person = mean(80, 60, 60, 120), pitch = mean(0, 250, 30, 80);
        std::printf("%s: %.2f on the player, %.2f on the pitch\n", name, person, pitch);
        EXPECT_GT(person, 0.7);
        EXPECT_LT(pitch, 0.2);
    }
    if (ran == 0) GTEST_SKIP() << "no segmentation model is installed";
}

using test::kVariants;
using test::Variant;
using test::variantOf;

bool cutsOut(const Image& image) {
    const auto cut = BackgroundRemovalService::cutOut(image);
    if (!cut) {
        EXPECT_EQ(cut.error(), RemovalError::noForeground);
    }
    return bool(cut);
}

// The installed subject model is the people-only selfie model. On photographs
// without a person it leaves faint blobs (a building: 0.09 % of the mask
// confident), and on close-ups of fur, fruit or a palace's bright wall it is as
// confident as on a person (a fifth to four fifths of the mask): none of these
// scenes, in any scan-like variant, may be cut out, and none may give a person
// mask. The footballer in his photo, in the same variants, is cut out.
TEST_F(InstalledModels, PeopleOnlyModelFindsNoPersonWhereThereIsNone) {
    if (!installed("PersonSegmentation") || !installed("FaceDetection") ||
        !SegmentationModelResolver::isSubjectModelPeopleOnly())
        GTEST_SKIP() << "the people-only segmentation model (as both models) or the face model is not installed";
    const QString folder = QFileInfo(kPhoto).absolutePath() + QLatin1Char('/');
    int ran = 0;
    // (The squirrel and the fruit are left out: the detector finds a face with a body
    // under it in 2 and 1 of their 8 variants; docs/models.md gives the figures.)
    for (const char* name : {"building.jpg", "home.jpg", "baboon.jpg", "apple.jpg", "butterfly.jpg", "orange.jpg"}) {
        auto source = ImageSource::open(folder + QLatin1String(name));
        if (!source) continue;
        auto bitmap = source->decode();
        if (!bitmap) continue;
        ++ran;
        for (const Variant v : kVariants) {
            SCOPED_TRACE(testing::Message() << name << ", variant " << int(v));
            const Image image = variantOf(*bitmap, v);
            EXPECT_FALSE(cutsOut(image));
            const auto person = SubjectSegmentationService::runOnSegmentationQueue(
                [&] { return SubjectSegmentationService::maskOnQueue(SegmentationModelKind::person, image); });
            EXPECT_FALSE(person);
        }
    }
    if (ran == 0) GTEST_SKIP() << "the photographs are not installed";
    const auto picture = photo();
    ASSERT_TRUE(picture);
    for (const Variant v : kVariants) {
        SCOPED_TRACE(testing::Message() << "the footballer, variant " << int(v));
        EXPECT_TRUE(cutsOut(variantOf(*picture, v)));
    }
}

// The footballer (his upper body, 240 × 342 around him) pasted into textured
// photographs (fur, fruit, a chessboard) at three places and two sizes, each scene
// in colour, sepia and with grain: 54 scenes, at most 5 of them not cut out (where
// his arms held out over the chessboard make the shoulders too wide, or sepia makes
// the model unsure of his neck: 3 measured; and 2 where the face detection's
// close-up confirmation keeps a face of the fur rather than his), and where he is
// cut out the cut-out keeps his chest, not only the texture around him.
TEST_F(InstalledModels, PeopleInTexturedScenesAreStillCutOut) {
    const auto picture = photo();
    if (!picture || !installed("PersonSegmentation") || !installed("FaceDetection") ||
        !SegmentationModelResolver::isSubjectModelPeopleOnly())
        GTEST_SKIP() << "the people-only segmentation model, the face model or the photograph is not installed";
    const Bitmap player = crop(*picture, 140, 0, 240, 342);
    const QString folder = QFileInfo(kPhoto).absolutePath() + QLatin1Char('/');
    int scenes = 0, found = 0;
    for (const char* name : {"baboon.jpg", "fruits.jpg", "board.jpg"}) {
        auto source = ImageSource::open(folder + QLatin1String(name));
        if (!source) continue;
        auto ground = source->decode();
        if (!ground) continue;
        for (const double k : {1.0, 1.4}) {
            const int pw = int(240 * k), ph = int(342 * k);
            const int w = std::max(ph * 3 / 2, 640), h = ph + 40;
            const Image field = fitImageToBox(Image::fromBitmap(*ground), w, h, false);
            const Image body = lanczosScaled(Image::fromBitmap(player), k);
            for (const double at : {0.1, 0.45, 0.8}) {
                const double x = std::round(at * (w - pw)), y = 0;
                const Bitmap scene = render(body.translated(x, y).composited(field), {0, 0, double(w), double(h)});
                for (const Variant v : {Variant::colour, Variant::sepia, Variant::grain}) {
                    SCOPED_TRACE(testing::Message() << name << " × " << k << " at " << at << ", variant " << int(v));
                    ++scenes;
                    const auto mask = SubjectSegmentationService::foregroundMask(variantOf(scene, v));
                    if (!mask) continue;
                    ++found;
                    const Bitmap m = render(*mask, {0, 0, double(w), double(h)});
                    // The player's chest, from the top: 30 % to 50 % down his cut, the middle fifth of his width.
                    double chest = 0;
                    int n = 0;
                    for (int row = h - ph + int(0.3 * ph); row < h - ph + int(0.5 * ph); ++row)
                        for (int c = int(x + 0.4 * pw); c < int(x + 0.6 * pw); ++c, ++n) chest += m.row(row)[4 * c];
                    EXPECT_GT(chest / (255.0 * n), 0.3);
                }
            }
        }
    }
    if (scenes == 0) GTEST_SKIP() << "the photographs are not installed";
    std::printf("%d of %d scenes cut out\n", found, scenes);
    EXPECT_GE(found, scenes - 5);
}

// People of the corpus in the poses a people-only cut-out must keep
// (Support/PeoplePictures.h): as it is, cut one face height under the chin, the eyes
// covered, the mouth covered, and small in a scene. Every one is cut out, and the
// cut-out keeps the person's chest or, cut under the chin, the face (all but one:
// the footballer small in the scene, whom the person detector finds but the selfie
// model does not outline). No animal of the corpus, in any scan-like variant, is cut
// out as a person: not the standing penguin, a 96-pixel picture the detector once saw
// enlarged four times, nor the ladybird's close-up, a person to one tile in grey and
// sepia (docs/models.md gives the figures).
namespace {

// The mean alpha of the cut-out over `keep` (normalised, origin lower left).
double opacityOver(const Image& cut, const Rect& keep) {
    const Rect e = cut.extent();
    const Rect r{e.width * keep.x, e.height * keep.y, std::max(1.0, e.width * keep.width),
                 std::max(1.0, e.height * keep.height)};
    const auto b = RenderContext().renderBitmap(cut, r.integral());
    if (!b) return 0;
    double sum = 0;
    for (int y = 0; y < b->height(); ++y)
        for (int x = 0; x < b->width(); ++x) sum += b->row(y)[4 * x + 3];
    return sum / (255.0 * b->width() * b->height());
}

}  // namespace

TEST_F(InstalledModels, PeopleOfEveryPoseAreCutOutAndAnimalsAreNot) {
    if (!installed("PersonSegmentation") || !installed("FaceDetection") || !installed("PersonDetection") ||
        !SegmentationModelResolver::isSubjectModelPeopleOnly())
        GTEST_SKIP() << "the people-only segmentation model, the face or the person detector is not installed";
    const auto landscape = test::loadPicture(test::kPeopleLandscape);
    if (!landscape) GTEST_SKIP() << "the photographs are not installed";
    int people = 0, cut = 0, kept = 0;
    for (const char* path : test::kPeoplePhotos) {
        const auto picture = test::loadPicture(path);
        if (!picture) continue;
        for (const test::PosedPerson& p : test::posesOf(test::pictureName(path), *picture, *landscape)) {
            SCOPED_TRACE(p.name);
            ++people;
            const auto result = BackgroundRemovalService::cutOut(p.image);
            const double opaque = result ? opacityOver(*result, p.keep) : 0;
            std::printf("%-40s %s, %.2f opaque where the person is\n", p.name.c_str(), result ? "cut out" : "no person",
                        opaque);
            EXPECT_TRUE(result);
            cut += bool(result);
            kept += opaque > 0.5;
        }
    }
    std::printf("%d of %d people cut out, %d kept where the person is\n", cut, people, kept);
    EXPECT_GE(kept, people - 1);

    int animals = 0, taken = 0;
    for (const char* path : test::kAnimalPhotos) {
        const auto picture = test::loadPicture(path);
        if (!picture) continue;
        for (const Variant v : kVariants) {
            SCOPED_TRACE(testing::Message() << path << ", variant " << test::variantName(v));
            ++animals;
            const bool asPerson = cutsOut(variantOf(*picture, v));
            taken += asPerson;
            EXPECT_FALSE(asPerson);
        }
    }
    std::printf("%d of %d animal pictures cut out as people\n", taken, animals);
    // The full set needs the sample photographs of python3-skimage, python3-matplotlib,
    // mate-backgrounds and gnome-control-center-data besides opencv-doc's.
    if (people < 22) GTEST_SKIP() << "only " << people << " people pictures: the sample photographs are not all installed";
}

// Each installed model's notice: the licence of its weights in full, who holds the
// copyright as the packages state it (the weights' own holder too), who converted
// the weights before us as the package credits them, and that the file was converted.
TEST_F(InstalledModels, NoticesCarryTheWeightsLicenceTheHolderAndTheConversion) {
    struct Expected {
        const char* name;
        const char* licence;  // a line of the weights' licence text
        std::vector<const char*> holders;
        const char* credit;   // the earlier conversion, as the package credits it
    };
    int ran = 0;
    for (const Expected& e :
         {Expected{"SuperResolution_x4", "MIT License", {"Copyright (c) 2022 Kevin Scott"}, "TensorFlow.js"},
          Expected{"PersonSegmentation", "Version 2.0, January 2004",
                   {"Copyright Google LLC (the weights", "Copyright (c) 2021 Vladimir Mandic"}, "PINTO0309"},
          Expected{"FaceDetection", "Version 2.0, January 2004",
                   {"Copyright Google LLC (the weights", "Copyright Keijiro Takahashi"},
                   "converted to ONNX by PINTO0309 (Katsuya Hyodo)"},
          Expected{"PersonDetection", "Version 2.0, January 2004",
                   {"Copyright 2020-2021 RangiLyu (the weights", "Copyright (c) 2021 Vladimir Mandic"},
                   "converted by Vladimir Mandic"}}) {
        if (!installed(e.name)) continue;
        SCOPED_TRACE(e.name);
        ++ran;
        QFile f(QStringLiteral(QUILL_INSTALLED_MODELS "/licenses/%1.txt").arg(QLatin1String(e.name)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        const QStringList lines = text.split(QLatin1Char('\n'));
        ASSERT_GE(lines.size(), 3);
        EXPECT_TRUE(lines[1].contains(QStringLiteral("converted"))) << lines[1].toStdString();
        EXPECT_TRUE(lines[1].contains(QLatin1String(e.credit))) << lines[1].toStdString();
        EXPECT_TRUE(text.contains(QLatin1String(e.licence)));
        for (const char* holder : e.holders) EXPECT_TRUE(text.contains(QLatin1String(holder))) << holder;
    }
    if (ran == 0) GTEST_SKIP() << "no model is installed";
}
