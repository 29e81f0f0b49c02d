// One face detection as a process of its own, for its whole time measured from
// outside (farm-bench) against another build:
//   quill_faces_process PHOTO WIDTH HEIGHT
// decodes PHOTO, stretches it to WIDTH × HEIGHT and finds its faces with the detector
// the application runs (the installed models, scripts/fetch-models, then the
// cascade). Prints the number of faces and the wall milliseconds of the detection.
// Exit status 2 for bad arguments, 1 when the photo cannot be read or detection fails.
#include "StretchedPhoto.h"
#include "Restoration/FaceDetection.h"
#include "Restoration/ModelLocations.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace quill;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: quill_faces_process PHOTO WIDTH HEIGHT\n");
        return 2;
    }
    setApplicationResourcesDirectory(QStringLiteral(QUILL_INSTALLED_MODELS));
    const std::optional<Image> stretched = stretchedPhotoFromArguments(argv[1], argv[2], argv[3]);
    if (!stretched) return 1;
    const Image& photo = *stretched;
    const auto start = std::chrono::steady_clock::now();
    const auto faces = HybridFaceDetector().detectFaces(photo);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!faces) return 1;
    std::printf("faces %zu ms %.0f\n", faces->size(), ms);
    return 0;
}
