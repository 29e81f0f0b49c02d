/*
 * Runs one model installation at a time on the thread pool and turns its progress into list rows
 * and an error text. startDownload() cancels the previous token, raises run_ and gives the
 * installer its own copy of the entry. Phases come back as queued calls and the result through a
 * future watcher, and both compare their run number with run_, so a replaced run changes nothing.
 * activeEntryID_ and phase_ are set together and cleared together; changed() is the sign to read
 * rows() again.
 */
#include "Inpainting/OptionalMLModelsController.h"

#include "Platform/L10n.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Tasks.h"

#include <QFutureWatcher>
#include <QPointer>

#include <algorithm>

namespace quill {

using OptionalMLModelInstaller::Error;
using OptionalMLModelInstaller::Phase;

OptionalMLModelsController::OptionalMLModelsController(Hooks hooks, Installer installer, QObject* parent)
    : QObject(parent), hooks_(std::move(hooks)), installer_(std::move(installer)) {
    // An empty installer is replaced here, so startDownload() can call installer_ without testing
    // it.
    if (!installer_)
        installer_ = [](const auto& entry, const auto& onPhase, const auto& cancel) {
            return OptionalMLModelInstaller::install(entry, onPhase, cancel);
        };
    NotificationCenter::shared().observe(QString::fromLatin1(Notifications::kOptionalMLModelsDidChange), this,
                                         [this](const QVariantMap&) {
                                             // rows() asks the catalogue afresh on each call, so
                                             // there is no stored install state to update here.
                                             ++refreshToken_;
                                             emit changed();
                                         });
}

// There is no wait for the pool task: it holds its own copies of the installer, the entry and the
// token.
OptionalMLModelsController::~OptionalMLModelsController() { cancel(); }

// activeEntryID_ and phase_ stay set, so the row remains in progress until the installer returns
// and the finished handler clears them.
void OptionalMLModelsController::cancel() { cancel_.cancel(); }

QString OptionalMLModelsController::formatMegabytes(qint64 bytes) {
    bytes = std::max<qint64>(bytes, 0);
    const double megabytes = double(bytes) / 1e6;
    // Tested on the integer, not on the rounded double: 2,000,000 gives "2 MB", 1,500,000 gives
    // "1.5 MB" and 1,040,000 gives "1.0 MB".
    const bool whole = bytes % 1'000'000 == 0;
    return QString::number(megabytes, 'f', whole ? 0 : 1) + QStringLiteral(" MB");
}

QString OptionalMLModelsController::statusText(const Phase& phase) {
    switch (phase.kind) {
        case Phase::Kind::downloading:
            // An expected size of 0 is raised to one byte and so reads "0.0 MB", while 0 received
            // bytes read "0 MB".
            return formatMegabytes(std::max<qint64>(phase.received, 0)) + QStringLiteral(" / ") +
                   formatMegabytes(std::max<qint64>(phase.expected, 1));
        case Phase::Kind::verifying: return L10n::text("optionalML.verifying");
        case Phase::Kind::unpacking: return L10n::text("optionalML.unpacking");
        case Phase::Kind::installing: return L10n::text("optionalML.installing");
    }
    return {};
}

std::vector<OptionalMLModelsController::Row> OptionalMLModelsController::rows() const {
    std::vector<Row> out;
    for (auto& entry : OptionalMLModelCatalog::listedEntries()) {
        Row row;
        row.title = entry.title();
        row.detail = entry.detail();
        row.installed = entry.isInstalled();
        row.downloadable = entry.isDownloadable();
        row.present = row.installed || (!row.downloadable && entry.isBundled());
        // An empty activeEntryID_ equals no id, so without a running install each row takes the
        // second branch.
        if (activeEntryID_ == entry.id && phase_) row.statusLine = statusText(*phase_);
        else if (!row.installed && row.downloadable)
            row.statusLine = L10n::format("optionalML.downloadSize", formatMegabytes(entry.approximateByteCount));
        row.downloadEnabled = row.downloadable && !row.installed && !activeEntryID_;
        // Moved only after the last read of entry; the lines above still need it.
        row.entry = std::move(entry);
        out.push_back(std::move(row));
    }
    return out;
}

bool OptionalMLModelsController::downloadsAvailable() const {
    return std::ranges::any_of(OptionalMLModelCatalog::listedEntries(),
                               [](const OptionalMLModelCatalog::Entry& entry) { return entry.isDownloadable(); });
}

void OptionalMLModelsController::startDownload(const OptionalMLModelCatalog::Entry& entry) {
    errorMessage_.reset();
    activeEntryID_ = entry.id;
    // Set before the task starts, so the row shows "0 MB" of the approximate size without waiting
    // for the first callback.
    phase_ = Phase{Phase::Kind::downloading, 0, entry.approximateByteCount};
    // The old token must be cancelled before it is replaced; afterwards the controller could no
    // longer reach the earlier run.
    cancel_.cancel();
    cancel_ = CancellationToken{};
    const quint64 run = ++run_;
    emit changed();

    QPointer<OptionalMLModelsController> self(this);
    auto onPhase = [self, run](const Phase& phase) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, run, phase] {
                // A phase is dropped when a newer run has begun or this run's result has already
                // cleared activeEntryID_; otherwise phase_ would be set again with no install
                // running.
                if (!self || self->run_ != run || !self->activeEntryID_) return;
                self->phase_ = phase;
                emit self->changed();
            },
            Qt::QueuedConnection);
    };
    auto future = runInPool([installer = installer_, entry, onPhase, token = cancel_] { return installer(entry, onPhase, token); });
    auto* watcher = new QFutureWatcher<std::expected<void, Error>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, run] {
        watcher->deleteLater();
        // The result of a replaced run is ignored, since the state now belongs to the newer one.
        if (run != run_) return;
        const auto result = watcher->result();
        if (result) handleInstallSuccess();
        else if (result.error() == Error::cancelled) {
            activeEntryID_.reset();
            phase_.reset();
            emit changed();
        } else
            handleInstallFailure(result.error());
    });
    // Set after connect(), so that a future which finishes at once is still noticed.
    watcher->setFuture(future);
}

// The state is cleared before the hooks run, so a hook that asks isInstalling() gets false and one
// that reads rows() finds the buttons free again.
void OptionalMLModelsController::handleInstallSuccess() {
    activeEntryID_.reset();
    phase_.reset();
    ++refreshToken_;
    emit changed();
    if (hooks_.onCatalogChanged) hooks_.onCatalogChanged();
    if (hooks_.tellActiveEditor) hooks_.tellActiveEditor();
    if (hooks_.raiseMenuGeneration) hooks_.raiseMenuGeneration();
    if (hooks_.dropColouriseModel) hooks_.dropColouriseModel();
}

void OptionalMLModelsController::handleInstallFailure(Error error) {
    activeEntryID_.reset();
    phase_.reset();
    QString message = OptionalMLModelInstaller::errorDescription(error);
    // An error with an empty description still gets a text, so a failure never leaves the error
    // line blank.
    errorMessage_ = message.isEmpty() ? L10n::text("optionalML.downloadFailed") : message;
    emit changed();
}

}  // namespace quill
