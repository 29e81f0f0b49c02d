#pragma once
#include "Model/FaceRestoreModelID.h"
#include "Restoration/ModelRecipe.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Which face-restoration models are installed and which one to use.
//
// Resource names, in lookup order (each looked up in the application's resources,
// then in the downloaded-models folder; the first existing file wins):
//   gfpgan12  "FaceRestoration_v12", "GFPGANv1.2", "GFPGANCleanv1"
//   gfpgan13  "FaceRestoration_v13", "GFPGANv1.3"
//   gfpgan14  "FaceRestoration_v14", "GFPGANv1.4"
// Preferred order gfpgan14, gfpgan12, gfpgan13; gfpgan14 when none is installed.
// The user's choice is kept in the user defaults under
// "quillmarrow.faceRestoreModel.v1" as the raw value. Availability is looked up
// on every call (a model copied into place counts at once). Any thread.
namespace quill {

inline constexpr char kFaceRestoreModelDefaultsKey[] = "quillmarrow.faceRestoreModel.v1";

QStringList faceRestoreResourceNames(FaceRestoreModelID model);
ModelRecipe faceRestoreRecipe(FaceRestoreModelID model);

// The model's file, if one is installed.
std::optional<QString> faceRestoreModelURL(FaceRestoreModelID model);
bool isFaceRestoreModelAvailable(FaceRestoreModelID model);
// The installed models, in declaration order.
std::vector<FaceRestoreModelID> availableFaceRestoreModels();
// The first installed in the preferred order; gfpgan14 when none is.
FaceRestoreModelID preferredAvailableFaceRestoreModel();

// Stores the choice in the standard user defaults; false when the store could not
// be written (the choice then holds for this session only).
bool saveFaceRestoreModel(FaceRestoreModelID model);
// The saved choice when it names an installed model, else the preferred one (the
// saved value is left as it is).
FaceRestoreModelID loadSavedFaceRestoreModel();

}  // namespace quill
