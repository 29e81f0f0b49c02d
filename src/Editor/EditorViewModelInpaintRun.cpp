// EditorViewModel: the inpaint run — the painted mask filled by the inpainting model
// and baked into the working image as one undoable step.
#include "Editor/EditorViewModel.h"

#include "Editor/AIBakeModels.h"

#include <cmath>
#include <system_error>
#include <typeinfo>

namespace quill {
namespace {

using LaMaInpaintService::Failure;
using LaMaInpaintService::FailureStage;
namespace Reason = LaMaInpaintService::FailureReason;

// Reason of a painted canvas whose size cannot be fitted to the source image.
constexpr char kMaskSizeMismatch[] = "maskSizeMismatch";

Failure preparationFailure(const char* reason) {
    return {FailureStage::inputPreparation, QString::fromLatin1(reason), std::nullopt, std::nullopt, std::nullopt};
}

// An error that is not the service's own, described by its domain and code.
Failure unexpectedFailure(const std::exception& error) {
    Failure failure{FailureStage::prediction, QString::fromLatin1(Reason::unexpectedError), std::nullopt,
                    QString::fromLatin1(typeid(error).name()), 0};
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        failure.errorDomain = QString::fromLatin1(system->code().category().name());
        failure.errorCode = system->code().value();
    }
    return failure;
}

QSize roundedSize(const Image& image) {
    const Rect extent = image.extent().integral();
    if (extent.isInfinite() || extent.isNull()) return {};
    return {int(std::lround(extent.width)), int(std::lround(extent.height))};
}

// What the pool hands back: the flattened source and the flattened result, or why not.
struct InpaintOutput {
    Image before;
    std::expected<Image, Failure> result = std::unexpected(Failure{});
};

}  // namespace

bool EditorViewModel::fitInpaintMaskCanvasTo(const Image& source) {
    const QSize size = roundedSize(source);
    const auto& canvas = inpaintMaskCanvas_;
    if (size.width() == canvas->width() && size.height() == canvas->height()) return true;
    if (size.width() < 1 || size.height() < 1) return false;
    auto fitted = canvas->resized(size.width(), size.height());
    if (!fitted) return false;
    setInpaintMaskCanvas(std::move(fitted));
    setInpaintMaskDiskPolicy(InpaintMaskDiskPolicy::mirrorCanvas);
    updateHasInpaintMask();
    if (inpaintMaskVisible_) refreshInpaintMaskOverlay(false);
    return true;
}

QCoro::Task<> EditorViewModel::inpaintWithModel(bool manageProcessing, CancellationToken cancellation) {
    auto self = shared_from_this();
    if (!inpaintMaskCanvas_ || !inpaintMaskCanvas_->hasPaint()) {
        setStatusMessage(StatusMessage("status.inpaintEmptyMask"));
        co_return;
    }
    if (cancellation.isCancelled()) co_return;
    const auto fail = [this](const Failure& failure) {
        reportInpaintFailure(failure);
        setStatusMessage(StatusMessage(failure.stage == FailureStage::modelLoad ? "status.inpaintLoadFailed"
                                                                                : "status.inpaintFailed"));
    };
    const std::optional<Image> source = bakeSourceImage();
    // A mask painted on another size of the working image (before an upscale was
    // undone, say) would fill the wrong place: it is carried to the source's size.
    if (source && !fitInpaintMaskCanvasTo(*source)) {
        fail(preparationFailure(kMaskSizeMismatch));
        co_return;
    }
    if (!source) {
        fail(preparationFailure(Reason::sourceImageMissing));
        co_return;
    }
    const int maskWidth = inpaintMaskCanvas_->width(), maskHeight = inpaintMaskCanvas_->height();
    // The bytes that are inpainted become the kept mask after the run.
    std::vector<std::uint8_t> maskBytes = inpaintMaskCanvas_->bytes();

    const QUuid session = loadSession_;
    const RestoreBakeFlagSnapshot flagsBefore = captureBakeFlags();
    if (manageProcessing) setIsProcessing(true);
    setStatusMessage(StatusMessage("status.inpaintProcessing"));

    auto running = runInPool([models = services_.bakeModels, pipeline = &pipeline_, image = *source, maskWidth,
                              maskHeight, bytes = maskBytes, feather = inpaintEdgeSoftness_, cancellation] {
        InpaintOutput out;
        try {
            const auto grey = grayMaskImage(*InpaintMaskCanvas::create(maskWidth, maskHeight, bytes));
            if (!grey) {
                out.result = std::unexpected(preparationFailure(Reason::maskImageFailed));
                return out;
            }
            const Image mask = Image::fromBitmap(*grey);
            out.before = pipeline->renderCGImage(image.movedToOrigin());
            auto filled = models->inpaint(out.before, mask, feather, cancellation);
            if (!filled) {
                out.result = std::unexpected(filled.error());
            } else if (cancellation.isCancelled()) {
                out.result = std::unexpected(LaMaInpaintService::cancelledFailure(FailureStage::output));
            } else {
                out.result = pipeline->renderCGImage(*filled);
            }
        } catch (const CancellationError&) {
            out.result = std::unexpected(LaMaInpaintService::cancelledFailure(FailureStage::prediction));
        } catch (const std::exception& error) {
            out.result = std::unexpected(unexpectedFailure(error));
        }
        return out;
    });
    InpaintOutput output = co_await running;

    // Another photo is open: nothing of this run applies to it, isProcessing included
    // (the load lowered it, and it may now belong to the new photo's work).
    if (loadSession_ != session) co_return;
    if (cancellation.isCancelled() || (!output.result && LaMaInpaintService::isCancelled(output.result.error()))) {
        setStatusMessage(std::nullopt);
    } else if (!output.result) {
        fail(output.result.error());
    } else {
        const Image& result = *output.result;
        setInpaintMaskVisible(false);
        clearCutoutBake();
        presentWorkingImage(result, std::move(maskBytes));
        setInpaintApplied(true);
        setPendingInpaintBakeFromSidecar(false);
        setInpaintLastEngine(LaMaInpaintService::Engine::coreML);
        setPreInpaintFullCI(output.before);
        setInpaintFullCI(result);
        pushPixelBakeUndo(AIPixelBakeKind::inpaint, {output.before, flagsBefore, std::nullopt, std::nullopt},
                          {result, captureBakeFlags(), std::nullopt, std::nullopt});
        setStatusMessage(StatusMessage("status.inpaintDone"));
        storeBakeInCache();
    }
    if (manageProcessing) setIsProcessing(false);
}

}  // namespace quill
