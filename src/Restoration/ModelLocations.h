#pragma once
#include <QString>

#include <optional>

// Where model files are found: the application's own resources, and the folder of
// downloaded optional models. A model is "<resource name>.onnx", optionally with
// "<resource name>.json" beside it (docs/models.md).
namespace quill {

inline constexpr char kModelFileExtension[] = "onnx";

// The application's resources folder: the one set with
// setApplicationResourcesDirectory(), else $QUILL_RESOURCES_DIR, else
// "<program folder>/../share/quillmarrow".
QString applicationResourcesDirectory();
// Overrides the resources folder (tests, a relocated install); empty restores the default.
void setApplicationResourcesDirectory(const QString& path);

// The model shipped in the resources under `resourceName`, when that file exists.
std::optional<QString> bundledModelURL(const QString& resourceName);

// The folder of downloaded optional models, "<Application Support>/Quillmarrow/Models",
// created owner-only on each call (a failure to create it is ignored). Nothing
// when the user has no data folder: the shared temporary folder, which other users
// can write to, is never a source of code to run.
std::optional<QString> optionalModelsDirectory();

// The folder a person copies model files into, as the messages about a missing
// model show it: the downloaded-models folder in native form, or, when the user
// has no data folder, the application's resources folder.
QString modelsFolderForPeople();

// The installed optional model "<folder>/<resourceName>.onnx", when it exists.
std::optional<QString> installedModelURL(const QString& resourceName);

// True when the resources hold the inpainting model "LaMa". Never loads it.
bool isLaMaModelAvailable();

// A resource name is a plain file-name stem: no folder separators, not "." or "..".
bool isValidModelResourceName(const QString& resourceName);

}  // namespace quill
