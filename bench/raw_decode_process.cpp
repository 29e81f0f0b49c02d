// The full decode of one camera RAW file as the editor opens it, as a process of its
// own, to be timed from outside against LibRaw's own dcraw_emu with the same options
// (bench/peer/README.md): LibRaw's AHD demosaic, the white balance as shot and the
// camera's colour matrix to linear sRGB at 16 bits, no automatic brightening, then
// the 8-bit sRGB conversion and the file's orientation. Any other image file is
// decoded the same way, and with --thumbnail the gallery's thumbnail is made instead,
// so that the time and peak memory of a file (a hostile one too) can be read from
// outside (`/usr/bin/time -v`).
//   quill_raw_decode_process INPUT                   exit status 0 once the upright picture is in memory
//   quill_raw_decode_process --thumbnail SIZE INPUT  the same for a thumbnail of SIZE pixels
#include "Render/ImageOpenPreviewPayload.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    const bool thumbnail = argc == 4 && std::strcmp(argv[1], "--thumbnail") == 0;
    if (argc != 2 && !thumbnail) {
        std::fprintf(stderr, "usage: %s [--thumbnail SIZE] INPUT\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[argc - 1]);
    const auto image = thumbnail ? quill::loadThumbnail(path, std::atof(argv[2])) : quill::loadOrientedImage(path);
    if (!image) {
        std::fprintf(stderr, "%s\n", qPrintable(image.error().message));
        return 1;
    }
    return image->isNull() ? 1 : 0;
}
