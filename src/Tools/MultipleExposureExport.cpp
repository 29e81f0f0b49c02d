/*
 * Runs one export as a coroutine that alternates between waits (render, save panel, flattening)
 * and checks that the editor still holds the same session. An inner coroutine does the work and
 * can leave at many points; the outer one sets the exporting flag before it and clears the flag
 * once it returns. The state supplies the session id, the flag, the status line and the success
 * callback, while the save panel and the encoder come in through the services.
 */
#include "Tools/MultipleExposureExport.h"

#include "Platform/AtomicFile.h"
#include "Platform/ImageIO/QImageBitmap.h"
#include "Platform/L10n.h"
#include "Platform/ReviewPrompt.h"
#include "Platform/Tasks.h"
#include "Render/HeifEncoderProbe.h"
#include "Tools/MultipleExposureEditorState.h"
#include "Tools/MultipleExposureRenderer.h"
#include "Tools/MultipleExposureTransparency.h"

#include <QFileInfo>

namespace quill {

std::expected<EncodedImage, ImageEncodeError> MultipleExposureExportServices::standardEncode(
    const Bitmap& image, const QString& extension, std::optional<double> quality) {
    // A missing quality is passed as 0 with a true last argument, which keeps it distinct from a
    // chosen quality of 0, passed with false.
    return encodeImage(image, extension, std::nullopt, quality.value_or(0), !quality.has_value());
}

QCoro::Task<> exportMultipleExposure(std::shared_ptr<MultipleExposureEditorState> state,
                                     MultipleExposureExportServices services) {
    if (state->isExporting()) co_return;
    state->setExporting(true);
    state->clearStatus();
    const QUuid session = state->sessionID();
    const auto fail = [&] { state->setStatus(L10n::text("multipleExposure.exportFailed"), true); };
    const auto current = [&] { return state->sessionID() == session; };

    // The run's body; every way out goes through the flag reset below.
    auto run = [&]() -> QCoro::Task<> {
        auto [rendering, token] = state->startExportRender();
        const std::optional<QImage> composite = co_await rendering;
        // The session is tested before the result, so a render that fails after a reset puts no
        // error into the new session.
        if (!current()) co_return;
        if (!composite) {
            if (!token.isCancelled()) fail();  // a cancelled render ends silently
            co_return;
        }
        if (!services.savePanel) co_return;  // nowhere to ask: as if cancelled
        const bool transparent = imageHasTransparency(*composite);
        ExportSavePanelRequest request{QString::fromLatin1(kMultipleExposureSuggestedName), *composite, transparent,
                                       state->sourceFolder()};
        auto asking = services.savePanel(std::move(request));
        const std::optional<ExportSavePanelResult> choice = co_await asking;
        if (!current() || !choice) co_return;

        QImage toEncode = *composite;
        std::optional<double> quality;
        if (choice->options.format != ExportSaveFormat::png) {
            auto flattening =
                runInPool([image = *composite] { return MultipleExposureRenderer::convertTransparentLayerImage(image); });
            const std::optional<QImage> flat = co_await flattening;
            if (!current()) co_return;
            if (!flat) {
                fail();
                co_return;
            }
            toEncode = *flat;
            quality = choice->options.quality;
        }
        const QString extension = QFileInfo(choice->path).suffix();
        const auto encoded = services.encode(bitmapFromQImage(toEncode), extension, quality);
        if (!current()) co_return;
        // Case is ignored, so a path ending in .HEIC gets the same HEIF test as .heic; other
        // suffixes skip it.
        const bool heifName = extension.compare(QLatin1String("heic"), Qt::CaseInsensitive) == 0 ||
                              extension.compare(QLatin1String("heif"), Qt::CaseInsensitive) == 0;
        if (!encoded || encoded->bytes.isEmpty() || (heifName && !isHeifData(encoded->bytes))) {
            fail();
            co_return;
        }
        if (!writeFileAtomically(choice->path, encoded->bytes)) {
            fail();
            co_return;
        }
        ReviewPrompt::recordManualSaveOrExport();
        if (state->onExportSuccess) {
            // The copy keeps the callable alive even if the callback clears or replaces
            // onExportSuccess while it runs.
            const auto callback = state->onExportSuccess;
            callback(choice->path);
        }
    };
    // The lambda has to stay a named local: the inner coroutine reads its captures through that
    // object after each wait.
    auto body = run();
    co_await body;
    state->setExporting(false);
}

}  // namespace quill
