// Face detection judged on photographs it was not tuned on (Debian's scikit-image,
// matplotlib, MATE and GNOME artwork, MyPaint papers and OpenCV's documentation
// pictures; each skipped when absent) and their scan-like variants: grey, sepia and
// faded, grain, blur, a small print scanned at 2400 pixels and an enlargement to
// 6000 pixels. The photographs are split in two halves by their place in the list
// (even: the half the thresholds were chosen on, odd: the half that judges them);
// the heads pasted into scenes are split likewise.
//   - faceless scenes: every box is a false face (counter false_faceless of
//     faceless_scenes, and the scenes with any: scenes_with_false);
//   - small faces: one head per scene at 2 % or 3 % of the width on a faceless
//     photo (found_2, found_3 of faces_2, faces_3; other boxes in scenes with
//     faces: false_with_faces);
//   - groups: one face at 20 % of the width and three at 3 % (group_found of
//     group_faces, groups_complete of groups).
// A box whose centre lies on a face (its rectangle grown by a quarter on each side)
// finds it. Argument 0: the detector as the application runs it; 1: the model
// alone. Each half is one benchmark (/0 tune, /1 judge as the second argument).
#include "BenchSupport.h"

#include "Platform/ImageIO/ImageSource.h"
#include "Platform/Imaging/ImageHelpers.h"
#include "Platform/Imaging/RenderContext.h"
#include "Restoration/CascadeFaceDetector.h"
#include "Restoration/FaceDetection.h"
#include "Restoration/FaceDetectionModel.h"
#include "Restoration/ModelLocations.h"
#include "Support/PeoplePictures.h"

#include <QFileInfo>

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <random>
#include <thread>

using namespace quill;

