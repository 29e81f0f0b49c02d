#pragma once

// The exact pixel size asked of a scaled export or a multi-export: the rendered
// photo is resampled to width × height (sizes below 2 count as 1).
namespace quill {

struct ExportPixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const ExportPixelSize&) const = default;
};

}  // namespace quill
