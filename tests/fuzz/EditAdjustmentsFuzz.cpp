// Edit JSON (EditAdjustments, as sidecars, profiles and undo entries hold it): any
// bytes decode or fail cleanly; what decodes writes back to JSON that decodes to
// the same values, and renders a small picture through the whole chain.
#include "FuzzSupport.h"

#include "Model/EditAdjustments.h"
#include "Render/ImagePipeline.h"
#include "Render/LUTCubeCache.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

quill::Image smallPicture() {
    using namespace quill;
    auto bitmap = Bitmap::allocate(24, 16).value();
    for (int y = 0; y < 16; ++y) {
        std::uint8_t* row = bitmap.mutableBits() + std::ptrdiff_t(y) * bitmap.bytesPerRow();
        for (int x = 0; x < 24; ++x) {
            row[4 * x + 0] = std::uint8_t(x * 10);
            row[4 * x + 1] = std::uint8_t(y * 15);
            row[4 * x + 2] = std::uint8_t(255 - x * 10);
            row[4 * x + 3] = 255;
        }
    }
    return Image::fromBitmap(bitmap);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill;
    fuzz::prepare();
    const QJsonDocument document = QJsonDocument::fromJson(fuzz::bytes(data, size));
    if (!document.isObject()) return 0;
    const auto adjustments = EditAdjustments::fromJson(document.object());
    if (!adjustments) {
        (void)adjustments.error().message();
        return 0;
    }
    const QJsonObject written = adjustments->toJson();
    const auto again = EditAdjustments::fromJson(written);
    fuzz::require(again.has_value(), "written adjustments decode");
    fuzz::require(*again == *adjustments, "the same values come back");

    static LUTCubeCache luts;
    static const ImagePipeline pipeline(luts);
    static const Image picture = smallPicture();
    const auto rendered = pipeline.render(picture, *adjustments, 64);
    if (rendered) (void)pipeline.renderCGImage(*rendered);
    return 0;
}
