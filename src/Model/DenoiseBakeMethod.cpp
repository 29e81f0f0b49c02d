/*
 * Chooses a localisation key; any value other than wavelet gets "Neural".
 */
#include "Model/DenoiseBakeMethod.h"

#include "Platform/L10n.h"

namespace quill {

QString title(DenoiseBakeMethod method) {
    return L10n::text(method == DenoiseBakeMethod::wavelet ? QStringLiteral("Wavelet") : QStringLiteral("Neural"));
}

}  // namespace quill
