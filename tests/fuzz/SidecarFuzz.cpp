// Sidecar JSON: any bytes decode or fail cleanly, and a sidecar that decodes can
// be written back and read again (a save must never make a readable edit unreadable).
#include "FuzzSupport.h"

#include "Model/EditSidecarDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill;
    fuzz::prepare();
    const auto document = EditSidecarDocument::decode(fuzz::bytes(data, size));
    if (!document) {
        (void)document.error().message();
        return 0;
    }
    (void)document->isNeutral();
    (void)document->needsAIWork();
    const auto encoded = document->encoded();
    fuzz::require(encoded.has_value(), "a decoded sidecar encodes");
    const auto again = EditSidecarDocument::decode(*encoded);
    fuzz::require(again.has_value(), "an encoded sidecar decodes");
    fuzz::require(again->encoded().value_or(QByteArray()) == *encoded, "encoding is stable");
    return 0;
}
