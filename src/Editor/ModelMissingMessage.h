#pragma once
#include "Editor/StatusMessage.h"
#include "Restoration/ModelLocations.h"

namespace quill {

// The message that a tool's model is missing ("restore.denoiseUnavailable",
// "restore.deblurUnavailable", "restore.faceModelMissing", …): its text names the
// folder model files are copied into (modelsFolderForPeople) as its one argument,
// beside docs/models.md, so the person learns what to do where nothing can be
// downloaded.
inline StatusMessage modelMissingMessage(const char* key) { return StatusMessage(key, {modelsFolderForPeople()}); }

}  // namespace quill
