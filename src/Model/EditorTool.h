#pragma once
#include <QString>

#include "Platform/RawValue.h"

#include <array>
#include <utility>
#include <vector>

namespace quill {

// The tool panels of the editor's inspector, in the order the tool picker shows them.
enum class EditorTool { light, color, looks, restore, inpaint, lensBlur, geometry };

constexpr auto rawValueTable(EditorTool) {
    using T = EditorTool;
    return std::array{std::pair{T::light, "light"},      std::pair{T::color, "color"},
                      std::pair{T::looks, "looks"},      std::pair{T::restore, "restore"},
                      std::pair{T::inpaint, "inpaint"},  std::pair{T::lensBlur, "lensBlur"},
                      std::pair{T::geometry, "geometry"}};
}

// What a drag on the preview does while the inpainting tool is open.
enum class InpaintBrushMode { brush, eraser, pan };

constexpr auto rawValueTable(InpaintBrushMode) {
    using M = InpaintBrushMode;
    return std::array{std::pair{M::brush, "brush"}, std::pair{M::eraser, "eraser"}, std::pair{M::pan, "pan"}};
}

// Which optional models are present, as the tool list needs to know. The model
// services answer it; tests pass their own.
class EditorModelAvailability {
public:
    virtual ~EditorModelAvailability() = default;
    // The inpainting model "LaMa" among the application's own resources.
    virtual bool isInpaintModelAvailable() const = 0;
    // A depth model of that resource name among the application's own resources.
    virtual bool isDepthModelAvailable(const QString& resourceName) const = 0;
};

// Localised title: the text of "tool.<raw value>".
QString title(EditorTool tool);
// Localised title: the text of "inpaint.<raw value>".
QString title(InpaintBrushMode mode);
// Whether a drag with this mode changes the mask (brush and eraser do, pan does not).
bool paints(InpaintBrushMode mode);

// The tools to offer, in declaration order: the inpaint tool only with the
// inpainting model, the lens blur only with one of the two depth models.
std::vector<EditorTool> availableTools(const EditorModelAvailability& models);

}  // namespace quill
