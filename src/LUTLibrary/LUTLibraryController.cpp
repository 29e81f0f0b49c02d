/*
 * Drives the LUT library window: it forwards row edits to the store, words import results, and
 * runs the offer, download, category choice and import of the film pack. The offer leads to
 * startGMICDownload(), whose result opens the category picker, and the choice made there leads to
 * importGMICCategories(). Background work reports back through the event loop with its
 * cancellation token, and isCurrent() drops reports from a task that has been replaced or
 * cancelled. setFlow() is the point where a closing sheet stops its task and removes the unpacked
 * folder. After close() the actions do nothing.
 */
#include "LUTLibrary/LUTLibraryController.h"

#include "LUTLibrary/GMICFilmLUTPack.h"
#include "LUTLibrary/LUTStore.h"
#include "Platform/Download/PrivateWorkFolder.h"
#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace quill {
namespace {

using GMICFilmLUTInstaller::Phase;

void setOfferDismissed() {
    UserDefaults::standard().set(QString::fromLatin1(LUTLibraryController::kOfferDismissedKey), true);
}

bool offerDismissed() {
    // A setting that was never written counts as not dismissed.
    return UserDefaults::standard().boolean(QString::fromLatin1(LUTLibraryController::kOfferDismissedKey)).value_or(false);
}

}  // namespace

LUTLibraryController::LUTLibraryController(LUTStore& store, Hooks hooks, QObject* parent)
    : QObject(parent), store_(store), hooks_(std::move(hooks)) {
    // Hooks the caller left empty get their real implementations here. Later code dereferences
    // packAvailable and websiteURL without checking, so both must be filled before the constructor
    // ends.
    if (!hooks_.installer)
        hooks_.installer = [](const std::function<void(Phase)>& onPhase, const CancellationToken& cancel) {
            return GMICFilmLUTInstaller::install(onPhase, cancel);
        };
    if (!hooks_.openURL) hooks_.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    if (!hooks_.packAvailable)
        hooks_.packAvailable = !GMICFilmLUTInstaller::archiveURL().isEmpty() &&
                               !GMICFilmLUTInstaller::settings().archiveSHA256.isEmpty();
    if (!hooks_.websiteURL) hooks_.websiteURL = GMICFilmLUTInstaller::websiteURL();
    connect(&store_, &LUTStore::itemsChanged, this, &LUTLibraryController::changed);
    connect(&store_, &LUTStore::saveFailed, this, [this] {
        if (closed_) return;
        status_ = L10n::text("lut.saveFailed");
        Q_EMIT changed();
    });
}

LUTLibraryController::~LUTLibraryController() { close(); }

// MARK: Rows

int LUTLibraryController::rowIndex(const QUuid& id) const {
    const auto& items = store_.items();
    const auto found = std::find_if(items.begin(), items.end(), [&](const LUTAsset& a) { return a.id == id; });
    // An unknown identifier gives 0, the same as the first row, so canMoveUp() is false for it.
    return found == items.end() ? 0 : int(found - items.begin());
}

bool LUTLibraryController::canMoveUp(const QUuid& id) const { return rowIndex(id) != 0; }

bool LUTLibraryController::canMoveDown(const QUuid& id) const {
    return rowIndex(id) + 1 < int(store_.items().size());
}

bool LUTLibraryController::showsFileName(const LUTAsset& asset) { return asset.originalFileName != asset.displayName; }

void LUTLibraryController::moveUp(const QUuid& id) {
    if (!closed_) store_.moveUp(id);
}

void LUTLibraryController::moveDown(const QUuid& id) {
    if (!closed_) store_.moveDown(id);
}

void LUTLibraryController::deleteLUT(const QUuid& id) {
    if (!closed_) store_.deleteLUT(id);
}

void LUTLibraryController::move(const std::vector<int>& fromOffsets, int toOffset) {
    if (!closed_) store_.move(fromOffsets, toOffset);
}

void LUTLibraryController::deleteItems(std::vector<int> offsets) {
    if (closed_) return;
    // Deleting from the highest offset down keeps the remaining offsets valid: {1, 3, 1} becomes
    // 3, 1, and removing row 3 does not shift row 1. Duplicates must go, or the second 1 would
    // delete the row that moved up into its place.
    std::sort(offsets.begin(), offsets.end(), std::greater<>());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    for (int offset : offsets) {
        // Fetched again on each pass, since every deletion changes the list and its size.
        const auto& items = store_.items();
        if (offset < 0 || offset >= int(items.size())) continue;
        store_.deleteLUT(items[size_t(offset)].id);
    }
}

// MARK: Import

void LUTLibraryController::importFiles(const QStringList& paths) {
    if (closed_) return;
    applyImportResult(store_.importFiles(paths));
}

