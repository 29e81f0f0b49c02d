#pragma once
#include <QString>

#include <functional>

// The software updater. Quill Marrow is installed and updated through the system's
// package manager, so the updater neither downloads nor runs anything and makes
// no network request: checking for updates presents the message
// "updates.packageManagerMessage", which says where updates come from.
//
// shared() is created on first use (the start-up task touches it once) and lives
// for the process. The application installs a presenter that shows the message
// (a dialog); without one the check only logs it.
//
// Threads: main thread.
namespace quill {

class SoftwareUpdaterController {
public:
    inline static constexpr char kPackageManagerMessageKey[] = "updates.packageManagerMessage";

    using Presenter = std::function<void(const QString& messageKey)>;

    static SoftwareUpdaterController& shared();

    void setPresenter(Presenter presenter);
    // The user-initiated check ("updates.checkForUpdates").
    void checkForUpdates();

private:
    SoftwareUpdaterController() = default;
    Presenter presenter_;
};

}  // namespace quill