namespace {

const char* const kFaceless[] = {
    "/usr/lib/python3/dist-packages/skimage/data/coffee.png",
    "/usr/lib/python3/dist-packages/skimage/data/chelsea.png",
    "/usr/lib/python3/dist-packages/skimage/data/rocket.jpg",
    "/usr/lib/python3/dist-packages/skimage/data/brick.png",
    "/usr/lib/python3/dist-packages/skimage/data/grass.png",
    "/usr/lib/python3/dist-packages/skimage/data/gravel.png",
    "/usr/lib/python3/dist-packages/skimage/data/text.png",
    "/usr/lib/python3/dist-packages/skimage/data/page.png",
    "/usr/lib/python3/dist-packages/skimage/data/logo.png",
    "/usr/lib/python3/dist-packages/skimage/data/moon.png",
    "/usr/lib/python3/dist-packages/skimage/data/hubble_deep_field.jpg",
    "/usr/share/pixmaps/faces/flower2.jpg",  // (not scikit-image's coins: some bear heads)
    "/usr/lib/python3/dist-packages/skimage/data/motorcycle_left.png",
    "/usr/lib/python3/dist-packages/skimage/data/color.png",
    "/usr/lib/python3/dist-packages/skimage/data/retina.jpg",
    "/usr/share/backgrounds/mate/nature/Aqua.jpg",
    "/usr/share/backgrounds/mate/nature/Blinds.jpg",
    "/usr/share/backgrounds/mate/nature/Dune.jpg",
    "/usr/share/backgrounds/mate/nature/FreshFlower.jpg",
    "/usr/share/backgrounds/mate/nature/Garden.jpg",
    "/usr/share/backgrounds/mate/nature/GreenMeadow.jpg",
    "/usr/share/backgrounds/mate/nature/LadyBird.jpg",
    "/usr/share/backgrounds/mate/nature/RainDrops.jpg",
    "/usr/share/backgrounds/mate/nature/Storm.jpg",
    "/usr/share/backgrounds/mate/nature/TwoWings.jpg",
    "/usr/share/backgrounds/mate/nature/Wood.jpg",
    "/usr/share/backgrounds/mate/nature/YellowFlower.jpg",
    "/usr/share/backgrounds/mate/abstract/Elephants.jpg",
    "/usr/share/pixmaps/faces/hummingbird.jpg",
    "/usr/share/pixmaps/faces/cat.jpg",
    "/usr/share/pixmaps/faces/tree.jpg",
    "/usr/share/pixmaps/faces/mountain.jpg",
    "/usr/share/pixmaps/faces/tomatoes.jpg",
    "/usr/share/pixmaps/faces/bicycle.jpg",
    "/usr/share/pixmaps/faces/book.jpg",
    "/usr/share/pixmaps/faces/plane.jpg",
    "/usr/share/mypaint/backgrounds/ramon/HR_Cork.png",
    "/usr/share/mypaint/backgrounds/ramon/HR_Canvas 01.png",
    "/usr/share/mypaint/backgrounds/ramon/HR_RoughPaper.png",
    "/usr/share/mypaint/backgrounds/ramon/HR_WaterColor.png",
    "/usr/share/doc/opencv-doc/opencv4/html/squirrel_cls.jpg",
    "/usr/share/doc/opencv-doc/opencv4/html/fsrcnnOutput.jpg",
    "/usr/share/doc/opencv-doc/opencv4/html/Pyramids_Tutorial_Original_Image.jpg",
    "/usr/share/doc/opencv-doc/opencv4/html/cat_det.jpg",
    "/usr/share/doc/opencv-doc/opencv4/html/random_pattern.jpg",
    "/usr/share/pixmaps/faces/headphones.jpg",  // (not OpenCV's newspaper: its photos show faces)
    "/usr/share/doc/opencv-doc/opencv4/html/gst_input.jpg",
    "/usr/share/doc/opencv-doc/opencv4/html/boat.jpg",
    "/usr/share/doc/opencv-doc/opencv4/html/retina_TreeHdr_retina.jpg",
    "/usr/share/doc/opencv-doc/opencv4/html/astra_color.jpg",
    "/usr/share/doc/opencv-doc/opencv4/html/budapest.jpg",
    "/usr/share/doc/opencv-doc/opencv4/html/pattern_img.jpg",
};

// Portraits whose one large face the model finds on the whole photo; the head is
// cut around that box. The last: the left third of a picture of three.
struct HeadSource {
    const char* path;
    double keepLeft = 1;  // the share of the width kept, from the left
};
const HeadSource kHeads[] = {
    {"/usr/lib/python3/dist-packages/skimage/data/astronaut.png"},
    {"/usr/lib/python3/dist-packages/skimage/data/camera.png"},
    {"/usr/share/doc/opencv-doc/opencv4/html/227943776_1.jpg"},
    {"/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg"},
    {"/usr/share/doc/opencv-doc/opencv4/html/example.jpg", 1.0 / 3},
    {"/usr/share/doc/opencv-doc/opencv4/html/230501201_1.jpg"},
    {"/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg"},
};

enum class Variant { colour, grey, sepiaFaded, grain, blur, print2400, enlarged6000 };

Bitmap render(const Image& image) {
    const Rect e = image.extent();
    return *RenderContext().renderBitmap(image.movedToOrigin(), {0, 0, std::floor(e.width), std::floor(e.height)});
}

// Scaled so that its longer side is `longer` pixels (Lanczos).
Bitmap resizedToLonger(const Bitmap& b, double longer) {
    return render(lanczosScaled(Image::fromBitmap(b), longer / std::max(b.width(), b.height())));
}

// Three box passes of radius r on each axis (about a Gaussian of σ ≈ r).
void blur(Bitmap& b, int r) {
    if (r < 1) return;
    const int w = b.width(), h = b.height();
    std::vector<int> line;
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            std::uint8_t* p = b.mutableRow(y);
            for (int c = 0; c < 3; ++c) {
                line.assign(std::size_t(w + 1), 0);
                for (int x = 0; x < w; ++x) line[std::size_t(x + 1)] = line[std::size_t(x)] + p[4 * x + c];
                for (int x = 0; x < w; ++x) {
                    const int a = std::max(0, x - r), z = std::min(w, x + r + 1);
                    p[4 * x + c] = std::uint8_t((line[std::size_t(z)] - line[std::size_t(a)]) / (z - a));
                }
            }
        }
        for (int c = 0; c < 3; ++c)
            for (int x = 0; x < w; ++x) {
                line.assign(std::size_t(h + 1), 0);
                for (int y = 0; y < h; ++y) line[std::size_t(y + 1)] = line[std::size_t(y)] + b.row(y)[4 * x + c];
                for (int y = 0; y < h; ++y) {
                    const int a = std::max(0, y - r), z = std::min(h, y + r + 1);
                    b.mutableRow(y)[4 * x + c] = std::uint8_t((line[std::size_t(z)] - line[std::size_t(a)]) / (z - a));
                }
            }
    }
}

