#pragma once
#include "Model/EditorTool.h"

// The editor's tool list asks this which optional models the application has:
// the inpainting model "LaMa" and the depth models, looked up among the
// application's own resources on every call (nothing is cached, so a list built
// again after the models changed sees the change). Loads nothing; any thread.
namespace quill {

class BundledModelAvailability final : public EditorModelAvailability {
public:
    bool isInpaintModelAvailable() const override;
    bool isDepthModelAvailable(const QString& resourceName) const override;
};

}  // namespace quill
