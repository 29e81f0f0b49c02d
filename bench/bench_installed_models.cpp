// The models scripts/fetch-models installs, through their services (each skipped
// where its model or OpenCV's sample photographs are not installed):
//   - ×4 super resolution of a 512 × 512 photo (OpenCV's baboon; argument 0) and of
//     the 548 × 342 footballer (argument 1, two tiles) through the service, against
//     one direct run of the same model over the whole picture:
//     processor seconds per output megapixel (counter cpu_s_per_MP; goal: the
//     service within 1.3× of the direct run) and the peak resident memory;
//   - quality: PSNR and SSIM of the service's ×4 and of Lanczos against the
//     original, for portrait cuts of OpenCV's footballer and of the baboon reduced
//     four times (counters psnr_model, psnr_lanczos, ssim_model, ssim_lanczos);
//   - face detection recall on the footballer's face pasted into a grey-brown field
//     at 9 sizes (2 % to 40 % of the picture's width) and the photo itself: model +
//     cascade against the cascade alone (counters recall, found, faces);
//   - the tiled ×4 service against one direct run at 640², 768² (one tile), 1024² and 2048²: the ratio
//     of their processor time and their peak memory;
//   - face detection precision over 64 synthetic scenes (below): faces found at each
//     width and false faces, for the detector, the model alone and the union of the
//     model's and the cascade's faces.
#include "BenchSupport.h"
#include "Support/ScanTones.h"

#include "Platform/ImageIO/ImageSource.h"
#include "Platform/Imaging/ImageHelpers.h"
#include "Platform/Imaging/RenderContext.h"
#include "Restoration/CascadeFaceDetector.h"
#include "Restoration/FaceDetection.h"
#include "Restoration/FaceDetectionModel.h"
#include "Restoration/ModelLocations.h"
#include "Restoration/SuperResolution.h"
#include "Restoration/SuperResolutionTiles.h"

#include <QFileInfo>

#include <chrono>
#include <cmath>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <map>
#include <random>

using namespace quill;
using bench::processMilliseconds;
using bench::processStatusBytes;

namespace {

const QString kSamples = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/");

bool useInstalledModels(const char* name) {
    setApplicationResourcesDirectory(QStringLiteral(QUILL_INSTALLED_MODELS));
    return QFileInfo::exists(QStringLiteral(QUILL_INSTALLED_MODELS "/%1.onnx").arg(QLatin1String(name)));
}

std::optional<Bitmap> sample(const char* name) {
    auto source = ImageSource::open(kSamples + QLatin1String(name));
    if (!source) return std::nullopt;
    auto b = source->decode();
    return b ? std::optional<Bitmap>(*b) : std::nullopt;
}

Bitmap render(const Image& image, const Rect& r) {
    return *RenderContext().renderBitmap(image, r);
}

// Rows counted from the top.
Bitmap crop(const Bitmap& b, int x, int top, int w, int h) {
    return render(Image::fromBitmap(b), {double(x), double(b.height() - top - h), double(w), double(h)});
}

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
    double sum = 0;
    std::int64_t n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int c = 0; c < 3; ++c, ++n) {
                const double d = double(a.row(y)[4 * x + c]) - double(b.row(y)[4 * x + c]);
                sum += d * d;
            }
    return 10 * std::log10(255.0 * 255.0 / std::max(sum / double(n), 1e-9));
}

// Mean SSIM of the luma over 8 × 8 windows (step 4), constants of Wang et al. (K1 0.01, K2 0.03).
double ssim(const Bitmap& a, const Bitmap& b) {
    const auto luma = [](const Bitmap& m, int x, int y) {
        const std::uint8_t* p = m.row(y) + 4 * x;
        return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
    };
    const double c1 = std::pow(0.01 * 255, 2), c2 = std::pow(0.03 * 255, 2);
    double total = 0;
    int windows = 0;
    for (int y0 = 0; y0 + 8 <= a.height(); y0 += 4)
        for (int x0 = 0; x0 + 8 <= a.width(); x0 += 4) {
            double ma = 0, mb = 0, va = 0, vb = 0, cov = 0;
            for (int y = y0; y < y0 + 8; ++y)
                for (int x = x0; x < x0 + 8; ++x) ma += luma(a, x, y), mb += luma(b, x, y);
            ma /= 64, mb /= 64;
            for (int y = y0; y < y0 + 8; ++y)
                for (int x = x0; x < x0 + 8; ++x) {
                    const double da = luma(a, x, y) - ma, db = luma(b, x, y) - mb;
                    va += da * da, vb += db * db, cov += da * db;
                }
            va /= 63, vb /= 63, cov /= 63;
            total += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            ++windows;
        }
    return windows ? total / windows : 0;
}

