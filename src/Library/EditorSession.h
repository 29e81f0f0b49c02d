#pragma once
#include "Editor/EditorViewModel.h"
#include "Editor/ExportRendering.h"
#include "Editor/ProfileRunOutcome.h"
#include "Library/ContainedDecodeReason.h"
#include "Model/EditorTool.h"

#include <QFileInfo>
#include <QString>

#include <memory>
#include <optional>

// What the library workspace asks of an editor: the one a window shows, and the
// fresh ones a batch run or a multi-export opens each photo in. The workspace
// reaches the editor only through this seam, so its logic runs against a
// scripted stand-in in tests; the window's views reach the real model through
// viewModel().
//
// Threads: main thread only, like the editor itself.
namespace quill {

class EditorSession {
public:
    virtual ~EditorSession() = default;

    // The observable editor the window's views show and bind to; null for a
    // stand-in.
    virtual std::shared_ptr<EditorViewModel> viewModel() const = 0;
    // A photo is loaded (the editor's original image is not none).
    virtual bool hasPhoto() const = 0;
    virtual EditorTool selectedTool() const = 0;
    // The path of the photo open in the editor, if any.
    virtual std::optional<QString> sourceImageURL() const = 0;
    // Writes the sidecar and mask file of the photo at `photoPath` with the active
    // profile's identifier (EditorViewModel::saveSidecar): false when a write failed.
    // A session without an editor model has nothing to write (true).
    virtual QCoro::Task<bool> saveSidecar(QString, std::optional<QUuid>) { co_return true; }
    // Opens the photo at `photoPath` (EditorViewModel::openPhoto, with the fast
    // preview first when `preview`); returns once its first picture is shown or
    // the open stopped. Failures are the editor's to report. A session without an
    // editor model opens nothing.
    virtual QCoro::Task<> openPhoto(QString, bool, CancellationToken) { co_return; }
    // The file of the photo at `photoPath` is no longer there (deleted or moved away
    // behind the application's back). A stand-in's photos are always there.
    virtual bool photoFileIsGone(const QString&) const { return false; }
    // The photo at `from` was renamed or moved to `to`: an editor showing it
    // follows (EditorViewModel::sourceFileMoved); others ignore it.
    virtual void sourceFileMoved(const QString&, const QString&) {}
    // Empties the editor (EditorViewModel::closeSession).
    virtual void closeSession() {}

    // ---- the active profile on the open photo ----
    // The photo has unsaved changes (EditorViewModel::hasUnsavedChanges).
    virtual bool hasUnsavedChanges() const { return false; }
    // A pixel bake is applied to the photo (EditorViewModel::hasAnyPixelBake).
    virtual bool hasAnyPixelBake() const { return false; }
    // Brings the photo in line with the active profile
    // (EditorViewModel::applyProfileAdjustments); returns at once.
    virtual void applyProfileAdjustments() {}
    // The editor's status line (EditorViewModel::setStatusMessage).
    virtual void setStatusMessage(StatusMessage) {}
    // ---- end of the active profile on the open photo ----

    // ---- batch run and multi-export ----
    // Returns once the photo's full decode (EditorViewModel::fileDecodeTask) has
    // ended; at once when none runs.
    virtual QCoro::Task<> awaitFullDecode() { co_return; }
    // Runs the profile's steps on the open photo (EditorViewModel::applyProfile).
    // A session without an editor model runs nothing and succeeds.
    virtual QCoro::Task<ProfileRunOutcome> applyProfile(EditProfile, CancellationToken) {
        co_return ProfileRunOutcome::succeeded();
    }
    // The full-resolution export render (EditorViewModel::renderForExport).
    virtual QCoro::Task<std::expected<Bitmap, ExportRenderError>> renderForExport(std::optional<ProfileScaleSpec>,
                                                                                  std::optional<ExportPixelSize>) {
        co_return std::unexpected(ExportRenderError{ExportRenderError::Kind::noWorkingImage, {}});
    }
    // The size of the unscaled export (EditorViewModel::exportPixelSize).
    virtual Size exportPixelSize() const { return {}; }
    // ---- end of batch run and multi-export ----

