/*
 * Runs the editor's restore and single bakes against fakes whose effects can be read from the
 * pixels. RestoreEditor passes one FakeRestoreModels object to the editor under both model
 * interfaces, along with a fake catalog and face detector, and then loads a photo of one colour. A
 * test sets the fakes' switches, starts a run, and compares the call log, the status and single
 * pixels of the working image. The log is locked and the switches are atomic, so both can be used
 * while a model call is under way on another thread.
 */
#pragma once
#include "EditorTestSupport.h"
#include "Support/TestSupport.h"

#include "Editor/AIBakeModels.h"
#include "Editor/RestoreRunModels.h"
#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/RenderContext.h"

#include <QDir>
#include <QImage>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

// The editor of the restore-run tests: a small grey photo with one face, the
// editor's own run over stand-ins for the models.
namespace quill::test {

inline Bitmap filledBitmap(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                           std::uint8_t a = 255) {
    // The allocation is dereferenced unchecked, so the size must be one that allocate accepts.
    Bitmap bitmap = *Bitmap::allocate(width, height);
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) {
            // Rows are fetched one by one, which keeps any padding between them out of the
            // arithmetic; a pixel takes four bytes.
            std::uint8_t* p = bitmap.mutableRow(row) + 4 * x;
            p[0] = r, p[1] = g, p[2] = b, p[3] = a;
        }
    return bitmap;
}

// An opaque image of `like`'s whole-pixel size (times `factor`) in one colour.
inline Image paintedLike(const Image& like, std::uint8_t r, std::uint8_t g, std::uint8_t b, int factor = 1) {
    // Only the size is taken over, not the origin: an image of 40 by 32 with factor 2 gives 80 by
    // 64.
    const Rect e = like.extent().integral();
    return Image::fromBitmap(filledBitmap(int(e.width) * factor, int(e.height) * factor, r, g, b));
}

// Stand-ins for the models. Every call is logged by name and passes its gate; each
// paints the image in its own colour (denoise white, deblur blue, inpaint green,
// colourise orange, cut-out clear), so a test can tell which bake made a pixel.
class FakeRestoreModels final : public RestoreRunModels, public AIBakeModels {
public:
    std::atomic<bool> neuralUpscale{true};
    // Failing here means handing back the input image with the result's flag set, not returning an
    // error. deblurFails works the same way.
    std::atomic<bool> denoiseFails{false};
    std::atomic<bool> deblurFails{false};
    // Matters only when a neural upscale is both requested and available.
    std::atomic<bool> upscaleFallback{false};
    std::atomic<int> upscaleCap{0};  // above 0: the largest factor within the pixel budget
    // The pass still reports how many faces there were, but carries no crops.
    std::atomic<bool> facesWithoutCrops{false};
    std::atomic<bool> colorizeModel{true};
    std::atomic<bool> neuralDenoiseModel{true};
    // A gate is passed after the call is logged and before cancellation is looked at. A test can
    // therefore wait for the name in the log, cancel while the call is held, and get the cancelled
    // result.
    PoolGate denoiseGate;
    PoolGate upscaleGate;
    PoolGate inpaintGate;

