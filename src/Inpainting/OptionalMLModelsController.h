#pragma once
#include "Inpainting/OptionalMLModelCatalog.h"
#include "Inpainting/OptionalMLModelInstaller.h"
#include "Platform/Cancellation.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// The state behind the preferences list of optional models, without widgets: the
// five listed entries (gfpgan12, gfpgan13, realesrganX4, colorize, denoise), one
// installation at a time, its phase, and the red error line.
//
// Row states: available (download size, button enabled), waiting (another entry
// installs: button disabled), in progress (statusText of the phase), installed
// (no status line, "installed" label), not downloadable (the build has no model
// server or no digest for it: no status line and no button, "installed" when the
// model is present anyway, in either folder, else "not installed"). Sizes are decimal
// megabytes (formatMegabytes: 1 MB = 1,000,000 bytes). downloadsAvailable() is
// false when no listed entry can be downloaded: the view then says once that
// downloads are not available in this build ("optionalML.unavailable").
//
// After a successful install, in this order: the rows refresh (refreshToken + 1),
// hooks.onCatalogChanged, hooks.tellActiveEditor (the editor of the active window
// only), hooks.raiseMenuGeneration, hooks.dropColouriseModel. A failure sets
// errorMessage (the installer's description, else "optionalML.downloadFailed");
// a cancelled install shows nothing. The error line is cleared when the next
// download starts. "quillmarrow.optionalMLModels.didChange" raises refreshToken.
//
// Threads: main thread only. Phases reach it through queued calls, before the
// install's result. Destroying the controller cancels the running install.
namespace quill {

class OptionalMLModelsController : public QObject {
    Q_OBJECT
public:
    using Installer = std::function<std::expected<void, OptionalMLModelInstaller::Error>(
        const OptionalMLModelCatalog::Entry&, const OptionalMLModelInstaller::PhaseCallback&, const CancellationToken&)>;

    struct Hooks {
        std::function<void()> onCatalogChanged;
        std::function<void()> tellActiveEditor;
        std::function<void()> raiseMenuGeneration;
        std::function<void()> dropColouriseModel;
    };

    struct Row {
        OptionalMLModelCatalog::Entry entry;
        QString title;
        QString detail;
        QString statusLine;  // empty: none
        bool installed = false;
        bool downloadable = false;  // the build can download it
        // Where nothing can be downloaded, whether the model is there at all (in the
        // models folder or in the program's resources): the row says installed or
        // not installed, since no button stands for the missing one.
        bool present = false;
        bool downloadEnabled = false;
    };

    // `installer` defaults to OptionalMLModelInstaller::install.
    explicit OptionalMLModelsController(Hooks hooks = {}, Installer installer = {}, QObject* parent = nullptr);
    ~OptionalMLModelsController() override;

    std::vector<Row> rows() const;
    bool downloadsAvailable() const;
    int refreshToken() const { return refreshToken_; }
    const std::optional<OptionalMLModelInstaller::Phase>& phase() const { return phase_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    bool isInstalling() const { return activeEntryID_.has_value(); }

    void startDownload(const OptionalMLModelCatalog::Entry& entry);
    // Cancels the running install, if any (the view going away).
    void cancel();

    static QString statusText(const OptionalMLModelInstaller::Phase& phase);
    static QString formatMegabytes(qint64 bytes);

signals:
    void changed();

private:
    void handleInstallSuccess();
    void handleInstallFailure(OptionalMLModelInstaller::Error error);

    Hooks hooks_;
    Installer installer_;
    int refreshToken_ = 0;
    std::optional<QString> activeEntryID_;
    std::optional<OptionalMLModelInstaller::Phase> phase_;
    std::optional<QString> errorMessage_;
    CancellationToken cancel_;
    quint64 run_ = 0;
};

}  // namespace quill
