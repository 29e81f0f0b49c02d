// The full decode of one camera RAW file as the editor opens it, as a process of its
// own, to be timed from outside against LibRaw's own dcraw_emu with the same options
// (bench/peer/README.md): LibRaw's AHD demosaic, the white balance as shot and the
// camera's colour matrix to linear sRGB at 16 bits, no automatic brightening, then
// the 8-bit sRGB conversion and the file's orientation.
//   quill_raw_decode_process INPUT      exit status 0 once the upright picture is in memory
#include "Render/ImageOpenPreviewPayload.h"

#include <QString>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s INPUT\n", argv[0]);
        return 2;
    }
    const auto image = quill::loadOrientedImage(QString::fromLocal8Bit(argv[1]));
    if (!image) {
        std::fprintf(stderr, "%s\n", qPrintable(image.error().message));
        return 1;
    }
    return image->isNull() ? 1 : 0;
}
