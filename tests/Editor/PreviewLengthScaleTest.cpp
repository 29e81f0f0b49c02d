// The preview renders a reduced proxy of the working image; with the proxy's length
// scale its radii and grain shrink with it, so the preview looks like the export
// reduced to the preview's size.
#include "EditorRenderTestSupport.h"
#include "EditorTestSupport.h"
#include "Support/TestSupport.h"

#include "Editor/EditorRenderChain.h"
#include "Editor/ShownImages.h"
#include "Platform/ImageIO/ImageSource.h"
#include "Platform/Imaging/ImageHelpers.h"
#include "Platform/Imaging/ImagingTestSupport.h"

#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace quill;
using namespace quill::test;

namespace {

// Tone, highlights, colour mixer, a blended look, clarity, sharpen, vignette and
// grain: the edit set the render benchmarks measure, without its LUT.
EditAdjustments typicalEdit() {
    EditAdjustments a;
    a.exposure = 0.35;
    a.contrast = 0.12;
    a.highlights = -0.35;
    a.saturation = 0.2;
    a.colorMixer.orange = {0.1, -0.2, 0.15};
    a.colorMixer.blue = {-0.1, 0.3, -0.1};
    a.look = PhotoLook::sepia;
    a.lookIntensity = 0.5;
    a.clarity = 0.3;
    a.sharpen = 0.3;
    a.vignette = 0.4;
    a.filmGrain = FilmGrainPreset::medium;
    a.filmGrainStrength = 0.3;
    return a;
}

// Soft shading with rings of every width and a few sharp edges, so that each radius
// of the chain shows; 512 px square.
Image ringCard() {
    return Image::fromBitmap(makeBitmap(512, 512, [](int x, int y) {
        const double dx = x - 200.0, dy = y - 260.0, r = std::hypot(dx, dy);
        const double rings = 0.5 + 0.5 * std::cos(r * r / 900.0);
        const bool block = x > 330 && x < 470 && y > 60 && y < 200;
        const double shade = 0.2 + 0.6 * y / 512.0;
        auto level = [](double v) { return std::uint8_t(std::lround(255 * std::clamp(v, 0.0, 1.0))); };
        return Rgba8{level(block ? 0.95 : shade * (0.6 + 0.4 * rings)), level(0.5 * shade + 0.3 * rings),
                     level(block ? 0.1 : 0.7 - 0.4 * x / 512.0), 255};
    }));
}

// The card and OpenCV's sample photographs (Debian's opencv-doc) that are present.
std::vector<std::pair<std::string, Image>> photos() {
    std::vector<std::pair<std::string, Image>> out{{"card", ringCard()}};
    for (const char* name : {"baboon.jpg", "fruits.jpg"}) {
        const QString path = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/") + QString::fromLatin1(name);
        if (!QFileInfo::exists(path)) continue;
        auto source = ImageSource::open(path);
        if (!source) continue;
        if (auto bitmap = source->decode()) out.emplace_back(name, Image::fromBitmap(*bitmap));
    }
    return out;
}

// Mean structural similarity of the luma of two equally sized bitmaps over 8×8
// windows every 4 pixels (constants of the usual 8-bit form).
double ssim(const Bitmap& a, const Bitmap& b) {
    EXPECT_EQ(a.width(), b.width());
    EXPECT_EQ(a.height(), b.height());
    if (a.width() != b.width() || a.height() != b.height() || a.width() < 8 || a.height() < 8) return 0;
    auto luma = [](const Bitmap& m, int x, int y) {
        const std::uint8_t* p = m.row(y) + 4 * x;
        return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
    };
    const double c1 = std::pow(0.01 * 255, 2), c2 = std::pow(0.03 * 255, 2);
    double sum = 0;
    int windows = 0;
    for (int y0 = 0; y0 + 8 <= a.height(); y0 += 4)
        for (int x0 = 0; x0 + 8 <= a.width(); x0 += 4) {
            double ma = 0, mb = 0, va = 0, vb = 0, cov = 0;
            for (int y = y0; y < y0 + 8; ++y)
                for (int x = x0; x < x0 + 8; ++x) {
                    const double p = luma(a, x, y), q = luma(b, x, y);
                    ma += p, mb += q, va += p * p, vb += q * q, cov += p * q;
                }
            const double n = 64;
            ma /= n, mb /= n;
            va = va / n - ma * ma, vb = vb / n - mb * mb, cov = cov / n - ma * mb;
            sum += (2 * ma * mb + c1) * (2 * cov + c2) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            ++windows;
        }
    return sum / windows;
}

Bitmap pixels(const ImagePipeline& pipeline, const Image& image) {
    return renderEditorPixels(pipeline.context(), image);
}

TEST(PreviewLengthScale, TheProxyPreviewLooksLikeTheExportReduced) {
    const EditAdjustments edit = typicalEdit();
    for (const auto& [name, full] : photos()) {
        auto editor = EditorViewModel::create();
        const ImagePipeline& pipeline = editor->pipeline();
        // The proxy's reduction of a 6000 px photo to 2560 px (a non-square photo's
        // proxy has a rounded side).
        const Rect extent = full.extent();
        const Image proxy =
            previewProxyImage(full, pipeline.context(), std::round(std::max(extent.width, extent.height) * 2560 / 6000));
        const Rect proxyRect = proxy.extent();
        ASSERT_EQ(proxyRect, proxyRect.integral()) << name;

        QSignalSpy shown(editor.get(), &EditorViewModel::previewImageChanged);
        editor->setFullCIImage(full);
        editor->setPreviewCIImage(proxy);
        editor->setAdjustments(edit);
        editor->schedulePreviewRender(true);
        ASSERT_TRUE(waitUntil([&] { return shown.count() > 0; })) << name;
        const Bitmap preview = bitmapFromQImage(editor->previewImage());

        auto exported = renderEditorChain(pipeline, nullptr, full, edit, {});
        ASSERT_TRUE(exported) << name;
        const Bitmap expected =
            pixels(pipeline, resizeImageToPixelSize(*exported, int(proxyRect.width), int(proxyRect.height)));
        const double similarity = ssim(preview, expected);
        EXPECT_GE(similarity, 0.98) << name;
        // The same proxy rendered with the export's lengths is further off.
        auto unscaled = renderEditorChain(pipeline, nullptr, proxy, edit, {});
        ASSERT_TRUE(unscaled) << name;
        EXPECT_LT(ssim(pixels(pipeline, *unscaled), expected), similarity - 0.01) << name;
    }
}

TEST(PreviewLengthScale, AProxyIsWholePixelsAndNeverLargerThanItsImage) {
    const RenderContext context;
    const Image photo = ringCard().cropped({0, 0, 512, 301});
    const Image proxy = previewProxyImage(photo, context, 200);
    EXPECT_EQ(proxy.extent(), (Rect{0, 0, 200, 118}));  // 117.58 rounded
    // Every pixel opaque: no transparent row for the stages to take as picture.
    const Bitmap bitmap = renderEditorPixels(context, proxy);
    for (int y = 0; y < bitmap.height(); ++y) EXPECT_EQ(bitmap.row(y)[4 * 100 + 3], 255) << y;
    EXPECT_TRUE(previewProxyImage(photo, context, 512).isSameAs(photo));
}

}  // namespace