void tone(Bitmap& b, Variant v, unsigned seed, double grain) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, grain);
    for (int y = 0; y < b.height(); ++y) {
        std::uint8_t* p = b.mutableRow(y);
        for (int x = 0; x < b.width(); ++x, p += 4) {
            double r = p[0], g = p[1], bl = p[2];
            const double l = 0.299 * r + 0.587 * g + 0.114 * bl;
            if (v == Variant::grey || v == Variant::print2400) r = g = bl = l;
            if (v == Variant::sepiaFaded) {
                const double f = 0.6 * l + 70;  // faded: lifted blacks, lowered contrast
                r = f * 1.07 + 10, g = f * 0.92 + 4, bl = f * 0.72;
            }
            if (grain > 0) {
                const double n = noise(rng);
                r += n, g += n, bl += n;
            }
            p[0] = std::uint8_t(std::clamp(r, 0.0, 255.0));
            p[1] = std::uint8_t(std::clamp(g, 0.0, 255.0));
            p[2] = std::uint8_t(std::clamp(bl, 0.0, 255.0));
        }
    }
}

// The variant of a picture already at its scene size (the print and the enlargement
// change the size themselves).
Bitmap variantOf(const Bitmap& scene, Variant v, unsigned seed) {
    switch (v) {
    case Variant::colour: return scene;
    case Variant::grey:
    case Variant::sepiaFaded: {
        Bitmap b = render(Image::fromBitmap(scene));
        tone(b, v, seed, 0);
        return b;
    }
    case Variant::grain: {
        Bitmap b = render(Image::fromBitmap(scene));
        tone(b, v, seed, 18);
        return b;
    }
    case Variant::blur: {
        Bitmap b = render(Image::fromBitmap(scene));
        blur(b, 2);
        return b;
    }
    case Variant::print2400: {
        // A small grey print: 700 pixels, soft, then scanned at 2400 with the paper's grain.
        Bitmap b = resizedToLonger(scene, 700);
        blur(b, 1);
        b = resizedToLonger(b, 2400);
        tone(b, v, seed, 9);
        return b;
    }
    case Variant::enlarged6000: {
        Bitmap b = resizedToLonger(scene, 6000);
        tone(b, v, seed, 6);
        return b;
    }
    }
    return scene;
}

struct Head {
    Bitmap picture;  // the head and some background around it
    Rect face;       // in the head picture's pixels, origin lower left
};

// The head around the largest face the model finds on the whole portrait.
std::optional<Head> headFrom(const HeadSource& source) {
    auto photo = test::loadPicture(source.path);
    if (!photo) return std::nullopt;
    if (source.keepLeft < 1)
        photo = render(Image::fromBitmap(*photo).cropped(
            {0, 0, std::floor(photo->width() * source.keepLeft), double(photo->height())}));
    const Image image = Image::fromBitmap(*photo);
    const auto boxes = modelFaceBoxes(image);
    if (!boxes || boxes->empty()) return std::nullopt;
    const Rect b = *std::max_element(boxes->begin(), boxes->end(),
                                     [](const Rect& a, const Rect& c) { return a.width < c.width; });
    const double W = photo->width(), H = photo->height();
    const Rect face{b.x * W, b.y * H, b.width * W, b.height * H};
    const Rect cut = face.insetBy(-0.6 * face.width, -0.6 * face.height).intersected({0, 0, W, H}).integral();
    return Head{render(image.cropped(cut)), {face.x - cut.x, face.y - cut.y, face.width, face.height}};
}

