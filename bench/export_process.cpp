// The whole export of one photo as a process of its own, to be timed from outside
// against another program's command-line export (bench/peer/README.md):
//   quill_export_process INPUT.jpg OUTPUT.jpg   decode, render the typical edit, JPEG 0.92
//                                              (encoded strip by strip as the render goes)
//   quill_export_process --make-input PATH      writes the 6000×4000 test photo (JPEG 0.95)
// The typical edit is bench_pipeline's: exposure, contrast, highlights, saturation, two
// mixer bands, a 33-point LUT, the sepia look at 0.5, clarity, sharpen, vignette, grain.
#include "BenchEdits.h"
#include "Platform/AtomicFile.h"
#include "Platform/ImageIO/ImageSource.h"
#include "Platform/Imaging/Bitmap.h"
#include "Render/ImageEncoding.h"
#include "Render/ImagePipeline.h"
#include "Render/LUTCubeCache.h"

#include <QCoreApplication>
#include <QUuid>

#include <cmath>
#include <cstdio>
#include <expected>
#include <memory>
#include <vector>

using namespace quill;

namespace {

Bitmap testPhoto(int w, int h) {
    Bitmap b = *Bitmap::allocate(w, h);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* p = b.mutableRow(y);
        for (int x = 0; x < w; ++x, p += 4) {
            const double t = std::sin(x * 0.013) * std::cos(double(y) * 0.011);
            const double texture = 12 * std::sin(x * 0.9 + y * 0.7) * std::cos(x * 0.31 - y * 1.3);
            p[0] = std::uint8_t(std::clamp(30 + 200.0 * x / w + texture, 0.0, 255.0));
            p[1] = std::uint8_t(std::clamp(40 + 180.0 * double(y) / h + texture, 0.0, 255.0));
            p[2] = std::uint8_t(std::clamp(128 + 100 * t + texture, 0.0, 255.0));
            p[3] = 255;
        }
    }
    return b;
}
PreparedLUT filmCube() {
    const std::int64_t n = 33;
    auto entries = std::make_shared<std::vector<float>>();
    for (std::int64_t b = 0; b < n; ++b)
        for (std::int64_t g = 0; g < n; ++g)
            for (std::int64_t r = 0; r < n; ++r) {
                const float x = float(r) / (n - 1), y = float(g) / (n - 1), z = float(b) / (n - 1);
                entries->insert(entries->end(), {std::pow(x, 0.9f), y, 0.05f + 0.9f * z, 1.f});
            }
    return PreparedLUT{n, std::move(entries)};
}

int fail(const char* what) {
    std::fprintf(stderr, "export failed: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QStringLiteral("--make-input")) {
        auto bytes = encodeJPEG(testPhoto(6000, 4000), std::nullopt, 0.95);
        if (!bytes || !writeFileAtomically(args[2], *bytes)) return fail("writing the test photo");
        return 0;
    }
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: quill_export_process INPUT OUTPUT | --make-input PATH\n");
        return 2;
    }
    // The file's bytes go as soon as its pixels are out.
    auto bitmap = [&]() -> std::expected<Bitmap, ImageIOError> {
        auto source = ImageSource::open(args[1]);
        if (!source) return std::unexpected(source.error());
        return source->decodeOriented();
    }();
    if (!bitmap) return fail("opening or decoding the input");
    LUTCubeCache luts;
    const QUuid lut = QUuid::createUuid();
    luts.registerLUT(lut, QStringLiteral("film.cube"), filmCube());
    ImagePipeline pipeline(luts);
    const Image image = Image::fromBitmap(*bitmap);
    *bitmap = Bitmap();
    auto edited = pipeline.render(image, bench::typicalEdit(lut), 4096);
    if (!edited) return fail("rendering");
    // Strips are encoded as the render finishes them: the result never exists whole
    // as 8-bit pixels.
    auto bytes = encodeRenderedJPEG(pipeline.context(), *edited, edited->extent().integral(), std::nullopt, 0.92);
    if (!bytes) return fail("rendering and encoding");
    if (!writeFileAtomically(args[2], *bytes)) return fail("writing the output");
    return 0;
}
