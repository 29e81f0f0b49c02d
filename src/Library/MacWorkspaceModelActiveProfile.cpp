// Choosing the active profile in a window's chip bar and bringing the open photo in
// line with it. See MacWorkspaceModel.h, "choosing the active profile".
#include "Library/MacWorkspaceModel.h"

#include "Model/ProfileStore.h"

#include <algorithm>

namespace quill {

namespace {

bool hasSteps(const std::optional<EditProfile>& profile) {
    return profile && !profile->steps.empty();
}

}  // namespace

QCoro::Task<> MacWorkspaceModel::applyActiveProfile(std::optional<QUuid> id) {
    auto self = shared_from_this();
    ProfileStore& store = profiles();
    // Picking the chip that is already active does not run its profile again.
    if (id == store.activeProfileID()) co_return;

    const std::optional<EditProfile> before = store.activeProfile();
    std::optional<EditProfile> chosen;
    if (id) {
        const auto& all = store.profiles();
        const auto it = std::ranges::find(all, *id, &EditProfile::id);
        if (it != all.end()) chosen = *it;
    }

    EditorSession& session = editor();
    if (hasSteps(chosen) && session.hasPhoto() && (session.hasUnsavedChanges() || session.hasAnyPixelBake())) {
        WorkspaceUi* panels = ui();
        if (!panels) co_return;  // no window to ask in: declined
        auto asking = panels->confirmProfileApply(chosen->name);
        const bool confirmed = co_await asking;
        if (!confirmed) co_return;
    }

    const bool onlyAnnounce = !hasSteps(before) && !hasSteps(chosen);
    store.setActiveProfileID(id);
    if (onlyAnnounce) {
        session.setStatusMessage(chosen ? StatusMessage("status.profileExportPreset", {chosen->name})
                                        : StatusMessage("status.noProfileManual"));
    } else {
        session.applyProfileAdjustments();
    }
    setStatusText(std::nullopt);
    setStatusIsError(false);
}

}  // namespace quill
