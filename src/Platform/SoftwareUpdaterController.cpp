/*
 * Answers an update check by handing a message key to the installed presenter, or by logging a
 * line when there is none.
 */
#include "Platform/SoftwareUpdaterController.h"

#include "Platform/Log.h"

namespace quill {

SoftwareUpdaterController& SoftwareUpdaterController::shared() {
    static SoftwareUpdaterController instance;
    return instance;
}

// An empty function brings back the logging.
void SoftwareUpdaterController::setPresenter(Presenter presenter) { presenter_ = std::move(presenter); }

void SoftwareUpdaterController::checkForUpdates() {
    const QString key = QString::fromLatin1(kPackageManagerMessageKey);
    if (presenter_) presenter_(key);
    else qCInfo(logCategory("SoftwareUpdater")) << "Updates come through the system's package manager";
}

}  // namespace quill
