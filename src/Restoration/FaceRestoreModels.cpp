/*
 * Chains each lookup on the one before: a model gives names, the names a recipe, and the recipe
 * the first path found. Availability is whether that path exists, and the installed list, the
 * preferred choice and the check on a saved choice all rest on it.
 */
#include "Restoration/FaceRestoreModels.h"

#include "Platform/UserDefaults.h"

namespace quill {

QStringList faceRestoreResourceNames(FaceRestoreModelID model) {
    switch (model) {
    case FaceRestoreModelID::gfpgan12:
        return {QStringLiteral("FaceRestoration_v12"), QStringLiteral("GFPGANv1.2"), QStringLiteral("GFPGANCleanv1")};
    case FaceRestoreModelID::gfpgan13:
        return {QStringLiteral("FaceRestoration_v13"), QStringLiteral("GFPGANv1.3")};
    case FaceRestoreModelID::gfpgan14:
        return {QStringLiteral("FaceRestoration_v14"), QStringLiteral("GFPGANv1.4")};
    }
    // Reached only by a value matching no case; with no default label, compilers can warn about an
    // enumerator left out above.
    return {};
}

ModelRecipe faceRestoreRecipe(FaceRestoreModelID model) { return ModelRecipe::faceRestoration(faceRestoreResourceNames(model)); }

std::optional<QString> faceRestoreModelURL(FaceRestoreModelID model) {
    const ModelRecipe recipe = faceRestoreRecipe(model);
    for (const QString& name : recipe.resourceNames)
        if (auto path = locateModel(name, recipe.search)) return path;
    return std::nullopt;
}

bool isFaceRestoreModelAvailable(FaceRestoreModelID model) { return faceRestoreModelURL(model).has_value(); }

std::vector<FaceRestoreModelID> availableFaceRestoreModels() {
    std::vector<FaceRestoreModelID> models;
    for (const auto& [model, raw] : rawValueTable(FaceRestoreModelID{}))
        if (isFaceRestoreModelAvailable(model)) models.push_back(model);
    return models;
}

FaceRestoreModelID preferredAvailableFaceRestoreModel() {
    using F = FaceRestoreModelID;
    // With only gfpgan12 and gfpgan13 installed, this passes over gfpgan14 and returns gfpgan12.
    for (const F model : {F::gfpgan14, F::gfpgan12, F::gfpgan13})
        if (isFaceRestoreModelAvailable(model)) return model;
    // A returned gfpgan14 therefore does not prove that it is installed.
    return F::gfpgan14;
}

bool saveFaceRestoreModel(FaceRestoreModelID model) {
    return UserDefaults::standard().set(QString::fromLatin1(kFaceRestoreModelDefaultsKey), rawValue(model)).has_value();
}

FaceRestoreModelID loadSavedFaceRestoreModel() {
    // An absent value, an unknown raw value and a model since removed all fall through to the
    // preferred choice.
    if (const auto saved = UserDefaults::standard().string(QString::fromLatin1(kFaceRestoreModelDefaultsKey)))
        if (const auto model = enumFromRawValue<FaceRestoreModelID>(*saved); model && isFaceRestoreModelAvailable(*model))
            return *model;
    return preferredAvailableFaceRestoreModel();
}

}  // namespace quill
