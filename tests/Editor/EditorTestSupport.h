#pragma once
#include "Editor/EditorOperations.h"
#include "Editor/EditorViewModel.h"
#include "Editor/RestorationModelCatalog.h"
#include "Platform/Imaging/Image.h"
#include "Restoration/FaceDetection.h"

#include <gtest/gtest.h>

#include <set>

#include <chrono>
#include <coroutine>
#include <functional>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

// Fakes and small helpers for the editor model's tests.
namespace quill::test {

// An image of the given extent that never renders a pixel (a cropped constant colour).
inline Image imageOfExtent(double x, double y, double width, double height) {
    return Image::constantSRGBColor(0.5, 0.5, 0.5).cropped({x, y, width, height});
}
inline Image imageOfSize(double width, double height) {
    return imageOfExtent(0, 0, width, height);
}

inline EditorPixelSnapshot snapshot(const Image& image) {
    EditorPixelSnapshot s;
    s.image = image;
    return s;
}

inline RestoreConfiguration restoreConfiguration(int scale, RestoreDeblurMode deblur = RestoreDeblurMode::off) {
    RestoreConfiguration c;
    c.scale = scale;
    c.deblurMode = deblur;
    return c;
}

class FakeModelCatalog final : public RestorationModelCatalog {
public:
    std::set<FaceRestoreModelID> faceModels;
    std::set<DeblurModelID> deblurModels;
    std::optional<FaceRestoreModelID> saved;
    bool neuralDenoiseModel = false;

    bool isFaceModelAvailable(FaceRestoreModelID model) const override { return faceModels.count(model) > 0; }
    // The rule of the real catalogue: the saved model when available, else the
    // first available in preference order, else gfpgan14.
    FaceRestoreModelID savedFaceModel() const override {
        if (saved && faceModels.count(*saved)) return *saved;
        for (auto m : {FaceRestoreModelID::gfpgan14, FaceRestoreModelID::gfpgan12, FaceRestoreModelID::gfpgan13}) {
            if (faceModels.count(m)) return m;
        }
        return FaceRestoreModelID::gfpgan14;
    }
    bool isDeblurModelAvailable(DeblurModelID model) const override { return deblurModels.count(model) > 0; }
    bool isNeuralDenoiseModelAvailable() const override { return neuralDenoiseModel; }
};

// A face detector answering from a list the test sets (or failing), counting its
// calls and remembering the extent of the last image; while held, detections wait
// (on their pool threads) until release(). Runs on pool threads.
class FakeFaceDetector final : public FaceDetecting {
public:
    struct Answer {
        std::vector<Rect> faces;
        bool fails = false;
    };
    void answer(std::vector<Rect> faces) { set({std::move(faces), false}); }
    void fail() { set({{}, true}); }
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        released_.notify_all();
    }
    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    Rect lastExtent() const {
        std::lock_guard lock(mutex_);
        return lastExtent_;
    }
    std::expected<std::vector<DetectedFace>, FaceDetectionError> detectFaces(const Image& image) const override {
        std::unique_lock lock(mutex_);
        ++calls_;
        lastExtent_ = image.extent();
        released_.wait(lock, [this] { return !held_; });
        if (answer_.fails) return std::unexpected(FaceDetectionError{});
        std::vector<DetectedFace> faces;
        for (const Rect& r : answer_.faces) faces.push_back({r});
        return faces;
    }

private:
    void set(Answer answer) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }
    mutable std::mutex mutex_;
    mutable std::condition_variable released_;
    bool held_ = false;
    Answer answer_;
    mutable int calls_ = 0;
    mutable Rect lastExtent_;
};

// A gate that operations wait at until the test releases it.
class Gate {
public:
    void release() {
        open_ = true;
        auto waiters = std::move(waiters_);
        for (auto h : waiters) h.resume();
    }
    auto wait() {
        struct Awaiter {
            Gate& gate;
            bool await_ready() const { return gate.open_; }
            void await_suspend(std::coroutine_handle<> h) { gate.waiters_.push_back(h); }
            void await_resume() const {}
        };
        return Awaiter{*this};
    }

private:
    bool open_ = false;
    std::vector<std::coroutine_handle<>> waiters_;
};

// A gate that model calls on pool threads wait at while it is held.
class PoolGate {
public:
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }
    void pass() const {
        std::unique_lock lock(mutex_);
        ++entered_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !held_; });
    }
    // Whether a model call has come to the gate (for waitUntil, which keeps the
    // main thread's events running while the run reaches its model call).
    bool wasEntered() const {
        std::lock_guard lock(mutex_);
        return entered_ > 0;
    }
    // Blocks the test until a model call waits at the gate; a call that never comes
    // fails the test after a minute instead of hanging it.
    void waitUntilEntered() const {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::minutes(1), [this] { return entered_ > 0; })) {
            ADD_FAILURE() << "no model call came to the gate";
        }
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool held_ = false;
    mutable int entered_ = 0;
};

// Records each call; a restore run succeeds (restores faces), fails (posts a
// failure status) or waits for `gate` first.
class FakeEditorOperations final : public EditorOperations {
public:
    enum class Outcome { succeed, fail };
    Outcome outcome = Outcome::succeed;
    std::shared_ptr<Gate> gate;  // when set, runs wait for it
    std::vector<RestoreRunRequest> restoreRuns;

    QCoro::Task<RestoreRunOutcome> runRestore(std::shared_ptr<EditorViewModel> editor,
                                              RestoreRunRequest request) override {
        restoreRuns.push_back(request);
        const QUuid session = editor->loadSession();
        editor->setIsProcessing(true);
        if (auto g = gate) co_await g->wait();
        editor->setIsProcessing(false);
        if (editor->loadSession() != session) co_return RestoreRunOutcome::stale;
        if (outcome == Outcome::fail) {
            editor->setStatusMessage(StatusMessage("status.restoreFailed"));
            co_return RestoreRunOutcome::failed;
        }
        editor->setFaceRestoreApplied(true);
        co_return RestoreRunOutcome::committed;
    }
    QCoro::Task<> runInpaint(std::shared_ptr<EditorViewModel>, bool) override { co_return; }
    QCoro::Task<> runColorizeBake(std::shared_ptr<EditorViewModel>, bool) override { co_return; }
    QCoro::Task<> applyDeblurBake(std::shared_ptr<EditorViewModel>, bool) override { co_return; }
    QCoro::Task<> applyProfile(std::shared_ptr<EditorViewModel>, const EditProfile&) override { co_return; }
    std::vector<bool> overlayRefreshes;  // the throttle flag of each overlay refresh
    void refreshInpaintMaskOverlay(std::shared_ptr<EditorViewModel>, bool throttled) override {
        overlayRefreshes.push_back(throttled);
    }
};

inline EditorServices withModels(std::shared_ptr<const RestorationModelCatalog> models) {
    EditorServices services;
    services.models = std::move(models);
    return services;
}

inline EditorServices withOperations(std::shared_ptr<EditorOperations> operations) {
    EditorServices services;
    services.operations = std::move(operations);
    return services;
}

}  // namespace quill::test