    // ---- export, save in place and revert ----
    // What an export reads of the photo: whether its background was removed (the
    // output is then a PNG) and the metadata of its source file.
    virtual bool backgroundRemoved() const { return false; }
    virtual std::optional<ImageProperties> sourceImageProperties() const { return std::nullopt; }
    // (The export render and its size are the batch run's, above.)
    // The photo as opened in this session, for the revert after a save in place.
    virtual bool hasSessionOriginal() const { return false; }
    virtual std::optional<QByteArray> sessionOriginalFileData() const { return std::nullopt; }
    // The session original encoded in the format of `fileExtension` at the
    // encoder's default quality (none when nothing encodes it).
    virtual std::optional<QByteArray> encodedSessionOriginal(const QString&) const { return std::nullopt; }
    virtual bool didSaveInPlaceSinceOpen() const { return false; }
    // After a save in place: the written file becomes the editor's photo (its
    // decoded `image`, file facts and metadata, no file bytes; the session
    // original kept), shown at once, marked saved in place and clean.
    virtual void reloadSavedPhoto(const QImage&, std::optional<PhotoFileInfo>, std::optional<ImageProperties>) {}
    // Back to the session original (EditorViewModel::revertToPreSave).
    virtual void revertToPreSave() {}
};

// Makes the editors of a workspace: the window's own when the workspace is made,
// and one per photo for batch runs and multi-exports.
class EditorSessionFactory {
public:
    virtual ~EditorSessionFactory() = default;
    virtual std::shared_ptr<EditorSession> makeSession() = 0;
    // Why a batch must not open `path` in a session of this factory: the localisation
    // key of a first read that failed away from the application; none to go on. Runs
    // on a pool thread. The default checks nothing.
    virtual std::optional<QString> firstReadRefusal(const QString& path) {
        (void)path;
        return std::nullopt;
    }
};

// The session over a real EditorViewModel.
class EditorViewModelSession final : public EditorSession {
public:
    explicit EditorViewModelSession(std::shared_ptr<EditorViewModel> editor) : editor_(std::move(editor)) {}

    std::shared_ptr<EditorViewModel> viewModel() const override { return editor_; }
    bool hasPhoto() const override { return !editor_->originalImage().isNull(); }
    EditorTool selectedTool() const override { return editor_->selectedTool(); }
    std::optional<QString> sourceImageURL() const override { return editor_->sourceImageURL(); }
    QCoro::Task<bool> saveSidecar(QString photoPath, std::optional<QUuid> profileID) override {
        return editor_->saveSidecar(std::move(photoPath), profileID);
    }
    QCoro::Task<> openPhoto(QString photoPath, bool preview, CancellationToken cancellation) override {
        return editor_->openPhoto(std::move(photoPath), preview, std::move(cancellation));
    }
    bool photoFileIsGone(const QString& photoPath) const override { return !QFileInfo::exists(photoPath); }
    void sourceFileMoved(const QString& from, const QString& to) override { editor_->sourceFileMoved(from, to); }
    void closeSession() override { editor_->closeSession(); }
    // the active profile on the open photo
    bool hasUnsavedChanges() const override { return editor_->hasUnsavedChanges(); }
    bool hasAnyPixelBake() const override { return editor_->hasAnyPixelBake(); }
    void applyProfileAdjustments() override { editor_->applyProfileAdjustments(); }
    void setStatusMessage(StatusMessage message) override { editor_->setStatusMessage(std::move(message)); }

    // ---- batch run and multi-export ----
    QCoro::Task<> awaitFullDecode() override {
        const TaskHandle decode = editor_->fileDecodeTask();
        if (decode.isValid()) co_await decode.wait();
    }
    QCoro::Task<ProfileRunOutcome> applyProfile(EditProfile profile, CancellationToken cancellation) override {
        return editor_->applyProfile(std::move(profile), std::move(cancellation));
    }
    QCoro::Task<std::expected<Bitmap, ExportRenderError>> renderForExport(
        std::optional<ProfileScaleSpec> scale, std::optional<ExportPixelSize> pixelSize) override {
        return editor_->renderForExport(std::move(scale), std::move(pixelSize));
    }
    Size exportPixelSize() const override { return editor_->exportPixelSize(); }
    // ---- end of batch run and multi-export ----

    // ---- export, save in place and revert ----
    bool backgroundRemoved() const override { return editor_->backgroundRemoved(); }
    std::optional<ImageProperties> sourceImageProperties() const override { return editor_->sourceImageProperties(); }
    bool hasSessionOriginal() const override { return !editor_->sessionOriginalImage().isNull(); }
    std::optional<QByteArray> sessionOriginalFileData() const override { return editor_->sessionOriginalFileData(); }
    std::optional<QByteArray> encodedSessionOriginal(const QString& fileExtension) const override;
    bool didSaveInPlaceSinceOpen() const override { return editor_->didSaveInPlaceSinceOpen(); }
    void reloadSavedPhoto(const QImage& image, std::optional<PhotoFileInfo> info,
                          std::optional<ImageProperties> properties) override;
    void revertToPreSave() override { editor_->revertToPreSave(); }

private:
    std::shared_ptr<EditorViewModel> editor_;
};

// Makes each editor with the application's editor services.
class EditorViewModelSessionFactory final : public EditorSessionFactory {
public:
    explicit EditorViewModelSessionFactory(EditorServices services = {}) : services_(std::move(services)) {}
    std::shared_ptr<EditorSession> makeSession() override {
        return std::make_shared<EditorViewModelSession>(EditorViewModel::create(services_));
    }
    // The first read made in the decode worker, as the editor's own reader would make
    // it; editors given another reader are not second-guessed.
    std::optional<QString> firstReadRefusal(const QString& path) override {
        if (services_.openPreviewPayload) return std::nullopt;
        return containedFirstReadRefusal(path);
    }

private:
    EditorServices services_;
};

}  // namespace quill