    // Returns a copy made under the lock, so a test can walk through it while a run goes on
    // logging.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    bool isNeuralUpscaleAvailable() const override { return neuralUpscale; }
    std::expected<DenoiseBakeResult, WaveletDenoise::RenderError> denoise(
        const Image& image, double, DenoiseBakeMethod method, const std::function<void(double)>& progress,
        const CancellationToken& cancellation) const override {
        log(method == DenoiseBakeMethod::neural ? "denoise(neural)" : "denoise(wavelet)");
        denoiseGate.pass();
        if (cancellation.isCancelled()) {
            return std::unexpected(WaveletDenoise::RenderError{WaveletDenoise::RenderError::Kind::cancelled, {}});
        }
        // The overload without progress passes an empty function, and calling an empty
        // std::function throws.
        if (progress) progress(1.0);
        if (denoiseFails) return DenoiseBakeResult{image, true};
        // The flag is true for a wavelet result as well as for a failed one, so a neural request
        // gets false only when the image was painted.
        return DenoiseBakeResult{paintedLike(image, 255, 255, 255), method == DenoiseBakeMethod::wavelet};
    }
    // The single bakes' denoise (no progress) is the same stand-in: without it the
    // real service would run here.
    std::expected<DenoiseBakeResult, WaveletDenoise::RenderError> denoise(
        const Image& image, double strength, DenoiseBakeMethod method,
        const CancellationToken& cancellation) const override {
        // The empty progress argument selects the overload above, so the call is logged once and
        // meets the same gate.
        return denoise(image, strength, method, {}, cancellation);
    }
    std::expected<DeblurResult, DeblurError> deblur(const Image& image, DeblurModelID,
                                                    const std::function<void(double)>&,
                                                    const CancellationToken&) const override {
        log("deblur");
        if (deblurFails) return DeblurResult{image, true};
        return DeblurResult{paintedLike(image, 0, 0, 255), false};
    }
    std::expected<FaceRestorePass, FaceDetectionError> restoreFaces(std::shared_ptr<const FaceDetecting> detector,
                                                                    FaceRestoreModelID, const Image& image,
                                                                    const std::optional<std::vector<Rect>>& faces,
                                                                    const CancellationToken&) const override {
        log(faces ? "faces(given)" : "faces(found)");
        std::vector<Rect> boxes;
        // A list that is given but empty still counts as given: the detector is not asked and the
        // pass reports zero faces.
        if (faces) {
            // When the detector is asked and fails, the boxes stay empty and the pass reports no
            // faces instead of an error.
            boxes = *faces;
        } else if (auto found = detector->detectFaces(image)) {
            for (const auto& face : *found) boxes.push_back(face.boundingBox);
        }
        FaceRestorePass pass;
        pass.faceCount = int(boxes.size());
        if (facesWithoutCrops) return pass;
        // Each crop is cut out of a red image of the full size, so the box applies in the photo's
        // own coordinates.
        for (const Rect& box : boxes) pass.crops.push_back({paintedLike(image, 255, 0, 0).cropped(box), box});
        return pass;
    }
    std::expected<SuperResolutionResult, Cancelled> upscale(const Image& image, int factor, bool useNeural, double,
                                                            const std::function<void(double)>& progress,
                                                            const CancellationToken& cancellation) const override {
        log("upscale");
        upscaleGate.pass();
        if (cancellation.isCancelled()) return std::unexpected(Cancelled{});
        if (progress) progress(1.0);
        // Factor 4 with a cap of 2 gives 2, factor 2 with a cap of 4 stays 2. The result reports
        // the applied factor, which may be below the requested one. The conversion to int is
        // needed because std::min wants two arguments of one type.
        const int applied = upscaleCap > 0 ? std::min(factor, int(upscaleCap)) : factor;
        const Image scaled = applied > 1 ? Image::fromBitmap(enlarged(image, applied)) : image;
        // The last two flags of the result separate a choice from a fallback. Without a neural
        // request they are true and false; with a request, an available model and upscaleFallback
        // set, both are true; with a neural success, both are false.
        const bool neural = useNeural && neuralUpscale && !upscaleFallback;
        return SuperResolutionResult{scaled, applied, !neural, useNeural && neuralUpscale && upscaleFallback};
    }
    std::expected<Image, LaMaInpaintService::Failure> inpaint(const Image& image, const Image&, double,
                                                              const CancellationToken& cancellation) const override {
        log("inpaint");
        inpaintGate.pass();
        if (cancellation.isCancelled()) {
            // Cancellation has no type of its own here; it travels as a Failure with the cancelled
            // reason.
            LaMaInpaintService::Failure cancelled;
            cancelled.reason = QLatin1String(LaMaInpaintService::FailureReason::cancelled);
            return std::unexpected(cancelled);
        }
        // The second image is not consulted, so the whole picture turns green and not just a part
        // of it.
        return paintedLike(image, 0, 255, 0);
    }
    bool isColorizeAvailable() const override { return colorizeModel; }
    bool isNeuralDenoiseAvailable() const override { return neuralDenoiseModel; }
    std::expected<Bitmap, ColorizeRunError> colorize(const Bitmap& photo) const override {
        log("colorize");
        return filledBitmap(photo.width(), photo.height(), 230, 120, 20);
    }
    std::expected<Image, RemovalError> cutOut(const Image& image) const override {
        log("cutout");
        const Rect e = image.extent().integral();
        // The alpha of 0 makes every pixel transparent, which sets a cut-out apart from the opaque
        // paints.
        return Image::fromBitmap(filledBitmap(int(e.width), int(e.height), 0, 0, 0, 0));
    }
    std::expected<DeblurResult, DeblurError> deblur(const Image& image, DeblurModelID model,
                                                    const CancellationToken& cancellation) const override {
        // The extra empty argument picks the overload with progress, which does the logging.
        return deblur(image, model, {}, cancellation);
    }

private:
    // Each pixel repeated `factor` times in both directions.
    static Bitmap enlarged(const Image& image, int factor) {
        const Bitmap source = *RenderContext().renderBitmap(image, image.extent().integral());
        Bitmap out = *Bitmap::allocate(source.width() * factor, source.height() * factor);
        for (int row = 0; row < out.height(); ++row)
            for (int x = 0; x < out.width(); ++x)
                std::memcpy(out.mutableRow(row) + 4 * x, source.row(row / factor) + 4 * (x / factor), 4);
        return out;
    }
    void log(std::string call) const {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    // Mutable because the model methods are const and still have to log.
    mutable std::mutex mutex_;
    mutable std::vector<std::string> calls_;
};

struct RestoreEditor {
    static constexpr int kWidth = 40;
    static constexpr int kHeight = 32;
    static constexpr std::array<int, 4> kPhoto{90, 120, 150, 255};  // not grey: faces keep their colour
    // Declared first, so it exists before the other members and is destroyed after them; the
    // constructor needs its root for the path.
    IsolatedEnvironment environment;
    std::shared_ptr<FakeRestoreModels> fakes = std::make_shared<FakeRestoreModels>();
    std::shared_ptr<FakeModelCatalog> catalog = std::make_shared<FakeModelCatalog>();
    std::shared_ptr<FakeFaceDetector> detector = std::make_shared<FakeFaceDetector>();
    std::shared_ptr<EditorViewModel> editor;
    QString path;