// The photo of a benchmark: 0 the baboon's 512 × 512, 1 the footballer's 548 × 342.
std::optional<Bitmap> srPhoto(std::int64_t which) {
    const auto photo = sample(which == 0 ? "baboon.jpg" : "messi5.jpg");
    if (!photo) return std::nullopt;
    return which == 0 ? crop(*photo, 0, 0, 512, 512) : *photo;
}

void BM_SuperResolutionX4_Service(benchmark::State& state) {
    const auto photo = srPhoto(state.range(0));
    if (!useInstalledModels("SuperResolution_x4") || !photo) return state.SkipWithError("model or photo missing");
    const Image input = Image::fromBitmap(*photo);
    const Rect outRect{0, 0, 4.0 * photo->width(), 4.0 * photo->height()};
    const SuperResolutionService service;
    (void)service.upscale(input, 4, true, 1.0);  // loads the model
    const double cpu0 = processMilliseconds();
    for (auto _ : state) {
        auto r = service.upscale(input, 4, true, 1.0);
        const Bitmap out = render(r->image.movedToOrigin(), outRect);  // the result in pixels
        benchmark::DoNotOptimize(out);
    }
    const double seconds = (processMilliseconds() - cpu0) / 1e3 / double(state.iterations());
    state.counters["cpu_s_per_MP"] = seconds / (outRect.width * outRect.height / 1e6);
    state.counters["peak_MB"] = double(processStatusBytes("VmHWM:")) / 1e6;
}

void BM_SuperResolutionX4_Direct(benchmark::State& state) {
    const auto photo = srPhoto(state.range(0));
    if (!useInstalledModels("SuperResolution_x4") || !photo) return state.SkipWithError("model or photo missing");
    const Bitmap input = *photo;
    const auto resolver = CoreMLSuperResolver::shared(4);
    if (!resolver) return state.SkipWithError("the model does not load");
    const double cpu0 = processMilliseconds();
    for (auto _ : state) {
        auto out = resolver->predictTile(input);
        benchmark::DoNotOptimize(out);
    }
    const double seconds = (processMilliseconds() - cpu0) / 1e3 / double(state.iterations());
    state.counters["cpu_s_per_MP"] = seconds / (16.0 * input.width() * input.height() / 1e6);
}

void BM_SuperResolutionX4_Quality(benchmark::State& state) {
    const auto player = sample("messi5.jpg");
    const auto baboon = sample("baboon.jpg");
    if (!useInstalledModels("SuperResolution_x4") || !player || !baboon)
        return state.SkipWithError("model or photo missing");
    const std::vector<Bitmap> portraits{crop(*player, 165, 20, 160, 160), crop(*player, 120, 0, 240, 320),
                                        crop(*baboon, 96, 32, 320, 320)};
    const SuperResolutionService service;
    double pm = 0, pl = 0, sm = 0, sl = 0;
    for (auto _ : state) {
        pm = pl = sm = sl = 0;
        for (const Bitmap& original : portraits) {
            const Bitmap small = boxReduced(original, 4);
            const Rect out{0, 0, double(original.width()), double(original.height())};
            const Bitmap model =
                render(service.upscale(Image::fromBitmap(small), 4, true, 1.0)->image.movedToOrigin(), out);
            const Bitmap lanczos = render(lanczosScaled(Image::fromBitmap(small), 4), out);
            pm += psnr(model, original), pl += psnr(lanczos, original);
            sm += ssim(model, original), sl += ssim(lanczos, original);
        }
    }
    const double n = double(portraits.size());
    state.counters["psnr_model"] = pm / n;
    state.counters["psnr_lanczos"] = pl / n;
    state.counters["ssim_model"] = sm / n;
    state.counters["ssim_lanczos"] = sl / n;
}

