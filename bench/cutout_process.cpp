// One background removal as a process of its own, for its whole time measured from
// outside (farm-bench) against another build:
//   quill_cutout_process PHOTO WIDTH HEIGHT [RUNS]
// decodes PHOTO, stretches it to WIDTH × HEIGHT, cuts its subject out through the
// service with the installed models (scripts/fetch-models) RUNS times (default 1)
// and renders the last cut-out. Prints whether a subject was found, the share of
// opaque pixels and the wall milliseconds of the last run (the models loaded by the
// first). Exit status 2 for bad arguments, 1 when the photo cannot be read or
// nothing is cut out.
#include "StretchedPhoto.h"
#include "Platform/Imaging/RenderContext.h"
#include "Restoration/BackgroundRemovalService.h"
#include "Restoration/ModelLocations.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace quill;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: quill_cutout_process PHOTO WIDTH HEIGHT [RUNS]\n");
        return 2;
    }
    setApplicationResourcesDirectory(QStringLiteral(QUILL_INSTALLED_MODELS));
    const std::optional<Image> stretched = stretchedPhotoFromArguments(argv[1], argv[2], argv[3]);
    if (!stretched) return 1;
    const Image& photo = *stretched;
    const double w = photo.extent().width, h = photo.extent().height;
    const int runs = argc == 5 ? std::max(1, std::atoi(argv[4])) : 1;
    auto cut = BackgroundRemovalService::cutOut(photo);
    double last = 0;
    for (int i = 1; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        cut = BackgroundRemovalService::cutOut(photo);
        last = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    if (!cut) {
        std::printf("no subject\n");
        return 1;
    }
    const auto rendered = RenderContext().renderBitmap(*cut, {0, 0, w, h});
    if (!rendered) return 1;
    long opaque = 0;
    for (int y = 0; y < rendered->height(); ++y)
        for (int x = 0; x < rendered->width(); ++x) opaque += rendered->row(y)[4 * x + 3] > 127;
    std::printf("cut out, %.1f %% opaque, last run %.1f ms\n", 100.0 * double(opaque) / (w * h), last);
    return 0;
}