// Pastes the head scaled so that its face is `faceWidth` wide, at (x, y) (lower left
// of the face), through an elliptic mask that fades over its outer fifth. Returns
// the face's rectangle in the scene.
Rect paste(Bitmap& scene, const Head& head, double faceWidth, double x, double y) {
    const double k = faceWidth / head.face.width;
    const Bitmap s = render(lanczosScaled(Image::fromBitmap(head.picture), k));
    const double fx = head.face.x * k, fy = head.face.y * k;
    const int left = int(std::lround(x - fx)), bottom = int(std::lround(y - fy));
    const double cx = s.width() / 2.0, cy = s.height() / 2.0;
    for (int j = 0; j < s.height(); ++j) {
        const int sy = scene.height() - 1 - (bottom + (s.height() - 1 - j));  // scene row from the top
        if (sy < 0 || sy >= scene.height()) continue;
        for (int i = 0; i < s.width(); ++i) {
            const int sx = left + i;
            if (sx < 0 || sx >= scene.width()) continue;
            const double dx = (i + 0.5 - cx) / cx, dy = (j + 0.5 - cy) / cy;
            const double d = std::sqrt(dx * dx + dy * dy);
            const double a = std::clamp((1 - d) / 0.2, 0.0, 1.0);
            std::uint8_t* p = scene.mutableRow(sy) + 4 * sx;
            const std::uint8_t* q = s.row(j) + 4 * i;
            for (int c = 0; c < 3; ++c) p[c] = std::uint8_t(std::lround(p[c] * (1 - a) + q[c] * a));
        }
    }
    return {left + fx, bottom + fy, faceWidth, head.face.height * k};
}

struct Scene {
    Bitmap picture;
    std::vector<Rect> faces;  // none: a faceless scene
    enum Kind { faceless, small2, small3, group } kind = faceless;
};

struct Material {
    std::vector<Bitmap> photos[2];  // faceless, by half
    std::vector<Head> heads[2];
};

const Material& material() {
    static const Material m = [] {
        Material out;
        int i = 0;
        for (const char* path : kFaceless) {
            if (auto b = test::loadPicture(path)) out.photos[i % 2].push_back(*b);
            ++i;
        }
        i = 0;
        for (const HeadSource& h : kHeads) {
            if (auto head = headFrom(h)) out.heads[i % 2].push_back(*head);
            ++i;
        }
        return out;
    }();
    return m;
}

// A background of `longer` pixels from photo p (filled, cropped to 3:2 when wide enough).
Bitmap ground(const Bitmap& photo, double longer) {
    return resizedToLonger(photo, longer);
}

std::vector<Scene> scenes(int half) {
    const Material& m = material();
    std::vector<Scene> out;
    const auto& photos = m.photos[half];
    const auto& heads = m.heads[half];
    std::mt19937 place(unsigned(17 + half));
    // Faceless: each photo at 1600 pixels in colour and three variants, plus the
    // print and (every third photo) the enlargement.
    for (std::size_t p = 0; p < photos.size(); ++p) {
        const Bitmap base = ground(photos[p], 1600);
        out.push_back({base, {}, Scene::faceless});
        for (int k = 0; k < 3; ++k) {
            const Variant v = Variant(1 + (int(p) + k) % 4);
            out.push_back({variantOf(base, v, unsigned(p * 10 + k)), {}, Scene::faceless});
        }
        out.push_back({variantOf(base, Variant::print2400, unsigned(p)), {}, Scene::faceless});
        if (p % 3 == 0) out.push_back({variantOf(base, Variant::enlarged6000, unsigned(p)), {}, Scene::faceless});
    }
    if (heads.empty()) return out;
    // Small faces: on each photo one head at 2 % and one at 3 %, in a variant.
    for (std::size_t p = 0; p < photos.size(); ++p) {
        for (const double share : {0.02, 0.03}) {
            const double longer = (p % 2) ? 2400 : 1800;
            Bitmap scene = ground(photos[p], longer);
            const Head& head = heads[(p + (share > 0.025)) % heads.size()];
            const double fw = share * scene.width();
            const double x = std::uniform_real_distribution<double>(0.1, 0.85)(place) * scene.width();
            const double y = std::uniform_real_distribution<double>(0.1, 0.8)(place) * scene.height();
            const Rect face = paste(scene, head, fw, x, y);
            const Variant v = Variant((p + (share > 0.025)) % 5);
            out.push_back({variantOf(scene, v, unsigned(p + 100)), {face}, share < 0.025 ? Scene::small2 : Scene::small3});
        }
    }
    // Groups: one face at 20 % and three at 3 % of the width, side by side.
    for (std::size_t p = 0; p < photos.size(); p += 2) {
        Bitmap scene = ground(photos[p], (p % 4) ? 2400 : 1800);
        const double W = scene.width(), H = scene.height();
        std::vector<Rect> faces;
        faces.push_back(paste(scene, heads[p % heads.size()], 0.2 * W, 0.1 * W, 0.35 * H));
        for (int k = 0; k < 3; ++k)
            faces.push_back(paste(scene, heads[(p + 1 + std::size_t(k)) % heads.size()], 0.03 * W, (0.45 + 0.15 * k) * W,
                                  (0.4 + 0.1 * (k % 2)) * H));
        const Variant v = Variant(p / 2 % 5);
        out.push_back({variantOf(scene, v, unsigned(p + 200)), faces, Scene::group});
    }
    return out;
}

