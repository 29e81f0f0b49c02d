/*
 * Finds, loads and shares the segmentation models, and works out the picture size to feed them. A
 * request for a kind goes through that kind's process-wide slot; on a miss the recipe is loaded
 * and the input and output names are settled once, then kept in an immutable resolver. Separately,
 * the two model files can be compared on disk without loading either.
 */
#include "Restoration/SegmentationModelResolver.h"

#include <QFile>

#include "Restoration/ModelCacheSlot.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace quill {

namespace {

// Function-local statics are built on first use, safely under concurrent calls; a slot per kind
// lets one model be loaded without displacing the other.
ModelCacheSlot<SegmentationModelResolver>& cachedSegmentationResolver(SegmentationModelKind kind) {
    static ModelCacheSlot<SegmentationModelResolver> subject;
    static ModelCacheSlot<SegmentationModelResolver> person;
    return kind == SegmentationModelKind::subject ? subject : person;
}

// Matches without regard to case but returns the name as the model spells it, since outputs are
// looked up by that exact name: "Pred_Masks" matches and comes back unchanged.
std::string maskOutputName(const MLModelDescription& d) {
    for (const auto& f : d.outputs) {
        std::string lower = f.name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (lower.find("mask") != std::string::npos) return f.name;
    }
    return d.outputs.empty() ? std::string("mask") : d.outputs.front().name;
}

}  // namespace

SegmentationModelResolver::SegmentationModelResolver(std::shared_ptr<const MLModel> model, std::string inputName,
                                                     std::string outputName)
    : ModelWithFeatures(std::move(model), std::move(inputName), std::move(outputName)) {}

ModelRecipe SegmentationModelResolver::recipe(SegmentationModelKind kind) {
    return kind == SegmentationModelKind::subject ? ModelRecipe::subjectSegmentation() : ModelRecipe::personSegmentation();
}

bool SegmentationModelResolver::isModelAvailable(SegmentationModelKind kind) { return quill::isModelAvailable(recipe(kind)); }

// Nothing is remembered between calls, so a model installed or replaced meanwhile is noticed, at
// the cost of reading the files again. False when either model is missing.
bool SegmentationModelResolver::isSubjectModelPeopleOnly() {
    const auto locate = [](SegmentationModelKind kind) -> std::optional<QString> {
        const ModelRecipe r = recipe(kind);
        for (const QString& name : r.resourceNames)
            if (auto path = locateModel(name, r.search)) return path;
        return std::nullopt;
    };
    const auto subject = locate(SegmentationModelKind::subject), person = locate(SegmentationModelKind::person);
    if (!subject || !person) return false;
    QFile a(*subject), b(*person);
    // Sizes are compared first, so different models are usually told apart without reading; equal
    // sizes also let the loop below watch only the end of `a`.
    if (a.size() != b.size() || !a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly)) return false;
    constexpr qint64 kChunk = 1 << 20;
    while (!a.atEnd())
        if (a.read(kChunk) != b.read(kChunk)) return false;
    return true;
}

std::expected<SegmentationModelResolver::Pointer, SegmentationLoadFailure> SegmentationModelResolver::shared(
    SegmentationModelKind kind) {
    // Filled in by the loader through its reference capture, because the slot itself hands back
    // only a pointer; it is read only when that pointer is null.
    SegmentationLoadFailure failure;
    Pointer resolver = cachedSegmentationResolver(kind).loadOnce([&]() -> Pointer {
        auto loaded = loadModel(recipe(kind));
        if (!loaded) {
            failure.unavailable = loaded.error().kind == ModelLoadError::Kind::unavailable;
            failure.message = loaded.error().cause.message;
            return nullptr;
        }
        const MLModelDescription& d = loaded->model->description();
        if (d.inputs.empty()) {
            failure = {false, QStringLiteral("The model has no input")};
            return nullptr;
        }
        return std::make_shared<const SegmentationModelResolver>(loaded->model, d.inputs.front().name, maskOutputName(d));
    });
    if (!resolver) return std::unexpected(failure);
    return resolver;
}

void SegmentationModelResolver::releaseCachedModels() {
    cachedSegmentationResolver(SegmentationModelKind::subject).release();
    cachedSegmentationResolver(SegmentationModelKind::person).release();
}

SegmentationModelResolver::Size SegmentationModelResolver::inputSize(int imageWidth, int imageHeight) const {
    if (const auto* in = model().description().input(inputName())) {
        if (in->imageConstraint && in->imageConstraint->pixelsWide > 1 && in->imageConstraint->pixelsHigh > 1)
            return {in->imageConstraint->pixelsWide, in->imageConstraint->pixelsHigh};
        // Shape is read as N, C, H, W, so width is index 3. A side of 1 or less is not taken as a
        // fixed size, and the cap at 65 536 keeps the narrowing to int in range.
        if (in->shape.size() == 4 && in->shape[2] > 1 && in->shape[3] > 1)
            return {int(std::min<std::int64_t>(in->shape[3], 1 << 16)), int(std::min<std::int64_t>(in->shape[2], 1 << 16))};
    }
    const int longer = std::max(imageWidth, imageHeight);
    if (longer <= kMaximumFlexibleSide) return {std::max(2, imageWidth), std::max(2, imageHeight)};
    // For example, 4000 × 3000 gives s = 0.256 and 1024 × 768; a 4000 × 2 strip would round to a
    // height of 1 and is raised to 2.
    const double s = double(kMaximumFlexibleSide) / longer;
    return {std::max(2, int(std::lround(imageWidth * s))), std::max(2, int(std::lround(imageHeight * s)))};
}

}  // namespace quill
