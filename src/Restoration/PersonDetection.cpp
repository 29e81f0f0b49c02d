#include "Restoration/PersonDetection.h"

#include "Platform/Imaging/ImageHelpers.h"
#include "Platform/Imaging/RenderContext.h"
#include "Restoration/CoreMLImageBridge.h"
#include "Restoration/FaceDetectionModel.h"
#include "Restoration/ModelCacheSlot.h"
#include "Restoration/ModelFeatureNames.h"
#include "Restoration/ModelRecipe.h"

#include <algorithm>
#include <cmath>

namespace quill {

namespace {

ModelRecipe personDetectionRecipe() {
    return {{QString::fromLatin1(kPersonDetectionModelName)}, ModelSearch::resourcesThenOptionalFolder,
            {MLComputeUnits::cpuOnly}, "PersonDetection"};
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

std::expected<std::vector<DetectedPerson>, QString> peopleFromModelOutput(const MLTensor& output) {
    auto rows = scoredFaceBoxesFromModelOutput(output, kPersonMinimumScore);
    if (!rows) return std::unexpected(QStringLiteral("Person detection output is not float32 (N, 5)"));
    std::vector<DetectedPerson> people;
    for (const ScoredFaceBox& r : *rows) people.push_back({r.box, r.score});
    return people;
}

namespace {

// One run over `part` (at the origin): its people normalised to it.
std::expected<std::vector<DetectedPerson>, QString> runOn(const PersonModel& m, const Image& part) {
    const Rect e = part.extent();
    const auto picture =
        RenderContext().renderBitmap(fitImageToBox(part, m.width, m.height, true), {0, 0, double(m.width), double(m.height)});
    if (!picture) return std::unexpected(picture.error().message);
    auto tensor = CoreMLImageBridge::pixelBuffer(*picture, m.order, m.range);
    if (!tensor) return std::unexpected(QStringLiteral("Cannot make the person detection input"));
    MLFeatures inputs;
    inputs.emplace(m.names.input, std::move(*tensor));
    auto outputs = m.model->predict(inputs, {m.names.output});
    if (!outputs) return std::unexpected(outputs.error().message);
    const auto it = outputs->find(m.names.output);
    if (it == outputs->end()) return std::unexpected(QStringLiteral("Person detection output is missing"));
    auto people = peopleFromModelOutput(it->second);
    if (!people) return people;
    std::vector<DetectedPerson> found;
    for (const DetectedPerson& p : *people) {
        const Rect box = faceBoxFromLetterbox(p.box, e.width, e.height, m.width, m.height);
        if (!box.isEmpty()) found.push_back({box, p.score});
    }
    return found;
}

}  // namespace

std::optional<std::expected<std::vector<DetectedPerson>, QString>> detectPeople(const Image& image,
                                                                                 const std::optional<Image>& detail) {
    using Result = std::expected<std::vector<DetectedPerson>, QString>;
    if (!isPersonDetectionModelInstalled()) return std::nullopt;
    const Rect e = image.extent();
    if (image.isEmpty() || e.isInfinite()) return Result{};
    auto loaded = loadPersonModel();
    if (!loaded) return Result(std::unexpected(loaded.error()));
    const Image moved = image.movedToOrigin();
    auto whole = runOn(**loaded, moved);
    if (!whole || !whole->empty()) return Result(std::move(whole));
    // Nobody on the whole photo: a person small in a scene, or cut off at an edge, may
    // be there, seen larger in a tile.
    const Image large = detail ? detail->movedToOrigin() : moved;
    const Rect d = large.extent();
    std::vector<DetectedPerson> found;
    for (const Rect& tile : personSearchTiles(d.width, d.height)) {
        auto people = runOn(**loaded, large.cropped(tile).movedToOrigin());
        // The tile in the units of `image`.
        const Rect t{tile.x / d.width * e.width, tile.y / d.height * e.height, tile.width / d.width * e.width,
                     tile.height / d.height * e.height};
        if (!people) return Result(std::unexpected(people.error()));
        for (const DetectedPerson& p : *people)
            found.push_back({{(t.x + p.box.x * t.width) / e.width, (t.y + p.box.y * t.height) / e.height,
                              p.box.width * t.width / e.width, p.box.height * t.height / e.height},
                             p.score});
    }
    return Result(std::move(found));
}

std::optional<std::expected<std::vector<DetectedPerson>, QString>> detectPeopleInOneRun(const Image& image) {
    using Result = std::expected<std::vector<DetectedPerson>, QString>;
    if (!isPersonDetectionModelInstalled()) return std::nullopt;
    if (image.isEmpty() || image.extent().isInfinite()) return Result{};
    auto loaded = loadPersonModel();
    if (!loaded) return Result(std::unexpected(loaded.error()));
    return Result(runOn(**loaded, image.movedToOrigin()));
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
