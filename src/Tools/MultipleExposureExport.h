#pragma once
#include "Model/ExportSaveFormat.h"
#include "Platform/Imaging/Bitmap.h"
#include "Render/ImageEncoding.h"

#include <QFuture>
#include <QImage>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

// Writes the multiple exposure at the full canvas size to a file the user chooses.
//
// exportMultipleExposure(state, services), on the main thread:
//   1. a run already in progress (isExporting): nothing;
//   2. isExporting = true, the status cleared; the session noted;
//   3. the full-size render with the export's own token (a running preview render is
//      cancelled; preview requests never cancel the export), awaited;
//   4. no composite: silent end when the token was cancelled, else failure;
//   5. the save panel: suggested name "Mehrfachbelichtung.jpg", PNG forced exactly
//      when the composite has transparency (imageHasTransparency), starting in the
//      state's source folder; cancelled: silent end;
//   6. PNG: the composite as it is, no quality; JPEG and HEIC: the composite laid
//      over black on the pool (convertTransparentLayerImage; nothing: failure) at the
//      chosen quality;
//   7. encoded by the destination's extension; HEIC bytes that are not HEIF data (the
//      encoder fell back to JPEG) are a failure, never written under .heic;
//   8. written atomically; a write error is a failure;
//   9. success: ReviewPrompt records a manual save, then onExportSuccess(path);
//  10. every path ends with isExporting = false (after the callback on success).
// After every wait the session is compared with the one noted: a reset or a new load
// meanwhile ends the run silently, writing nothing. Failure = the status
// "multipleExposure.exportFailed" as an error.
//
// The run holds the state strongly for its whole life, so a success callback that
// closes the window (and drops the window's reference) cannot free it under the run.
// Main thread; the render and the flattening run on the pool.
namespace quill {

class MultipleExposureEditorState;

inline constexpr char kMultipleExposureSuggestedName[] = "Mehrfachbelichtung.jpg";
inline constexpr double kMultipleExposureDefaultQuality = 0.92;

struct ExportSavePanelRequest {
    QString suggestedName;
    QImage image;  // for a size estimate
    bool forcePNG = false;
    std::optional<QString> directory;
};

struct ExportSavePanelResult {
    QString path;
    ExportSaveOptions options;
};

struct MultipleExposureExportServices {
    // Asks where to save; nothing when the user cancels.
    std::function<QCoro::Task<std::optional<ExportSavePanelResult>>(ExportSavePanelRequest)> savePanel;
    // The encoder (tests inject a failing HEIF one).
    std::function<std::expected<EncodedImage, ImageEncodeError>(const Bitmap&, const QString& extension,
                                                                std::optional<double> quality)>
        encode = standardEncode;

    static std::expected<EncodedImage, ImageEncodeError> standardEncode(const Bitmap& image, const QString& extension,
                                                                        std::optional<double> quality);
};

QCoro::Task<> exportMultipleExposure(std::shared_ptr<MultipleExposureEditorState> state,
                                     MultipleExposureExportServices services);

}  // namespace quill