    RestoreEditor() {
        catalog->faceModels = {FaceRestoreModelID::gfpgan14};
        catalog->deblurModels = {DeblurModelID::gopro};
        catalog->neuralDenoiseModel = true;
        // The box reaches from 10, 8 to 24, 22 and so lies inside the 40 by 32 photo. It has to be
        // set before load, which starts the face count.
        detector->answer({Rect{10, 8, 14, 14}});
        EditorServices services;
        services.models = catalog;
        services.restoreModels = fakes;
        // Shares ownership with fakes while pointing at its other base class, so bakes and restore
        // runs write to one log and obey the same switches.
        services.bakeModels = std::shared_ptr<const AIBakeModels>(fakes, fakes.get());
        services.faceDetector = detector;
        editor = EditorViewModel::create(services);
        // Only a name for the editor: the pixels come from the QImage in load, and no file is
        // written here. It must be set before load uses it.
        path = QDir(environment.root()).filePath(QStringLiteral("photo.jpg"));
        load();
    }
    ~RestoreEditor() {
        // Waits in the destructor's body, while the environment, the fakes and the editor are all
        // still alive for the running tasks.
        waitUntil([this] { return editor->restoreTask().isFinished() && editor->faceCountTask().isFinished(); });
    }
    RestoreEditor(const RestoreEditor&) = delete;
    RestoreEditor& operator=(const RestoreEditor&) = delete;

    void load(int width = kWidth, int height = kHeight) {
        EditorViewModel::LoadRequest request;
        request.image = QImage(width, height, QImage::Format_RGBA8888);
        request.image.fill(QColor(kPhoto[0], kPhoto[1], kPhoto[2]));
        editor->loadImage(request);
        editor->setSourceImageURL(path);
        // Lets the face count started by loading settle, so that a test begins with the detection
        // done.
        waitUntil([this] { return editor->faceCountTask().isFinished(); });
    }
    RestoreRunOutcome run(RestoreRunRequest request) {
        // Blocks in a local event loop until the outcome is there. A test that holds a gate shut
        // and opens it later has to start runRestore itself.
        return QCoro::waitFor(editor->runRestore(request));
    }
    // Gives the message's key rather than a displayed text, and a null string when there is no
    // message.
    QString status() const { return editor->statusMessage() ? editor->statusMessage()->key : QString(); }
    QStringList statusArguments() const {
        return editor->statusMessage() ? editor->statusMessage()->arguments : QStringList();
    }
    // Without a working image this is the default QSize, which is invalid and equals no real size.
    QSize workingSize() const { return editor->workingImagePixelSize().value_or(QSize()); }
    // The RGBA of one pixel of the working image (x from the left, row from the top).
    std::array<int, 4> pixel(int x, int row) const {
        // The working image may be a chain of operations, so it is rendered first to obtain a
        // bitmap to read. An image must be loaded, as fullCIImage is dereferenced.
        const Image flat = editor->pipeline().renderCGImage(*editor->fullCIImage());
        const Bitmap* bitmap = flat.backingBitmap();
        // No byte can be -1, so a missing bitmap never matches an expected colour.
        if (!bitmap) return {-1, -1, -1, -1};
        const std::uint8_t* p = bitmap->row(row) + 4 * x;
        return {p[0], p[1], p[2], p[3]};
    }
};

// A request of `trigger` with the denoise given (none: no denoise stage).
inline RestoreRunRequest restoreRequest(RestoreRunTrigger trigger, std::optional<DenoiseBakeMethod> denoise = {},
                                        double strength = 10) {
    RestoreRunRequest request;
    request.trigger = trigger;
    request.denoiseMethod = denoise;
    // Filled in even without a denoise method; the fields not named here keep their defaults.
    request.denoiseStrength = strength;
    return request;
}

}  // namespace quill::test
