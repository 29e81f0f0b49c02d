/*
 * Builds localisation keys from the raw values of tools and brush modes, and filters the tool list
 * by the models present. The list is not cached, so each call asks `models` again.
 */
#include "Model/EditorTool.h"

#include "Platform/L10n.h"

namespace quill {

QString title(EditorTool tool) {
    return L10n::text(QStringLiteral("tool.") + rawValue(tool));
}

QString title(InpaintBrushMode mode) {
    return L10n::text(QStringLiteral("inpaint.") + rawValue(mode));
}

bool paints(InpaintBrushMode mode) {
    return mode != InpaintBrushMode::pan;
}

std::vector<EditorTool> availableTools(const EditorModelAvailability& models) {
    std::vector<EditorTool> tools;
    for (const EditorTool tool : allCases<EditorTool>()) {
        // Skipping a tool leaves the order of the others as allCases gives it.
        if (tool == EditorTool::inpaint && !models.isInpaintModelAvailable()) continue;
        // The 16-bit build is preferred, so it is asked first.
        if (tool == EditorTool::lensBlur && !models.isDepthModelAvailable(QStringLiteral("DepthAnythingV2SmallF16")) &&
            !models.isDepthModelAvailable(QStringLiteral("DepthAnythingV2Small")))
            continue;
        tools.push_back(tool);
    }
    return tools;
}

}  // namespace quill
