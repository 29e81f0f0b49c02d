#pragma once
#include "Library/EditorSession.h"
#include "Library/MacWorkspaceModel.h"
#include "Library/WorkspaceUi.h"
#include "Model/ProfileStore.h"
#include "Platform/FileAccessGate.h"
#include "Support/TestSupport.h"

#include <QFileInfo>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// Stand-ins for the workspace's editor and window panels, and a workspace made
// with them over an isolated settings store.
namespace quill::test {

// The names of listed photos, in order.
inline QStringList itemNames(const std::vector<ImageFileItem>& items) {
    QStringList list;
    for (const ImageFileItem& item : items) list.append(item.name);
    return list;
}

// The display names of the workspace's library roots, in order.
inline QStringList libraryRootNames(const MacWorkspaceModel& m) {
    QStringList names;
    for (const LibraryRoot& root : m.libraryRoots()) names.append(root.displayName);
    return names;
}

// Waits until no folder load or tree scan of the workspace runs and, with
// `photoOpen`, no photo open either; false when waitUntil gives up.
inline bool settleWorkspace(const MacWorkspaceModel& m, bool photoOpen = true) {
    return waitUntil([&] {
        if (!m.folderScanTask().isFinished() || (photoOpen && !m.openImageTask().isFinished())) return false;
        for (const auto& scans : m.libraryTreeTasks())
            if (!scans.isEmpty()) return false;
        return true;
    });
}

// `count` listed photos "/photos/img000.jpg", "img001.jpg", … with scattered dates.
inline std::vector<ImageFileItem> listedPhotos(int count) {
    std::vector<ImageFileItem> items;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("img%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
        const QString path = QStringLiteral("/photos/") + name;
        const QDateTime date = QDateTime::fromSecsSinceEpoch(1'700'000'000 + qint64(i) * 97 % 1000);
        items.push_back({path, path, name, date, date});
    }
    return items;
}

class FakeEditorSession final : public EditorSession {
public:
    bool photo = false;
    EditorTool tool = EditorTool::light;
    std::optional<QString> source;

    std::shared_ptr<EditorViewModel> viewModel() const override { return nullptr; }
    bool hasPhoto() const override { return photo; }
    EditorTool selectedTool() const override { return tool; }
    std::optional<QString> sourceImageURL() const override { return source; }
    std::vector<QString> sidecarSaves;
    bool sidecarSaveSucceeds = true;
    // Every save and open in call order ("save <path>", "open <path>"), and the
    // profile id each save was given.
    std::vector<QString> calls;
    std::vector<std::optional<QUuid>> savedProfiles;
    // While set, an open waits (the photo being "decoded") before it shows the photo.
    bool holdOpens = false;
    QCoro::Task<bool> saveSidecar(QString photoPath, std::optional<QUuid> profileID) override {
        sidecarSaves.push_back(photoPath);
        calls.push_back(QStringLiteral("save ") + photoPath);
        savedProfiles.push_back(profileID);
        co_return sidecarSaveSucceeds;
    }
    QCoro::Task<> openPhoto(QString photoPath, bool, CancellationToken cancel) override {
        calls.push_back(QStringLiteral("open ") + photoPath);
        while (holdOpens && !cancel.isCancelled()) co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        if (cancel.isCancelled()) co_return;
        source = photoPath;
        photo = !undecodable.contains(photoPath);
    }
    // Photos whose files are "removed on disk".
    QSet<QString> gone;
    bool photoFileIsGone(const QString& photoPath) const override { return gone.contains(photoPath); }
    void sourceFileMoved(const QString& from, const QString& to) override {
        calls.push_back(QStringLiteral("moved ") + from + QStringLiteral(" -> ") + to);
        if (source == from) source = to;
    }
    void closeSession() override {
        calls.push_back(QStringLiteral("close"));
        source.reset();
        photo = false;
    }

    // ---- the active profile on the open photo ----
    bool unsaved = false;
    bool pixelBake = false;
    int profileApplications = 0;
    std::optional<StatusMessage> status;
    bool hasUnsavedChanges() const override { return unsaved; }
    bool hasAnyPixelBake() const override { return pixelBake; }
    void applyProfileAdjustments() override { ++profileApplications; }
    void setStatusMessage(StatusMessage message) override { status = std::move(message); }
    // ---- end of the active profile on the open photo ----

    // Batch run and multi-export. An open of a path in `undecodable` leaves no
    // photo; the profile run calls `onProfileRun` (a test presses Cancel there)
    // and answers `profileOutcome`; the render gives a grey image of
    // `renderSize` (scaled to the pixel size asked for), or fails with `renderFails`.
    QSet<QString> undecodable;
    std::function<void(const QString& photo)> onProfileRun;
    ProfileRunOutcome profileOutcome = ProfileRunOutcome::succeeded();
    std::vector<EditProfile> profileRuns;
    Size renderSize{8, 6};
    bool renderFails = false;
    std::function<void(const std::optional<ProfileScaleSpec>&, const std::optional<ExportPixelSize>&)> onRender;
    QCoro::Task<ProfileRunOutcome> applyProfile(EditProfile profile, CancellationToken) override {
        profileRuns.push_back(profile);
        if (onProfileRun) onProfileRun(source.value_or(QString()));
        co_return profileOutcome;
    }
    // The export: `rendered` given instead of the grey image; the sizes asked for.
    std::optional<Bitmap> rendered;
    std::vector<std::optional<ExportPixelSize>> renderSizes;
    QCoro::Task<std::expected<Bitmap, ExportRenderError>> renderForExport(
        std::optional<ProfileScaleSpec> scale, std::optional<ExportPixelSize> pixelSize) override {
        renderSizes.push_back(pixelSize);
        if (onRender) onRender(scale, pixelSize);
        if (renderFails) co_return std::unexpected(ExportRenderError{ExportRenderError::Kind::noPixels, {}});
        if (rendered) {
            const Bitmap image = *rendered;  // a copy: the task would move from the member
            co_return image;
        }
        const Size own = exportPixelSize();
        const int w = pixelSize ? pixelSize->width : int(own.width);
        const int h = pixelSize ? pixelSize->height : int(own.height);
        auto bitmap = Bitmap::allocate(w, h);
        std::fill_n(bitmap->mutableBits(), bitmap->byteCount(), std::uint8_t(128));
        co_return std::move(*bitmap);
    }
    // The export size by photo, when set (else renderSize).
    std::function<Size(const QString& photo)> sizeFor;
    Size exportPixelSize() const override { return sizeFor ? sizeFor(source.value_or(QString())) : renderSize; }

    // ---- export, save in place and revert ----
    bool cutout = false;
    std::optional<ImageProperties> properties;
    bool backgroundRemoved() const override { return cutout; }
    std::optional<ImageProperties> sourceImageProperties() const override { return properties; }
    // The session original and the save-in-place flag, as the editor keeps them.
    std::optional<QByteArray> originalBytes;
    bool savedInPlace = false;
    QSize reloadedSize;
    bool hasSessionOriginal() const override { return originalBytes.has_value(); }
    std::optional<QByteArray> sessionOriginalFileData() const override { return originalBytes; }
    bool didSaveInPlaceSinceOpen() const override { return savedInPlace; }
    void reloadSavedPhoto(const QImage& image, std::optional<PhotoFileInfo>, std::optional<ImageProperties>) override {
        calls.push_back(QStringLiteral("reload"));
        reloadedSize = image.size();
        savedInPlace = true;
    }
    void revertToPreSave() override {
        calls.push_back(QStringLiteral("revert"));
        savedInPlace = false;
    }
};

class FakeEditorSessionFactory final : public EditorSessionFactory {
public:
    // The windows' editors.
    std::vector<std::shared_ptr<FakeEditorSession>> made;
    bool makingWindow = false;  // set by WorkspaceFixture::make()
    // The fresh editors of batch runs and multi-exports: each is set up by
    // `configure`, not kept; how many were made and the most alive at once.
    std::function<void(FakeEditorSession&)> configure;
    int freshMade = 0;
    int mostAliveAtOnce = 0;
    std::vector<std::weak_ptr<FakeEditorSession>> fresh;
    std::shared_ptr<EditorSession> makeSession() override {
        auto session = std::make_shared<FakeEditorSession>();
        if (makingWindow) {
            made.push_back(session);
            return session;
        }
        if (configure) configure(*session);
        ++freshMade;
        std::erase_if(fresh, [](const auto& weak) { return weak.expired(); });
        fresh.push_back(session);
        mostAliveAtOnce = std::max(mostAliveAtOnce, int(fresh.size()));
        return session;
    }
};

// Answers each panel with the next scripted answer (none when the script is out).
class FakeWorkspaceUi final : public WorkspaceUi {
public:
    std::deque<std::optional<QString>> folderAnswers;
    QStringList folderMessages;
    int beeps = 0;

    QCoro::Task<std::optional<QString>> chooseFolder(QString message) override {
        folderMessages.append(message);
        std::optional<QString> answer;
        if (!folderAnswers.empty()) {
            answer = folderAnswers.front();
            folderAnswers.pop_front();
        }
        co_return answer;
    }
    void beep() override { ++beeps; }

    // The folder-access panel: the folders it started in, answered from its own script.
    std::deque<std::optional<QString>> accessAnswers;
    QStringList accessStartFolders;
    QCoro::Task<std::optional<QString>> askForFolderAccess(QString folder, QString, QString) override {
        accessStartFolders.append(folder);
        std::optional<QString> answer;
        if (!accessAnswers.empty()) {
            answer = accessAnswers.front();
            accessAnswers.pop_front();
        }
        co_return answer;
    }

    // The profile warning: the names it was shown with, answered from its own
    // script (declined when the script is out).
    std::deque<bool> profileAnswers;
    QStringList profileWarnings;
    QCoro::Task<bool> confirmProfileApply(QString profileName) override {
        profileWarnings.append(profileName);
        bool answer = false;
        if (!profileAnswers.empty()) {
            answer = profileAnswers.front();
            profileAnswers.pop_front();
        }
        co_return answer;
    }
    // The export panels: their answers and the names they suggested.
    std::deque<std::optional<MacExportSavePanelResult>> exportPanelAnswers;
    std::deque<std::optional<QString>> exportFileAnswers;
    QStringList exportSuggestions;
    QStringList exportStartFolders;  // the folder each export panel opened in
    QStringList exportRefusedFiles;  // the file each export panel refuses ("" for none)
    QCoro::Task<std::optional<MacExportSavePanelResult>> presentExportSavePanel(QString name, Bitmap,
                                                                               std::optional<ImageProperties>, bool,
                                                                               QString startFolder,
                                                                               std::optional<QString> refused) override {
        exportSuggestions.append(QStringLiteral("panel ") + name);
        exportStartFolders.append(startFolder);
        exportRefusedFiles.append(refused.value_or(QString()));
        std::optional<MacExportSavePanelResult> answer;
        if (!exportPanelAnswers.empty()) {
            answer = exportPanelAnswers.front();
            exportPanelAnswers.pop_front();
        }
        co_return answer;
    }
    QCoro::Task<std::optional<QString>> chooseExportFile(QString name, bool, QString startFolder,
                                                         std::optional<QString> refused) override {
        exportSuggestions.append(QStringLiteral("file ") + name);
        exportStartFolders.append(startFolder);
        exportRefusedFiles.append(refused.value_or(QString()));
        std::optional<QString> answer;
        if (!exportFileAnswers.empty()) {
            answer = exportFileAnswers.front();
            exportFileAnswers.pop_front();
        }
        co_return answer;
    }

    std::deque<std::optional<QString>> fileAnswers;
    QCoro::Task<std::optional<QString>> chooseImageFile(QStringList) override {
        std::optional<QString> answer;
        if (!fileAnswers.empty()) {
            answer = fileAnswers.front();
            fileAnswers.pop_front();
        }
        co_return answer;
    }
};

// A workspace over its own settings, profile store, fake editor and fake panels.
struct WorkspaceFixture {
    IsolatedEnvironment environment;
    ProfileStore profiles{environment.defaults()};
    std::shared_ptr<FakeEditorSessionFactory> editors = std::make_shared<FakeEditorSessionFactory>();
    std::shared_ptr<FakeWorkspaceUi> ui = std::make_shared<FakeWorkspaceUi>();

    std::shared_ptr<MacWorkspaceModel> make() {
        editors->makingWindow = true;
        auto model = MacWorkspaceModel::create({editors, ui, &profiles});
        editors->makingWindow = false;
        return model;
    }
    FakeEditorSession& editorOf(const MacWorkspaceModel& model) {
        return static_cast<FakeEditorSession&>(model.editor());
    }
};

}  // namespace quill::test

namespace quill::test {

// Files and folders for listing tests, under a temporary folder.
class FolderFixture {
public:
    QString path() const { return dir_.path(); }
    QString file(const QString& relative) const { return dir_.file(relative); }
    // A file with a few bytes; `modified` (seconds since the epoch) when given.
    QString makeFile(const QString& relative, std::optional<qint64> modified = std::nullopt) const;
    QString makeFolder(const QString& relative) const;
    // A chain of `levels` nested folders "level1/level2/…" below `relative`; the deepest path.
    QString makeChain(const QString& relative, int levels) const;

private:
    TempDir dir_;
};

// Counts accesses through the shared gate while it lives. While closed, an access
// (a folder-tree scan's, on its pool thread) waits until the gate is opened, so a
// test can act while that work is surely still running.
class CountingGate final : public FileAccessGate {
public:
    CountingGate() { FileAccessGate::setSharedForTesting(this); }
    ~CountingGate() override {
        open();
        FileAccessGate::setSharedForTesting(nullptr);
    }
    std::int64_t held() const { return startedCount() - stoppedCount(); }

    bool startAccessing(const QString& path) override {
        {
            std::unique_lock lock(mutex_);
            opened_.wait(lock, [this] { return !closed_; });
        }
        return FileAccessGate::startAccessing(path);
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            closed_ = false;
        }
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool closed_ = false;
};

}  // namespace quill::test
