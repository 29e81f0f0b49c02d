// EditorViewModel: the tinted overlay of the inpainting mask — throttled refreshes,
// the off-thread rebuild and its installation.
#include "Editor/EditorViewModel.h"

#include "Platform/Imaging/ImageHelpers.h"
#include "Render/GeometryStage.h"

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quill {
namespace {

// The steady clock never runs backwards or jumps with the system time, so throttle intervals stay
// reliable.
double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The direct path: no geometry step changes the mask's shape.
bool overlayNeedsGeometry(const EditAdjustments& a) {
    // Straightening up to 0.01 degrees counts as none, so a tiny remainder does not force the
    // slower geometry path.
    return a.rotationDegrees != 0 || std::abs(a.straightenDegrees) > 0.01 || a.flipHorizontal || a.flipVertical ||
           a.isCropActive() || a.frameStyle != PhotoFrameStyle::none;
}

}  // namespace

// Replaces the time source of the throttling; an empty function brings back the steady clock.
void EditorViewModel::setInpaintOverlayClock(std::function<double()> clock) { inpaintOverlayClock_ = std::move(clock); }

double EditorViewModel::inpaintOverlayNow() const {
    return inpaintOverlayClock_ ? inpaintOverlayClock_() : steadySeconds();
}

void EditorViewModel::refreshInpaintMaskOverlay(bool throttled) {
    if (auto operations = services_.operations) {
        operations->refreshInpaintMaskOverlay(shared_from_this(), throttled);
    } else {
        refreshOwnInpaintMaskOverlay(throttled);
    }
}

void EditorViewModel::refreshOwnInpaintMaskOverlay(bool throttled) {
    // Tested before visibility, so an emptied mask drops its overlay even while hidden. Cancelling
    // keeps a rebuild under way from installing the old paint afterwards, since it checks its
    // token before applying.
    if (!inpaintMaskCanvas_ || !inpaintMaskCanvas_->hasPaint()) {
        inpaintOverlayRefreshTask_.cancel();
        setInpaintOverlayRefreshTask({});
        setInpaintMaskOverlay(QImage());
        setInpaintMaskOverlayRevision(inpaintMaskOverlayRevision_ + 1);
        return;
    }
    if (!inpaintMaskVisible_) return;
    if (throttled) {
        // A finished task whose result was not installed (the mask was hidden
        // meanwhile), or a cancelled one, does not count as running.
        const TaskHandle& task = inpaintOverlayRefreshTask_;
        // One task at a time: a running rebuild or a waiting deferred refresh makes further
        // throttled calls return without effect.
        const bool pending = task.isValid() && !task.isFinished() && !task.isCancelled();
        if (pending) return;
        // Too soon after the last rebuild, the request is postponed instead of dropped, so the
        // latest paint still shows if no further call comes.
        if (inpaintOverlayNow() - lastInpaintOverlayRefresh_ < kInpaintOverlayRefreshInterval) {
            setInpaintOverlayRefreshTask(TaskHandle::start([weak = weak_from_this()](CancellationToken token) {
                return runDeferredInpaintOverlayRefresh(weak, token);
            }));
            return;
        }
    }
    startInpaintOverlayRebuild();
}

// Needs a canvas, which refreshOwnInpaintMaskOverlay has checked. The mask bytes are copied, so
// painting can go on while the pool thread works, and the adjustments are those of the current
// display, so the overlay lines up with the picture.
void EditorViewModel::startInpaintOverlayRebuild() {
    inpaintOverlayRefreshTask_.cancel();
    setInpaintOverlayRefreshTask({});
    setLastInpaintOverlayRefresh(inpaintOverlayNow());
    const InpaintMaskCanvas& canvas = *inpaintMaskCanvas_;
    setInpaintOverlayRefreshTask(
        TaskHandle::start([weak = weak_from_this(), width = canvas.width(), height = canvas.height(),
                           bytes = canvas.bytes(), adjustments = displayAdjustments(),
                           context = pipeline_.context()](CancellationToken token) {
            return runInpaintOverlayRebuild(weak, width, height, bytes, adjustments, context, token);
        }));
}

// Takes its arguments by value because the coroutine outlives the call that starts it. Only a weak
// reference to the model is kept, so closing the photo need not wait for the build.
QCoro::Task<> EditorViewModel::runInpaintOverlayRebuild(std::weak_ptr<EditorViewModel> weak, int width, int height,
                                                        std::vector<std::uint8_t> bytes, EditAdjustments adjustments,
                                                        RenderContext context, CancellationToken token) {
    auto building = runInPool([width, height, bytes = std::move(bytes), adjustments, context] {
        return renderInpaintMaskOverlay(width, height, bytes, adjustments, context, kInpaintOverlayMaxSide);
    });
    std::optional<QImage> overlay = co_await building;
    if (token.isCancelled()) co_return;
    if (const auto model = weak.lock()) model->applyInpaintMaskOverlay(std::move(overlay));
}

QCoro::Task<> EditorViewModel::runDeferredInpaintOverlayRefresh(std::weak_ptr<EditorViewModel> weak,
                                                                CancellationToken token) {
    // Sleeps until the interval since the last rebuild has passed on the overlay's
    // clock (again, should the sleep end early by that clock). The model is not held
    // while it sleeps.
    std::shared_ptr<EditorViewModel> model;
    for (;;) {
        model = weak.lock();
        if (!model) co_return;
        // The remaining time, but at least the minimum delay. If the interval were 0.5 s, a last
        // rebuild at 10.0 and a clock at 10.2 would give 0.3 s.
        const double wait = std::max(kInpaintOverlayMinimumDelay, model->lastInpaintOverlayRefresh_ +
                                                                      kInpaintOverlayRefreshInterval -
                                                                      model->inpaintOverlayNow());
        model.reset();
        const std::chrono::nanoseconds delay(std::llround(wait * 1e9));
        co_await QCoro::sleepFor(delay);
        model = weak.lock();
        if (!model || token.isCancelled()) co_return;
        if (model->inpaintOverlayNow() - model->lastInpaintOverlayRefresh_ >= kInpaintOverlayRefreshInterval) break;
    }
    // The handle still refers to this very task. It is cleared first, because
    // startInpaintOverlayRebuild cancels whatever the handle holds.
    model->setInpaintOverlayRefreshTask({});
    // The mask may have been hidden or emptied during the sleep, so its state is read again.
    if (model->inpaintMaskVisible_ && model->inpaintMaskCanvas_ && model->inpaintMaskCanvas_->hasPaint()) {
        model->refreshInpaintMaskOverlay(false);
    }
}

// A failed build installs a null image, which makes showInpaintMask try again the next time the
// mask is shown. The time is noted again here, so the interval counts from the installation and a
// slow build is not followed at once by another.
void EditorViewModel::applyInpaintMaskOverlay(std::optional<QImage> image) {
    if (!inpaintMaskVisible_ || !inpaintMaskCanvas_ || !inpaintMaskCanvas_->hasPaint()) return;
    setInpaintMaskOverlay(image.value_or(QImage()));
    setInpaintMaskOverlayRevision(inpaintMaskOverlayRevision_ + 1);
    setInpaintOverlayRefreshTask({});
    setLastInpaintOverlayRefresh(inpaintOverlayNow());
}

std::optional<QImage> EditorViewModel::renderInpaintMaskOverlay(int width, int height,
                                                                const std::vector<std::uint8_t>& bytes,
                                                                const EditAdjustments& adjustments,
                                                                const RenderContext& context, int maxSide) {
    if (!overlayNeedsGeometry(adjustments)) return maskOverlayImage(width, height, bytes, maxSide);
    // The product is computed in 64 bits because a mask of 50000x50000 would overflow int. Too few
    // bytes end the build before the image reads past the buffer.
    if (width < 1 || height < 1 || std::int64_t(bytes.size()) < std::int64_t(width) * height) return std::nullopt;
    Image mask = Image::fromMaskBytes(bytes.data(), width, height);
    if (mask.isEmpty()) return std::nullopt;
    const int longer = std::max(width, height);
    if (maxSide < longer) {
        // Shrinking before the geometry step saves work: 4000x3000 with a limit of 1000 gives
        // 0.25, so 1000x750. Limits below 64 are raised to 64.
        const double s = double(std::max(maxSide, 64)) / longer;
        mask = mask.transformed({s, 0, 0, s, 0, 0}).movedToOrigin();
    }
    const Image shaped = ImagePipeline::applyGeometry(mask, adjustments, true).movedToOrigin();
    const Rect r = shaped.extent().integral();
    if (!(r.width > 1 && r.height > 1) || r.isInfinite()) return std::nullopt;
    const auto bitmap = context.renderBitmap(shaped, r);
    if (!bitmap) return std::nullopt;
    auto painted = maskBytes(*bitmap);
    if (!painted) return std::nullopt;
    // Scaling and rotating can leave in-between values at the edges, and each nonzero one counts
    // as painted.
    for (std::uint8_t& b : *painted) b = b ? 255 : 0;  // the tint takes 255 as painted
    // The limit is raised to the bitmap's longer side, so a result that outgrew maxSide is not
    // limited to less than its own size.
    return maskOverlayImage(bitmap->width(), bitmap->height(), *painted,
                            std::max({bitmap->width(), bitmap->height(), maxSide}));
}

// Changing tool or comparing can change what displayAdjustments keeps, so an overlay built for the
// earlier view may no longer fit the picture and is rebuilt along with the preview.
void EditorViewModel::refreshPreviewForModeChange() {
    schedulePreviewRender(true);
    if (selectedTool_ == EditorTool::inpaint && hasInpaintMask_ && inpaintMaskVisible_) {
        refreshInpaintMaskOverlay(false);
    }
}

}  // namespace quill