void LUTLibraryController::applyImportResult(LUTImportCounts counts) {
    // A failed save outranks the counts, because nothing was imported then. Zero imported and zero
    // skipped means no candidate was found at all.
    status_ = counts.notSaved                                 ? L10n::text("lut.saveFailed")
              : counts.imported == 0 && counts.skipped == 0 ? L10n::text("lut.noCubeFiles")
                                                            : L10n::lutImportStatus(counts.imported, counts.skipped);
    // Each skipped file on a line of its own, with its reason; a long list ends
    // with how many more there were.
    if (!counts.notSaved) {
        const int shown = std::min<int>(int(counts.skippedFiles.size()), kSkippedFilesListed);
        for (int i = 0; i < shown; ++i) *status_ += QLatin1Char('\n') + counts.skippedFiles[std::size_t(i)].description();
        // With two more skipped files than kSkippedFilesListed, the list is cut at that limit and
        // a last line reports 2 more.
        if (const int more = int(counts.skippedFiles.size()) - shown; more > 0)
            *status_ += QLatin1Char('\n') + L10n::format("lut.skip.more", more);
    }
    Q_EMIT changed();
}

// MARK: Offer

void LUTLibraryController::offerGMICIfNeeded() {
    // The offer must not appear over itself, a running flow or an error that is still shown.
    if (closed_ || showGMICOffer_ || gmicFlow_ || gmicError_) return;
    // A build without the pack offers nothing that can only fail; the window says so once, in its empty hint.
    if (!*hooks_.packAvailable || !store_.items().empty() || offerDismissed()) return;
    showGMICOffer_ = true;
    Q_EMIT changed();
}

bool LUTLibraryController::canOpenWebsite() const {
    const QUrl& url = *hooks_.websiteURL;
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

void LUTLibraryController::chooseOfferLoad() {
    // Testing showGMICOffer_ makes a second click on an offer that was already answered do
    // nothing. The other two answers begin the same way.
    if (closed_ || !showGMICOffer_) return;
    showGMICOffer_ = false;
    Q_EMIT changed();
    // The offer is taken down and announced first, and the download starts only after the delay.
    // startGMICDownload() checks the state again, as it may have changed meanwhile.
    later(kLoadDelay, [this] { startGMICDownload(); });
}

void LUTLibraryController::chooseOfferWebsite() {
    if (closed_ || !showGMICOffer_) return;
    showGMICOffer_ = false;
    Q_EMIT changed();
    if (canOpenWebsite()) hooks_.openURL(*hooks_.websiteURL);
    // Visiting the website does not settle the question, so the offer returns after a delay unless
    // something else is on screen by then. Only chooseOfferNoThanks() among the three answers
    // records the dismissal directly.
    later(kOfferAgainDelay, [this] {
        if (showGMICOffer_ || gmicFlow_ || gmicError_) return;
        showGMICOffer_ = true;
        Q_EMIT changed();
    });
}

void LUTLibraryController::chooseOfferNoThanks() {
    if (closed_ || !showGMICOffer_) return;
    showGMICOffer_ = false;
    setOfferDismissed();
    Q_EMIT changed();
}

void LUTLibraryController::later(std::chrono::milliseconds delay, std::function<void()> action) {
    QPointer<LUTLibraryController> self(this);
    // The action may fire after the controller is closed or destroyed, above all through a custom
    // scheduler that knows nothing of its lifetime. The QPointer becomes null on destruction, so
    // the action runs only on a live, open controller.
    auto guarded = [self, action = std::move(action)] {
        if (self && !self->closed_) action();
    };
    if (hooks_.schedule) {
        hooks_.schedule(delay, std::move(guarded));
    } else {
        QTimer::singleShot(delay, this, std::move(guarded));
    }
}

// MARK: Flow

void LUTLibraryController::setFlow(std::optional<GMICFlowSheet> flow) {
    if (gmicFlow_ == flow) return;
    // Worked out before gmicFlow_ is overwritten. Only going from a sheet to none counts as an
    // end; a change from one step to another, such as picker to progress, keeps the task and the
    // unpacked folder.
    const bool ends = gmicFlow_ && !flow;
    gmicFlow_ = std::move(flow);
    // The sheet closes: whatever still runs for it stops, and a downloaded pack goes.
    if (ends) {
        cancelRunningTask();
        if (gmicExtractRoot_) cleanupGMICExtract();
    }
    Q_EMIT changed();
}

bool LUTLibraryController::isCurrent(const CancellationToken& task) const {
    // Cancelling replaces the handle with an empty one, so a token from an earlier task fails here
    // even if its report was already queued.
    return !closed_ && gmicDownloadTask_.isValid() && gmicDownloadTask_.token() == task && !task.isCancelled();
}

void LUTLibraryController::startGMICDownload() {
    if (closed_ || gmicFlow_ || hasRunningTask()) return;
    if (!*hooks_.packAvailable) {
        presentGMICError(L10n::text("lut.gmic.unavailable"));
        return;
    }
    setFlow(GMICFlowSheet::progress(L10n::text("lut.gmic.downloading")));
    QPointer<LUTLibraryController> self(this);
    Installer installer = hooks_.installer;
    gmicDownloadTask_ = TaskHandle::start([self, installer](CancellationToken token) -> QCoro::Task<> {
        // Called from the pool thread that runs the installer, so the report is queued to the
        // application's thread before it touches the controller.
        auto onPhase = [self, token](Phase phase) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, token, phase] {
                    if (self) self->applyPhase(token, phase);
                },
                Qt::QueuedConnection);
        };
        QFuture<InstallResult> download = runInPool([installer, onPhase, token] { return installer(onPhase, token); });
        InstallResult result = co_await download;
        // Through the event loop: the handle is stored by then even when the
        // work had finished before it was awaited.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, token, result] {
                if (self) {
                    self->finishDownload(token, result);
                } else if (result) {
                    removeWorkFolder(result->extractRoot);
                }
            },
            Qt::QueuedConnection);
    });
}

