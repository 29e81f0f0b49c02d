#pragma once
#include "Model/DenoiseBakeMethod.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// The editor operations that run machine-learning bakes and profiles on the open
// photo (restore, inpaint, colourise, deblur, a profile's steps).
// The editor model reaches them through this interface, so the model can be built
// and tested without the models and services behind them; tests install fakes that
// succeed, fail or wait until released. Without given operations the editor runs
// its own colourise and deblur bakes (EditorViewModelBakes.cpp), its own inpainting
// (EditorViewModelInpaintRun.cpp) and its own mask overlay
// (EditorViewModelInpaintOverlay.cpp).
//
// Every operation runs on the main thread, receives the editor it works on (held
// strongly for the length of the run), reports its outcome through the editor's
// own state (status message, bake flags, undo entries) and never throws to its
// caller. A run must check the editor's loadSession after each suspension and drop
// its result when the session changed or its task was cancelled.
namespace quill {

class EditorViewModel;
struct EditProfile;

// Why a restore run happens; passed on to the run's commit.
enum class RestoreRunTrigger {
    denoiseChanged = 0,  // the Restore button with new denoise settings
    waveletRemoved = 1,  // a baked wavelet denoise removed
    waveletToLive = 2,   // a baked wavelet denoise turned into a live one
    restoreRemoved = 3,  // the re-run after a removed restore result
    savedSettings = 4,   // saved settings applied again (button, profile, replay at open)
};

struct RestoreRunRequest {
    std::optional<DenoiseBakeMethod> denoiseMethod;  // none: no denoise stage
    bool scaleFromConfiguration = true;
    bool enabledFacesOnly = true;
    bool reportsProgress = true;
    RestoreRunTrigger trigger = RestoreRunTrigger::savedSettings;
    bool replay = false;  // re-apply the applied configuration instead of the current settings
    double denoiseStrength = 10;
};

class EditorOperations {
public:
    virtual ~EditorOperations() = default;

    virtual QCoro::Task<> runRestore(std::shared_ptr<EditorViewModel> editor, RestoreRunRequest request) = 0;
    virtual QCoro::Task<> runInpaint(std::shared_ptr<EditorViewModel> editor, bool replay) = 0;
    virtual QCoro::Task<> runColorizeBake(std::shared_ptr<EditorViewModel> editor, bool marksProcessing) = 0;
    virtual QCoro::Task<> applyDeblurBake(std::shared_ptr<EditorViewModel> editor, bool marksProcessing) = 0;
    virtual QCoro::Task<> applyProfile(std::shared_ptr<EditorViewModel> editor, const EditProfile& profile) = 0;
    // Redraws the tinted mask overlay from the mask canvas; `throttled` lets it skip
    // a redraw that follows the previous one too closely. Nothing by default: given
    // operations replace the editor's own overlay.
    virtual void refreshInpaintMaskOverlay(std::shared_ptr<EditorViewModel> editor, bool throttled) {
        (void)editor;
        (void)throttled;
    }
};

}  // namespace quill
