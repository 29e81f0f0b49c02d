#include "Restoration/PersonDetection.h"

#include "Platform/Imaging/ImageHelpers.h"
#include "Platform/Imaging/RenderContext.h"
#include "Restoration/CoreMLImageBridge.h"
#include "Restoration/FaceDetectionModel.h"
#include "Restoration/ModelCacheSlot.h"
#include "Restoration/ModelFeatureNames.h"
#include "Restoration/ModelRecipe.h"
#include "Restoration/SideBySideRuns.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace quill {

namespace {

ModelRecipe personDetectionRecipe() {
    ModelRecipe r{{QString::fromLatin1(kPersonDetectionModelName)}, ModelSearch::resourcesThenOptionalFolder,
                  {MLComputeUnits::cpuOnly}, "PersonDetection"};
    r.keepOptimizedGraph = true;
    return r;
}

// The loaded model with its input's size and format.
struct PersonModel {
    std::shared_ptr<const MLModel> model;
    ModelFeatureNames names;
    int width = kPersonDetectionDefaultSide, height = kPersonDetectionDefaultSide;
    MLChannelOrder order = MLChannelOrder::rgb;
    MultiArrayValueRange range = MultiArrayValueRange::unit;
};

ModelCacheSlot<PersonModel>& slot() {
    static ModelCacheSlot<PersonModel> s;
    return s;
}

std::expected<std::shared_ptr<const PersonModel>, QString> loadPersonModel() {
    QString failure;
    auto loaded = slot().loadOnce([&]() -> std::shared_ptr<const PersonModel> {
        auto m = loadModel(personDetectionRecipe());
        if (!m) {
            failure = m.error().cause.message;
            return nullptr;
        }
        auto p = std::make_shared<PersonModel>();
        p->model = m->model;
        p->names = ascendingFeatureNames(p->model->description());
        if (const auto* input = p->model->description().input(p->names.input); input && input->imageConstraint) {
            const auto& c = *input->imageConstraint;
            if (c.pixelsWide > 1 && c.pixelsHigh > 1) p->width = c.pixelsWide, p->height = c.pixelsHigh;
            p->order = c.channelOrder;
            p->range = c.range;
        }
        return p;
    });
    if (!loaded) return std::unexpected(failure.isEmpty() ? QStringLiteral("Cannot load the person detector") : failure);
    return loaded;
}

}  // namespace

bool isPersonDetectionModelInstalled() { return isModelAvailable(personDetectionRecipe()); }

bool preloadPersonDetector() { return isPersonDetectionModelInstalled() && loadPersonModel().has_value(); }

std::expected<std::vector<DetectedPerson>, QString> peopleFromModelOutput(const MLTensor& output, float minimumScore) {
    auto rows = scoredFaceBoxesFromModelOutput(output, minimumScore);
    if (!rows) return std::unexpected(QStringLiteral("Person detection output is not float32 (N, 5)"));
    std::vector<DetectedPerson> people;
    for (const ScoredFaceBox& r : *rows) people.push_back({r.box, r.score});
    return people;
}

namespace {

// One run over `part` (at the origin): its people normalised to it. The part is
// fitted whole into the input, but enlarged at most `maximumEnlargement` times: a
// smaller part is centred on a black frame of the input's size over that factor.
std::expected<std::vector<DetectedPerson>, QString> runOn(const PersonModel& m, const Image& part, const PersonRule& rule) {
    const Rect e = part.extent();
    const double cap = std::max(rule.maximumEnlargement, 1e-6);
    const double fw = std::max(e.width, m.width / cap), fh = std::max(e.height, m.height / cap);
    const double ox = (fw - e.width) / 2, oy = (fh - e.height) / 2;
    const Image frame = ox > 0 || oy > 0 ? part.translated(ox, oy)
                                               .composited(Image::constantColor({0, 0, 0, 1}))
                                               .cropped({0, 0, fw, fh})
                                         : part;
    const auto picture =
        RenderContext().renderBitmap(fitImageToBox(frame, m.width, m.height, true), {0, 0, double(m.width), double(m.height)});
    if (!picture) return std::unexpected(picture.error().message);
    auto tensor = CoreMLImageBridge::pixelBuffer(*picture, m.order, m.range);
    if (!tensor) return std::unexpected(QStringLiteral("Cannot make the person detection input"));
    MLFeatures inputs;
    inputs.emplace(m.names.input, std::move(*tensor));
    auto outputs = m.model->predict(inputs, {m.names.output});
    if (!outputs) return std::unexpected(outputs.error().message);
    const auto it = outputs->find(m.names.output);
    if (it == outputs->end()) return std::unexpected(QStringLiteral("Person detection output is missing"));
    auto people = peopleFromModelOutput(it->second, rule.minimumScore);
    if (!people) return people;
    std::vector<DetectedPerson> found;
    for (const DetectedPerson& p : *people) {
        const Rect f = faceBoxFromLetterbox(p.box, fw, fh, m.width, m.height);
        if (f.isEmpty()) continue;
        // The frame's unit square, then the part's, clipped to it.
        const double x0 = std::clamp((f.minX() * fw - ox) / e.width, 0.0, 1.0);
        const double x1 = std::clamp((f.maxX() * fw - ox) / e.width, 0.0, 1.0);
        const double y0 = std::clamp((f.minY() * fh - oy) / e.height, 0.0, 1.0);
        const double y1 = std::clamp((f.maxY() * fh - oy) / e.height, 0.0, 1.0);
        if (x1 > x0 && y1 > y0) found.push_back({{x0, y0, x1 - x0, y1 - y0}, p.score});
    }
    return found;
}

// `large` reduced once to the size at which a tile of it fills the input (itself
// when it is no larger): each tile then is a crop of one resampling, not a
// resampling of the whole photo each time.
Image tileSource(const PersonModel& m, const Image& large) {
    const Rect d = large.extent();
    const double k = std::min({1.0, m.width / (kPersonTileShare * d.width), m.height / (kPersonTileShare * d.height)});
    if (k >= 1) return large;
    const int w = std::max(2, int(std::ceil(d.width * k))), h = std::max(2, int(std::ceil(d.height * k)));
    auto b = RenderContext().renderBitmap(resizeImageToPixelSize(large, w, h), {0, 0, double(w), double(h)});
    return b ? Image::fromBitmap(*b) : large;
}

// The tiles' people of `detail` (the photo at its detail size), in the units of
// `image`; the tiles run side by side (SideBySideRuns.h).
std::expected<std::vector<DetectedPerson>, QString> peopleInTiles(const PersonModel& m, const Image& detail, const Rect& e,
                                                                  const PersonRule& rule) {
    const Image large = tileSource(m, detail);
    const Rect d = large.extent();
    const std::vector<Rect> tiles = personSearchTiles(d.width, d.height);
    using People = std::expected<std::vector<DetectedPerson>, QString>;
    std::vector<People> each(tiles.size(), People{});
    runSideBySide(tiles.size(), [&](std::size_t i) { each[i] = runOn(m, large.cropped(tiles[i]).movedToOrigin(), rule); });
    std::vector<DetectedPerson> found;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const Rect& tile = tiles[i];
        const People& people = each[i];
        // The tile in the units of `image`.
        const Rect t{tile.x / d.width * e.width, tile.y / d.height * e.height, tile.width / d.width * e.width,
                     tile.height / d.height * e.height};
        if (!people) return std::unexpected(people.error());
        for (const DetectedPerson& p : *people) {
            const Rect box{(t.x + p.box.x * t.width) / e.width, (t.y + p.box.y * t.height) / e.height,
                           p.box.width * t.width / e.width, p.box.height * t.height / e.height};
            // A person this large was in plain view of the whole pass, which did not take it.
            if (box.width * box.height <= rule.tileMaximumArea) found.push_back({box, p.score});
        }
    }
    return found;
}