void LUTLibraryController::applyPhase(const CancellationToken& task, Phase phase) {
    // A report that arrives after the sheet was closed must not open it again.
    if (!isCurrent(task) || !gmicFlow_ || !gmicFlow_->progressStep()) return;
    setFlow(GMICFlowSheet::progress(
        L10n::text(phase == Phase::unpacking ? "lut.gmic.unpacking" : "lut.gmic.downloading")));
}

void LUTLibraryController::finishDownload(const CancellationToken& task, InstallResult result) {
    const bool current = isCurrent(task);
    if (result) {
        // The download succeeded although nobody waits for it any more; this is the last place
        // that knows the folder, so it is removed here.
        if (!current) {
            removeWorkFolder(result->extractRoot);
            return;
        }
        // Stored before the picker opens, so that closing the picker at any moment finds the
        // folder to remove.
        gmicExtractRoot_ = result->extractRoot;
        setFlow(GMICFlowSheet::categories(result->lutsDirectory));
        return;
    }
    if (!current) return;
    // The user's own cancellation closes the sheet without an error message.
    if (result.error() == GMICFilmLUTInstaller::Error::cancelled) {
        setFlow(std::nullopt);
        return;
    }
    presentGMICError(GMICFilmLUTInstaller::errorDescription(result.error())
                         .value_or(L10n::text("lut.gmic.downloadFailed")));
}

void LUTLibraryController::presentGMICError(const QString& message) {
    // Set before the flow closes, so listeners woken by setFlow() already see the error. setFlow()
    // returns early without a signal when no sheet was open, as when the pack is unavailable,
    // hence the extra one below.
    gmicError_ = message;
    setFlow(std::nullopt);
    Q_EMIT changed();
}

void LUTLibraryController::dismissError() {
    if (!gmicError_) return;
    gmicError_.reset();
    Q_EMIT changed();
}

void LUTLibraryController::cancelRunningTask() {
    gmicDownloadTask_.cancel();
    gmicDownloadTask_ = TaskHandle();
}

void LUTLibraryController::cancelProgress() {
    if (closed_) return;
    setFlow(std::nullopt);
}

void LUTLibraryController::importGMICCategories(const QStringList& categoryFolders, bool includeVariants) {
    if (closed_ || !gmicFlow_ || !gmicFlow_->categoriesStep()) return;
    // The flow changes without ending, so the unpacked folder stays in place for the import to
    // read from.
    setFlow(GMICFlowSheet::progress(L10n::text("lut.gmic.importing")));
    QPointer<LUTLibraryController> self(this);
    LUTStore* store = &store_;
    gmicDownloadTask_ = TaskHandle::start(
        [self, store, categoryFolders, includeVariants](CancellationToken token) -> QCoro::Task<> {
            LUTImportFilter filter = [includeVariants](const QString& path) {
                return GMICFilmLUTPack::isImportable(path, includeVariants);
            };
            QCoro::Task<LUTImportCounts> importing = store->importPrepared(categoryFolders, filter);
            const LUTImportCounts counts = co_await std::move(importing);
            if (!self) co_return;
            QMetaObject::invokeMethod(
                self.data(), [self, token, counts] { self->finishImport(token, counts); }, Qt::QueuedConnection);
        });
}

void LUTLibraryController::finishImport(const CancellationToken& task, LUTImportCounts counts) {
    if (!isCurrent(task)) return;  // cancelled: the sheet closing has cleaned up already
    applyImportResult(counts);
    // The handle is cleared and the folder removed before the sheet closes, so the end handling in
    // setFlow() finds no task to cancel and no folder to clean a second time.
    gmicDownloadTask_ = TaskHandle();
    cleanupGMICExtract();
    setFlow(std::nullopt);
}

void LUTLibraryController::cancelCategories() {
    if (!closed_) setFlow(std::nullopt);
}

void LUTLibraryController::sheetClosed() {
    if (!closed_) setFlow(std::nullopt);
}

void LUTLibraryController::cleanupGMICExtract() {
    if (gmicExtractRoot_) removeWorkFolder(*gmicExtractRoot_);
    gmicExtractRoot_.reset();
    // Once a pack has been unpacked the offer counts as answered, whether its categories were
    // imported or the picker was cancelled.
    setOfferDismissed();
}

void LUTLibraryController::close() {
    // The destructor calls this too, so a second call must do nothing. State is reset directly
    // instead of through setFlow(), and no changed() signal is sent from here.
    if (closed_) return;
    cancelRunningTask();
    if (gmicExtractRoot_) cleanupGMICExtract();
    closed_ = true;
    showGMICOffer_ = false;
    gmicFlow_.reset();
    gmicError_.reset();
}

}  // namespace quill
