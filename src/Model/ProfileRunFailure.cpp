/*
 * Words a failed profile run for the status line, according to its kind.
 */
#include "Model/ProfileRunFailure.h"

#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"

namespace quill {

QString ProfileRunFailure::message() const {
    switch (kind) {
    case Kind::lutMissing: return L10n::profileStepLutMissing(lutName);
    case Kind::colorizeUnavailable: return L10n::text("colorize.unavailable");
    case Kind::colorizeFailed: return L10n::text("colorize.colorizeFailed");
    // Returned as kept, so unlike the other messages it does not follow a later language change.
    case Kind::stepFailed: return stepStatus;
    }
    return {};
}

}  // namespace quill
