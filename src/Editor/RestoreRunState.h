#pragma once
#include "Editor/EditorViewModel.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

// The working state of one restore run (EditorViewModel::runRestore), made by its
// set-up and kept until the run ends; only the run's own files include it. The
// run keeps using what it captured here while the user moves the controls.
namespace quill {

// Thrown by a stage that failed; the run ends with its failure status.
struct RestoreRunFailure {};
// Thrown by a resume check that found another photo open; the run ends silently.
struct RestoreRunStale {};

struct RestoreRunState {
    RestoreRunRequest request;
    CancellationToken cancellation;
    QUuid session;
    RestoreRunOutcome outcome = RestoreRunOutcome::failed;

    RestoreConfiguration configuration;
    int factor = 1;                                  // 1, 2 or 4
    bool faceStage = false;                          // faces are restored
    bool protect = false;                            // the configuration's face mode is protect
    std::optional<DenoiseBakeMethod> denoiseMethod;  // effective: none below strength 1

    Image beforeImage;  // the working image at the start, flattened
    RestoreBakeFlagSnapshot beforeFlags;
    std::optional<DownstreamBakeSnapshots> beforeDownstream;  // none for a settings run
    EditorViewModel::PendingDownstreamBakes pending;

    Image base;                         // importedFullCI flattened: every stage starts here
    std::optional<Image> inpaintedStart;  // a settings run restoring on its inpainted image

    QString denoiseLabel;
    QString deblurLabel;
    QString upscaleLabel;
    QString faceLabel;
    bool denoiseDone = false;
    bool deblurDone = false;
    bool committed = false;
    bool upscaleFallback = false;
    int upscaleApplied = 0;  // the factor the upscaler applied (0: it did not run)

    std::vector<SelectableFace> faces;                      // the face list
    std::optional<std::vector<SelectableFace>> givenFaces;  // for the face regions
    std::vector<Rect> regions;                              // kept by the denoise and deblur blends

    struct Weights {
        double denoise = 0;
        double deblur = 0;
        double faces = 0;
        double upscale = 0;
        double paste = 0;
        double rebuild = 0;
    } weights;

    bool isSettingsRun() const { return request.trigger == RestoreRunTrigger::savedSettings; }
    bool reportsProgress() const { return request.reportsProgress; }
};

}  // namespace quill