// The footballer's face (centre x 245, y 110 from the top, about 40 pixels wide) at
// several sizes in a plain field, and the photo itself: the rectangles a detector
// should find, in image coordinates.
struct FaceScene {
    Image image;
    Rect face;
};
std::vector<FaceScene> faceScenes(const Bitmap& player) {
    std::vector<FaceScene> scenes;
    scenes.push_back({Image::fromBitmap(player), {225, double(player.height()) - 132, 42, 46}});
    const Bitmap head = crop(player, 195, 50, 100, 120);
    for (const double share : {0.02, 0.03, 0.04, 0.06, 0.08, 0.12, 0.18, 0.27, 0.4}) {
        const int width = 1200, height = 800;
        const double k = share * width / 42.0;  // the face is about 42 of the head's 100 pixels
        const Image scaled = lanczosScaled(Image::fromBitmap(head), k);
        const Rect e = scaled.extent();
        const double x = 0.3 * width, y = 0.35 * height;
        const Image field = Image::constantSRGBColor(0.45, 0.4, 0.35).cropped({0, 0, double(width), double(height)});
        const Image composed = scaled.translated(x - e.minX(), y - e.minY()).composited(field);
        // The face within the head cut: x 30...72 of 100, y 36...82 of 120 from the top.
        scenes.push_back({composed, {x + 30 * k, y + (120 - 82) * k, 42 * k, 46 * k}});
    }
    return scenes;
}

void faceRecall(benchmark::State& state, bool withModel) {
    const auto player = sample("messi5.jpg");
    if (!player || !faceCascadePath()) return state.SkipWithError("photo or cascade missing");
    if (withModel && !useInstalledModels("FaceDetection")) return state.SkipWithError("FaceDetection not installed");
    const HybridFaceDetector detector =
        withModel
            ? HybridFaceDetector()
            : HybridFaceDetector([](const Image&) { return std::expected<std::vector<Rect>, FaceDetectionError>{}; },
                                 makeCascadeFaceStage);
    const auto scenes = faceScenes(*player);
    int found = 0, extra = 0;
    for (auto _ : state) {
        found = extra = 0;
        for (const FaceScene& s : scenes) {
            const auto faces = detector.detectFaces(s.image);
            if (!faces) continue;
            bool hit = false;
            for (const DetectedFace& f : *faces) {
                const bool here = s.face.contains({f.boundingBox.midX(), f.boundingBox.midY()});
                hit = hit || here;
                if (!here) ++extra;
            }
            found += hit;
        }
    }
    state.counters["faces"] = double(scenes.size());
    state.counters["found"] = found;
    state.counters["recall"] = double(found) / double(scenes.size());
    state.counters["other_boxes"] = extra;
}

void BM_FaceRecall_ModelAndCascade(benchmark::State& state) {
    faceRecall(state, true);
}
void BM_FaceRecall_CascadeAlone(benchmark::State& state) {
    faceRecall(state, false);
}

// What one run in a child process measured: processor and wall seconds of the run
// (the model already loaded), and the child's peak resident memory.
struct ChildRun {
    double cpu = 0, wall = 0, peakMB = 0;
    bool ok = false;
};

// Runs `work` in a forked child, which loads its own model, so that each run's peak
// memory is its own (a runtime keeps the memory of its largest run for the next).
// The parent must not have run a model or rendered in parallel: neither the runtime's
// threads nor the pixel pool's survive a fork, so `load` also makes the input.
constexpr rlim_t kChildMemoryLimit = rlim_t(12) << 30;

