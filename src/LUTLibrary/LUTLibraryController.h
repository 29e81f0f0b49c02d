#pragma once
#include "LUTLibrary/GMICFilmLUTInstaller.h"
#include "LUTLibrary/GMICFlowSheet.h"
#include "LUTLibrary/LUTImport.h"
#include "Platform/Cancellation.h"
#include "Platform/Tasks.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <vector>

// The LUT library window without widgets: its view state, the list actions and
// the film-LUT pack flow. The window draws what this holds and calls its actions;
// every change to the library goes through the LUTStore.
//
// View state (each window starts from these; changed() after every change):
//   status           none      the result line of the last import in this window,
//                              then one line per skipped file naming it and why
//                              (at most kSkippedFilesListed, then "lut.skip.more"),
//                              or "lut.saveFailed" when a change to the library
//                              could not be written (LUTStore::saveFailed)
//   showGMICOffer    false     the film-pack offer is shown while true
//   gmicFlow         none      the flow sheet is shown exactly while present
//   gmicExtractRoot  none      the unpacked pack's work folder, download end → flow end
//   gmicError        none      the failure alert's message, shown while present
//
// Rows: a row's index is the first item with its id (0 when absent); up is
// disabled at index 0, down when index + 1 ≥ the count; the file name shows as a
// second line only when it differs from the display name. deleteItems() deletes
// from the highest offset down, reading the list afresh each time, so every
// offset removes the LUT that stood there when the action was given.
//
// The offer (offerGMICIfNeeded, each time the window is shown): only for an
// empty library while "quillmarrow.lut.gmicOfferDismissed.v1" is not true, and
// never in a build without the pack's address and digest (packAvailable false:
// the window's empty hint says once that the pack is not in this build).
//   load     closes the offer; 0.4 s later startGMICDownload()
//   website  closes the offer; opens the collection's page (https only); 0.15 s
//            later the offer shows again. Not offered when the build has no page.
//   no thanks (also closing the offer otherwise) closes it and stores the setting.
// Delays run on timers owned by the controller: nothing fires after close().
//
// The flow:
//   downloading  the sheet shows "lut.gmic.downloading", then "lut.gmic.unpacking"
//                when the installer reports that phase; the installer runs on the
//                thread pool. Success → choosing. Cancelled → sheet closed,
//                nothing shown. Any other error → sheet closed and gmicError set
//                to the installer's description, else "lut.gmic.downloadFailed".
//                The setting is unchanged in every case. A build without the
//                pack's address or digest does not start the download: the
//                alert says "lut.gmic.unavailable".
//   choosing     the picker over the luts folder; the extract root is kept.
//   importing    "lut.gmic.importing" while LUTStore::importPrepared takes the
//                chosen folders' files that GMICFilmLUTPack::isImportable accepts
//                with the variant choice; then status shows the counts.
// Every end of a flow that reached choosing removes the work folder and stores
// the setting (cleanupGMICExtract). cancelProgress() closes the sheet at once and
// cancels the running task; sheetClosed() (the sheet closing by any means) does
// the same and cleans up. A cancelled import still adds what the store read, but
// shows no status. Results of a task that is no longer the current one change
// nothing but its own work folder, which is removed.
//
// close(): the window going away. Cancels timers and tasks and removes the work
// folder (a download that ends later removes its own); the controller then
// ignores every action. The destructor closes.
//
// Threads: main thread only. Phase reports and results come back through the
// main thread's event loop. The installer and the filter run on pool threads.
namespace quill {

class LUTStore;
struct LUTAsset;

class LUTLibraryController : public QObject {
    Q_OBJECT
public:
    static constexpr int kSkippedFilesListed = 10;
    using InstallResult = std::expected<GMICFilmLUTInstaller::Result, GMICFilmLUTInstaller::Error>;
    using Installer = std::function<InstallResult(const std::function<void(GMICFilmLUTInstaller::Phase)>&,
                                                  const CancellationToken&)>;
    // Runs `action` after `delay` unless the controller is gone by then.
    using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> action)>;

    struct Hooks {
        Installer installer;                       // default GMICFilmLUTInstaller::install
        std::function<void(const QUrl&)> openURL;  // default: the desktop's browser
        Scheduler schedule;                        // default: a single-shot timer owned by the controller
        std::optional<bool> packAvailable;         // default: the build has the pack's address and digest
        std::optional<QUrl> websiteURL;            // default GMICFilmLUTInstaller::websiteURL()
    };

    static constexpr char kOfferDismissedKey[] = "quillmarrow.lut.gmicOfferDismissed.v1";
    static constexpr std::chrono::milliseconds kLoadDelay{400};
    static constexpr std::chrono::milliseconds kOfferAgainDelay{150};

    explicit LUTLibraryController(LUTStore& store, Hooks hooks = {}, QObject* parent = nullptr);
    ~LUTLibraryController() override;

    LUTStore& store() const { return store_; }
    const std::optional<QString>& status() const { return status_; }
    bool showGMICOffer() const { return showGMICOffer_; }
    // The build can download the film-LUT pack.
    bool packAvailable() const { return *hooks_.packAvailable; }
    const std::optional<GMICFlowSheet>& gmicFlow() const { return gmicFlow_; }
    const std::optional<QString>& gmicExtractRoot() const { return gmicExtractRoot_; }
    const std::optional<QString>& gmicError() const { return gmicError_; }
    // True while a download or pack import has not ended.
    bool hasRunningTask() const { return gmicDownloadTask_.isValid() && !gmicDownloadTask_.isFinished(); }

    // Rows.
    int rowIndex(const QUuid& id) const;
    bool canMoveUp(const QUuid& id) const;
    bool canMoveDown(const QUuid& id) const;
    static bool showsFileName(const LUTAsset& asset);
    void moveUp(const QUuid& id);
    void moveDown(const QUuid& id);
    void deleteLUT(const QUuid& id);
    void move(const std::vector<int>& fromOffsets, int toOffset);
    void deleteItems(std::vector<int> offsets);

    // Imports the paths the open panel returned (files only) and shows the counts.
    void importFiles(const QStringList& paths);
    void applyImportResult(LUTImportCounts counts);

    // The offer.
    void offerGMICIfNeeded();
    bool canOpenWebsite() const;
    void chooseOfferLoad();
    void chooseOfferWebsite();
    void chooseOfferNoThanks();

    // The flow.
    void startGMICDownload();
    void cancelProgress();
    void importGMICCategories(const QStringList& categoryFolders, bool includeVariants);
    void cancelCategories();
    void sheetClosed();
    void dismissError();

    void close();

Q_SIGNALS:
    void changed();

private:
    void setFlow(std::optional<GMICFlowSheet> flow);
    void presentGMICError(const QString& message);
    void cleanupGMICExtract();
    void cancelRunningTask();
    void applyPhase(const CancellationToken& task, GMICFilmLUTInstaller::Phase phase);
    void finishDownload(const CancellationToken& task, InstallResult result);
    void finishImport(const CancellationToken& task, LUTImportCounts counts);
    bool isCurrent(const CancellationToken& task) const;
    void later(std::chrono::milliseconds delay, std::function<void()> action);

    LUTStore& store_;
    Hooks hooks_;
    std::optional<QString> status_;
    bool showGMICOffer_ = false;
    std::optional<GMICFlowSheet> gmicFlow_;
    std::optional<QString> gmicExtractRoot_;
    TaskHandle gmicDownloadTask_;
    std::optional<QString> gmicError_;
    bool closed_ = false;
};

}  // namespace quill