void BM_FaceDetection_HeldOut(benchmark::State& state) {
    setApplicationResourcesDirectory(QStringLiteral(QUILL_INSTALLED_MODELS));
    if (!QFileInfo::exists(QStringLiteral(QUILL_INSTALLED_MODELS "/FaceDetection.onnx")))
        return state.SkipWithError("FaceDetection not installed");
    if (!faceCascadePath()) return state.SkipWithError("no cascade");
    const int half = int(state.range(1));
    const auto all = scenes(half);
    if (all.empty()) return state.SkipWithError("no photographs");
    const HybridFaceDetector app;
    const HybridFaceDetector modelOnly(modelFaceBoxes, [] { return std::optional<HybridFaceDetector::FallbackStage>{}; });
    const HybridFaceDetector& detector = state.range(0) == 0 ? app : modelOnly;
    std::map<std::string, double> c;
    std::mutex lock;
    for (auto _ : state) {
        c.clear();
        std::atomic<std::size_t> next{0};
        const auto work = [&] {
            for (std::size_t i; (i = next++) < all.size();) {
                const Scene& s = all[i];
                const auto faces = detector.detectFaces(Image::fromBitmap(s.picture));
                if (!faces) continue;
                std::vector<bool> hit(s.faces.size(), false);
                int wrong = 0;
                for (const DetectedFace& f : *faces) {
                    bool here = false;
                    for (std::size_t k = 0; k < s.faces.size(); ++k) {
                        const Rect near = s.faces[k].insetBy(-0.25 * s.faces[k].width, -0.25 * s.faces[k].height);
                        if (near.contains({f.boundingBox.midX(), f.boundingBox.midY()})) here = true, hit[k] = true;
                    }
                    wrong += !here;
                }
                const int found = int(std::count(hit.begin(), hit.end(), true));
                const std::lock_guard guard(lock);
                c[s.kind == Scene::faceless ? "false_faceless" : "false_with_faces"] += wrong;
                if (s.kind == Scene::faceless) c["faceless_scenes"] += 1, c["scenes_with_false"] += wrong > 0;
                if (s.kind == Scene::small2) c["found_2"] += found, c["faces_2"] += 1;
                if (s.kind == Scene::small3) c["found_3"] += found, c["faces_3"] += 1;
                if (s.kind == Scene::group)
                    c["group_found"] += found, c["group_faces"] += 4, c["groups"] += 1, c["groups_complete"] += found == 4;
            }
        };
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) threads.emplace_back(work);
        for (auto& t : threads) t.join();
    }
    for (const auto& [k, v] : c) state.counters[k] = v;
}

}  // namespace

BENCHMARK(BM_FaceDetection_HeldOut)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