template <typename Load, typename Work>
ChildRun inChild(Load load, Work work) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The machine is shared: a run that needs more than this fails instead of
        // pushing others out of memory (a direct run over 2048 × 2048 needs more).
        const rlimit limit{kChildMemoryLimit, kChildMemoryLimit};
        setrlimit(RLIMIT_AS, &limit);
        ChildRun r;
        if (auto loaded = load()) {
            const double cpu0 = processMilliseconds();
            const auto wall0 = std::chrono::steady_clock::now();
            r.ok = work(*loaded);
            r.cpu = (processMilliseconds() - cpu0) / 1e3;
            r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
            r.peakMB = double(processStatusBytes("VmHWM:")) / 1e6;
        }
        [[maybe_unused]] const auto written = write(fds[1], &r, sizeof r);
        _exit(0);
    }
    close(fds[1]);
    ChildRun r;
    if (pid < 0 || read(fds[0], &r, sizeof r) != ssize_t(sizeof r)) r = {};
    close(fds[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return r;
}

// The tiled ×4 service against one direct ONNX Runtime run of the same model over a
// square photo of 640, 1024 or 2048 pixels (OpenCV's baboon reduced or enlarged to
// fill it), in one run, each in its own process: processor seconds of each, their
// ratio (counter ratio, goal ≤ 1.2), each one's peak resident memory (model
// included), and the pixels the tiles' windows feed the model over the photo's own
// (window_px: the overlap's share of the cost).
void BM_SuperResolutionX4_TiledAgainstDirect(benchmark::State& state) {
    const int side = int(state.range(0));
    if (!useInstalledModels("SuperResolution_x4") || !QFileInfo::exists(kSamples + QStringLiteral("baboon.jpg")))
        return state.SkipWithError("model or photo missing");
    struct Loaded {
        std::shared_ptr<const CoreMLSuperResolver> resolver;
        Bitmap input;
    };
    const auto load = [side]() -> std::optional<Loaded> {
        const auto ground = sample("baboon.jpg");
        auto resolver = CoreMLSuperResolver::shared(4);
        if (!ground || !resolver) return std::nullopt;
        const Rect r{0, 0, double(side), double(side)};
        return Loaded{resolver, render(fitImageToBox(Image::fromBitmap(*ground), side, side, false), r)};
    };
    ChildRun direct, tiled;
    for (auto _ : state) {
        direct = inChild(load, [](const Loaded& l) { return bool(l.resolver->predictTile(l.input)); });
        tiled = inChild(load, [side](const Loaded& l) {
            const auto r = SuperResolutionService().upscale(Image::fromBitmap(l.input), 4, true, 1.0);
            const Bitmap out = render(r->image.movedToOrigin(), {0, 0, 4.0 * side, 4.0 * side});
            benchmark::DoNotOptimize(out);
            return !r->usedLanczos;
        });
    }
    if (!tiled.ok) return state.SkipWithError("the tiled run failed");
    const int tile = kFlexibleTileSide;
    double windows = 0;
    for (const SuperResolutionTile& t : superResolutionTilePlan(side, side, tile).tiles) {
        const auto up = [](std::int64_t v) { return double((v + 15) / 16 * 16); };
        windows += up(t.context.width) * up(t.context.height);
    }
    // A direct run that does not fit the memory limit leaves its counters at 0.
    state.counters["direct_ran"] = direct.ok;
    state.counters["direct_cpu_s"] = direct.ok ? direct.cpu : 0;
    state.counters["tiled_cpu_s"] = tiled.cpu;
    state.counters["ratio"] = direct.ok ? tiled.cpu / direct.cpu : 0;
    state.counters["wall_ratio"] = direct.ok ? tiled.wall / direct.wall : 0;
    state.counters["direct_peak_MB"] = direct.ok ? direct.peakMB : 0;
    state.counters["tiled_peak_MB"] = tiled.peakMB;
    state.counters["tile"] = tile;
    state.counters["window_px"] = windows / (double(side) * side);
}

// Synthetic scenes for the detector's precision: the footballer's head pasted into
// 12 sample photographs (reduced to fill 1800 × 1200) at 2, 3, 4, 6 and 8 % of the
// width, at a place that changes with every scene, each scene in colour, grey,
// sepia or with grain (by its photograph); then the footballer's photo itself
// grey, sepia, grainy and upside down: 64 scenes. A box whose centre lies on the
// face (its rectangle grown by a quarter on each side) finds it; any other box is a
// false face.
using Treatment = test::ScanTone;

void treat(Bitmap& b, Treatment t, unsigned seed) { test::toneAsAScan(b, t, seed); }

struct SyntheticScene {
    Bitmap picture;
    std::optional<Rect> face;  // image coordinates
    double share = 0;          // of the width; 0 for the footballer's own photos
};

std::vector<SyntheticScene> syntheticScenes(const Bitmap& player) {
    std::vector<SyntheticScene> scenes;
    const char* grounds[] = {"building.jpg", "home.jpg",     "fruits.jpg",   "baboon.jpg",  "starry_night.jpg",
                             "board.jpg",    "aero1.jpg",    "leuvenA.jpg",  "aloeL.jpg",   "box_in_scene.png",
                             "rubberwhale1.png", "orange.jpg"};
    const Bitmap head = crop(player, 195, 50, 100, 120);
    const int width = 1800, height = 1200;
    std::mt19937 place(7);
    int index = 0;
    for (const char* name : grounds) {
        auto ground = sample(name);
        if (!ground) ground = sample("apple.jpg");
        if (!ground) continue;
        const Image field = fitImageToBox(Image::fromBitmap(*ground), width, height, false);
        const Treatment t = Treatment(index % 4);
        for (const double share : {0.02, 0.03, 0.04, 0.06, 0.08}) {
            const double k = share * width / 42.0;  // the face is about 42 of the head's 100 pixels
            const Image scaled = lanczosScaled(Image::fromBitmap(head), k);
            const Rect e = scaled.extent();
            const double x = std::uniform_real_distribution<double>(0.05, 0.95)(place) * (width - e.width);
            const double y = std::uniform_real_distribution<double>(0.05, 0.95)(place) * (height - e.height);
            Bitmap picture = render(scaled.translated(x - e.minX(), y - e.minY()).composited(field),
                                    {0, 0, double(width), double(height)});
            treat(picture, t, unsigned(++index));
            // The face within the head cut: x 30...72 of 100, y 36...82 of 120 from the top.
            scenes.push_back({picture, Rect{x + 30 * k, y + (120 - 82) * k, 42 * k, 46 * k}, share});
        }
    }
    const Rect face{225, double(player.height()) - 132, 42, 46};
    for (const Treatment t : {Treatment::grey, Treatment::sepia, Treatment::grain}) {
        Bitmap copy = render(Image::fromBitmap(player), {0, 0, double(player.width()), double(player.height())});
        treat(copy, t, 99);
        scenes.push_back({copy, face, 0});
    }
    const Image turned = Image::fromBitmap(player).transformed(AffineTransform::scale(-1, -1)).movedToOrigin();
    scenes.push_back({render(turned, {0, 0, double(player.width()), double(player.height())}),
                      Rect{player.width() - face.maxX(), player.height() - face.maxY(), face.width, face.height}, 0});
    return scenes;
}

// The model's faces and then the cascade's faces that overlap none of them: how the
// detector once combined the two, kept here as the baseline of the counts.
std::expected<std::vector<DetectedFace>, FaceDetectionError> unionOfStages(const HybridFaceDetector& d,
                                                                           const Image& image) {
    auto faces = d.primaryFaces(image);
    if (!faces) return faces;
    const std::size_t n = faces->size();
    for (const DetectedFace& f : d.fallbackFaces(image))
        if (std::none_of(faces->begin(), faces->begin() + std::ptrdiff_t(n), [&](const DetectedFace& p) {
                return !p.boundingBox.intersected(f.boundingBox).isEmpty();
            }))
            faces->push_back(f);
    return faces;
}

// Argument 0: the detector as the application runs it (the model, its tiled pass,
// the cascade only when the model finds none); 1: the model alone (with its tiled
// pass); 2: the union of the model and the cascade. Counters per width (found_2 …
// found_8 of 12 each; false faces in all scenes) and the footballer's own photos.
void BM_FaceDetection_SyntheticScenes(benchmark::State& state) {
    const auto player = sample("messi5.jpg");
    if (!player || !faceCascadePath()) return state.SkipWithError("photo or cascade missing");
    if (!useInstalledModels("FaceDetection")) return state.SkipWithError("FaceDetection not installed");
    const auto scenes = syntheticScenes(*player);
    const HybridFaceDetector app;
    const HybridFaceDetector modelOnly(modelFaceBoxes, [] { return std::optional<HybridFaceDetector::FallbackStage>{}; });
    std::map<std::string, int> found, falses;
    int falseFaces = 0, scenesWithFalse = 0;
    for (auto _ : state) {
        found.clear(), falses.clear();
        falseFaces = scenesWithFalse = 0;
        for (const SyntheticScene& s : scenes) {
            const Image image = Image::fromBitmap(s.picture);
            const auto faces = state.range(0) == 0   ? app.detectFaces(image)
                               : state.range(0) == 1 ? modelOnly.detectFaces(image)
                                                     : unionOfStages(app, image);
            if (!faces) continue;
            const Rect near = s.face->insetBy(-0.25 * s.face->width, -0.25 * s.face->height);
            bool hit = false;
            int wrong = 0;
            for (const DetectedFace& f : *faces) {
                const bool here = near.contains({f.boundingBox.midX(), f.boundingBox.midY()});
                hit = hit || here;
                wrong += !here;
            }
            const std::string key = s.share > 0 ? std::to_string(int(std::lround(s.share * 100))) : "photo";
            found[key] += hit;
            falses[key] += wrong;
            falseFaces += wrong;
            scenesWithFalse += wrong > 0;
        }
    }
    for (const auto& [key, n] : found) state.counters["found_" + key] = n;
    for (const auto& [key, n] : falses) state.counters["false_" + key] = n;
    state.counters["scenes"] = double(scenes.size());
    state.counters["false_faces"] = falseFaces;
    state.counters["scenes_with_false"] = scenesWithFalse;
}

}  // namespace

BENCHMARK(BM_SuperResolutionX4_TiledAgainstDirect)->Arg(640)->Arg(768)->Arg(1024)->Arg(2048)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_FaceDetection_SyntheticScenes)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SuperResolutionX4_Service)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SuperResolutionX4_Direct)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SuperResolutionX4_Quality)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_FaceRecall_ModelAndCascade)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_FaceRecall_CascadeAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
