#include "Model/ProfileRunFailure.h"

#include "Platform/L10n.h"

namespace quill {

QString L10n::profileStepLutMissing(const QString& lutName) { return format("profileStep.lutMissing", lutName); }

QString ProfileRunFailure::message() const {
    switch (kind) {
    case Kind::lutMissing: return L10n::profileStepLutMissing(lutName);
    case Kind::colorizeUnavailable: return L10n::text("colorize.unavailable");
    case Kind::colorizeFailed: return L10n::text("colorize.colorizeFailed");
    }
    return {};
}

}  // namespace quill
