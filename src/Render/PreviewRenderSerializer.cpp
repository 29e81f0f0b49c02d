/*
 * Names the render queue and keeps the newest session number, read afresh under the lock at each
 * check, so a render already running sees an overtaking request at its next poll.
 */
#include "Render/PreviewRenderSerializer.h"

#include "Platform/AppInfo.h"

namespace quill {

PreviewRenderSerializer::PreviewRenderSerializer()
    : label_(AppInfo::bundleIdentifier() + QStringLiteral(".previewRender")) {}

// Equality, not order: storing a lower number later makes a higher one stale too.
bool PreviewRenderSerializer::isCurrent(std::int64_t session) const {
    std::lock_guard lock(mutex_);
    return session == latestSession_;
}

std::int64_t PreviewRenderSerializer::latestSession() const {
    std::lock_guard lock(mutex_);
    return latestSession_;
}

void PreviewRenderSerializer::setLatestSession(std::int64_t session) {
    std::lock_guard lock(mutex_);
    latestSession_ = session;
}

}  // namespace quill