// `passes(detector, photo, detail, extent)` with the loaded detector, the photo and
// its detail copy (the photo itself without one) moved to the origin: none when no
// detector is installed, nobody on an empty or unbounded photo, the load's error
// when the detector cannot be loaded.
template <typename Value, typename Passes>
std::optional<std::expected<Value, QString>> withLoadedDetector(const Image& image, const std::optional<Image>& detail,
                                                                Passes passes) {
    using Result = std::expected<Value, QString>;
    if (!isPersonDetectionModelInstalled()) return std::nullopt;
    const Rect e = image.extent();
    if (image.isEmpty() || e.isInfinite()) return Result{};
    auto loaded = loadPersonModel();
    if (!loaded) return Result(std::unexpected(loaded.error()));
    const Image moved = image.movedToOrigin();
    return Result(passes(**loaded, moved, detail ? detail->movedToOrigin() : moved, e));
}

}  // namespace

std::optional<std::expected<std::vector<DetectedPerson>, QString>> detectPeople(const Image& image,
                                                                                 const std::optional<Image>& detail) {
    using Found = std::expected<std::vector<DetectedPerson>, QString>;
    return withLoadedDetector<std::vector<DetectedPerson>>(
        image, detail, [](const PersonModel& m, const Image& moved, const Image& large, const Rect& e) -> Found {
            const PersonRule rule;
            PersonRule glimpse = rule;
            glimpse.minimumScore = std::min(rule.minimumScore, rule.lookCloserScore);
            auto whole = runOn(m, moved, glimpse);
            if (!whole || whole->empty()) return whole;
            std::vector<DetectedPerson> people;
            std::copy_if(whole->begin(), whole->end(), std::back_inserter(people),
                         [&](const DetectedPerson& p) { return p.score >= rule.minimumScore; });
            if (!people.empty()) return people;
            // Nobody on the whole photo, but a glimpse of someone: a person small in a
            // scene, or cut off at an edge, may be there, seen larger in a tile.
            return peopleInTiles(m, large, e, rule);
        });
}

std::optional<std::expected<PersonPasses, QString>> detectPeopleInBothPasses(const Image& image,
                                                                              const std::optional<Image>& detail,
                                                                              const PersonRule& rule) {
    using Found = std::expected<PersonPasses, QString>;
    return withLoadedDetector<PersonPasses>(
        image, detail, [&rule](const PersonModel& m, const Image& moved, const Image& large, const Rect& e) -> Found {
            auto whole = runOn(m, moved, rule);
            if (!whole) return std::unexpected(whole.error());
            auto tiles = peopleInTiles(m, large, e, rule);
            if (!tiles) return std::unexpected(tiles.error());
            return PersonPasses{std::move(*whole), std::move(*tiles)};
        });
}

std::optional<std::expected<std::vector<DetectedPerson>, QString>> detectPeopleInOneRun(const Image& image) {
    return withLoadedDetector<std::vector<DetectedPerson>>(
        image, std::nullopt, [](const PersonModel& m, const Image& moved, const Image&, const Rect&) {
            return runOn(m, moved, PersonRule());
        });
}

std::vector<Rect> personSearchTiles(double width, double height) {
    const double w = kPersonTileShare * width, h = kPersonTileShare * height;
    std::vector<Rect> tiles;
    for (const double y : {height - h, 0.0})
        for (const double x : {0.0, width - w}) tiles.push_back({x, y, w, h});
    return tiles;
}

void releaseCachedPersonDetector() { slot().release(); }

}  // namespace quill
