// One neural upscale as a process of its own, for its peak resident memory and wall
// time measured from outside (`/usr/bin/time -v`) or by itself:
//   quill_upscale_process WIDTH HEIGHT FACTOR
// upscales a textured WIDTH × HEIGHT photo by FACTOR through the service with the
// installed models (scripts/fetch-models), then prints the result's size, the wall
// seconds, the progress reports with the seconds at which they came, and the peak
// resident memory (VmHWM). Exit status 1 when no model ran (the Lanczos result).
// quill_upscale_direct_process runs the same model on the same photo as one plain
// runtime run with the runtime's default options, the yardstick of the service's cost.
#include "Platform/Imaging/Bitmap.h"
#include "Restoration/ModelLocations.h"
#include "Restoration/SuperResolution.h"
#include "TexturedPhoto.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

using namespace quill;

namespace {

Bitmap texturedPhoto(int w, int h) {
    Bitmap b = *Bitmap::allocate(w, h);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* p = b.mutableRow(y);
        for (int x = 0; x < w; ++x, p += 4) {
            const auto rgb = bench::texturedPixel(x, y, w, h);
            p[0] = rgb[0], p[1] = rgb[1], p[2] = rgb[2], p[3] = 255;
        }
    }
    return b;
}

long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string field;
    long value = 0;
    while (status >> field) {
        if (field == "VmHWM:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: quill_upscale_process WIDTH HEIGHT FACTOR\n");
        return 2;
    }
    const int w = std::atoi(argv[1]), h = std::atoi(argv[2]), factor = std::atoi(argv[3]);
    setApplicationResourcesDirectory(QStringLiteral(QUILL_INSTALLED_MODELS));
    const Image photo = Image::fromBitmap(texturedPhoto(w, h));
    const auto start = std::chrono::steady_clock::now();
    const auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    auto result = SuperResolutionService().upscale(photo, factor, true, 1.0, [&](double p) {
        std::printf("progress %.3f at %.1f s\n", p, seconds());
        std::fflush(stdout);
    });
    const double wall = seconds();
    if (!result) return 1;
    const Rect e = result->image.extent();
    std::printf("result %.0fx%.0f, neural %s, wall %.1f s, peak resident %.0f MB\n", e.width, e.height,
                result->usedLanczos ? "no" : "yes", wall, double(peakResidentKiB()) / 1024.0);
    return result->usedLanczos ? 1 : 0;
}
