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
    const std::weak_ptr<MacWorkspaceModel> weak = weak_from_this();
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

    if (hasSteps(chosen) && editor().hasPhoto() && (editor().hasUnsavedChanges() || editor().hasAnyPixelBake())) {
        WorkspaceUi* panels = ui();
        if (!panels) co_return;  // no window to ask in: declined
        auto asking = panels->confirmProfileApply(chosen->name);
        const bool confirmed = co_await asking;
        // A window closed meanwhile is left alone.
        if (!confirmed || !weak.lock()) co_return;
    }
    const auto self = weak.lock();
    if (!self) co_return;
    EditorSession& session = editor();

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
