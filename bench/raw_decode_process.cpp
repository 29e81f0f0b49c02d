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
//   quill_raw_decode_process --write-dngs FOLDER     writes the DNGs of bench/peer/README.md there
#include "Render/ImageOpenPreviewPayload.h"

#include "Support/DngFixtures.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// DNGs whose tiles or strips have bytes of their own too few for their samples (a
// lossless JPEG header and zeros, or zeros), tiles that share one tile's bytes, and
// a sound 24 MP lossless-JPEG DNG in tiles.
int writeDngs(const QString& folder) {
    using quill::test::DngCoding, quill::test::DngLayout, quill::test::DngUnitData;
    constexpr auto starved = DngUnitData::headerAndZeros;
    const struct {
        const char* name;
        DngLayout layout;
        qsizetype paddedTo = 0;
    } files[] = {
        {"tiles-20000x20000-64th.dng", {.width = 20000, .height = 20000, .tileWidth = 256, .tileLength = 256, .data = starved}},
        {"tiles-8000x6000-64th.dng", {.width = 8000, .height = 6000, .tileWidth = 256, .tileLength = 256, .data = starved}},
        {"tiles-8000x6000-9th.dng",
         {.width = 8000, .height = 6000, .tileWidth = 512, .tileLength = 512, .data = starved, .samplesPerByte = 9}},
        {"strip-20000x20000-64th.dng", {.width = 20000, .height = 20000, .data = starved}},
        {"strips16-8000x6000-64th.dng", {.width = 8000, .height = 6000, .rowsPerStrip = 16, .data = starved}},
        {"uncompressed-strip-20000x20000-64th.dng",
         {.width = 20000, .height = 20000, .coding = DngCoding::uncompressed, .data = starved}},
        {"shared-16384x16384-padded.dng",
         {.width = 16384, .height = 16384, .tileWidth = 256, .tileLength = 256, .data = DngUnitData::shared},
         16384LL * 16384 / 64},
        {"sound-6000x4000-lossless-tiles.dng", {.width = 6000, .height = 4000, .tileWidth = 256, .tileLength = 256}},
    };
    QDir().mkpath(folder);
    for (const auto& f : files) {
        QByteArray bytes = quill::test::makeDng(f.layout);
        if (bytes.size() < f.paddedTo) bytes.append(QByteArray(f.paddedTo - bytes.size(), '\0'));
        QFile out(QDir(folder).filePath(QString::fromLatin1(f.name)));
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) return 1;
        std::printf("%s %lld bytes\n", f.name, static_cast<long long>(bytes.size()));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write-dngs") == 0) return writeDngs(QString::fromLocal8Bit(argv[2]));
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
