// Writes the generated fuzz seeds: small valid inputs of every parser, made by the
// test fixtures' independent writers (OpenCV, libheif, exiv2, lcms2) and, for the
// program's own records, by the program's encoders with most fields away from their
// defaults. Seeds that a finding added are kept by hand beside them.
//
//   fuzz_make_seeds tests/fuzz/seeds
#include "Support/GifBmpFiles.h"
#include "Support/HeifLayouts.h"
#include "Support/ImageFamilies.h"
#include "Support/ImageFixtures.h"

#include "Inpainting/AIBakeDiskCache.h"
#include "Inpainting/InpaintMaskCodec.h"
#include "Model/EditAdjustments.h"
#include "Model/EditProfile.h"
#include "Model/EditSidecarDocument.h"
#include "Platform/ImageIO/ColorProfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>

using namespace quill;

// The HEIF encoder keeps a little memory to the end of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265\n"; }

namespace {

// The seeds folder from the command line. main sets it before the seed functions run, since
// write() and the path of the DNG fixture are built from it.
QString gRoot;

// Puts one seed at <root>/<target>/<name>, creating the target's folder when needed and replacing
// a file of that name. A failed open or a short write is reported on stderr and the run goes on to
// the next seed.
void write(const char* target, const char* name, const QByteArray& bytes) {
    const QString folder = gRoot + QLatin1Char('/') + QLatin1String(target);
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::fprintf(stderr, "cannot write %s/%s\n", target, name);
}

QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// Encodes through OpenCV, which picks the format from the extension. The first Mat is only a view
// of the bitmap's memory: the constructor takes a non-const pointer, hence the cast, and with no
// row step given the rows must lie end to end. OpenCV's writers expect blue first, so the channels
// are swapped into a second Mat and the bitmap stays unchanged.
QByteArray openCV(const Bitmap& image, const char* extension) {
    cv::Mat rgba(image.height(), image.width(), CV_8UC4, const_cast<std::uint8_t*>(image.bits()));
    cv::Mat bgra;
    cv::cvtColor(rgba, bgra, cv::COLOR_RGBA2BGRA);
    std::vector<uchar> out;
    cv::imencode(extension, bgra, out);
    return QByteArray(reinterpret_cast<const char*>(out.data()), qsizetype(out.size()));
}

// One edit shared by the adjustments seed and the sidecar seed, so a field added here reaches both
// parsers.
EditAdjustments editedAdjustments() {
    EditAdjustments a;
    a.exposure = 0.7;
    a.contrast = -0.1;
    a.highlights = -0.4;
    a.shadows = 0.3;
    a.blacks = 0.2;
    a.whites = -0.2;
    a.gamma = 0.1;
    a.warmth = 0.25;
    a.tint = -0.05;
    a.saturation = 0.2;
    a.vibrance = 0.3;
    a.colorMixer.red.saturation = -0.5;
    a.colorMixer.aqua.hue = 0.2;
    // A fixed id, so that another run writes the same bytes.
    a.lutID = QUuid::fromString(QStringLiteral("0F8C3B36-6E5B-4C57-9E1B-5E7B3C1D2A90"));
    a.look = PhotoLook::sepia;
    a.lookIntensity = 0.6;
    a.vignette = 0.4;
    a.filmGrain = FilmGrainPreset::medium;
    a.frameStyle = PhotoFrameStyle::instantWhite;
    a.denoise = 0.3;
    a.clarity = 0.2;
    a.sharpen = 0.4;
    a.rotationDegrees = 90;
    a.straightenDegrees = 3.5;
    a.flipHorizontal = true;
    a.cropAspect = CropAspectRatio::free;
    a.cropZoom = 1.4;
    a.cropOffsetX = 0.1;
    a.cropOffsetY = -0.2;
    a.cropFreeAspect = 1.5;
    a.lensBlur.amount = 0.5;
    a.lensBlur.hasManualFocus = true;
    return a;
}

// Seeds of the text parsers. Current records go through the program's encoders and follow their
// format when it changes; the legacy and manifest texts are literals, so they keep their exact
// keys whatever the encoders write.
void textSeeds() {
    // A 3D table of size 2 needs 2 × 2 × 2 = 8 rows, with red changing fastest: row 1 is 0 0 0,
    // row 2 is 1 0 0 and row 3 is 0 1 0.
    write("cube_lut", "small-3d.cube", "TITLE \"Small\"\n# comment\nLUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n"
                                       "0 0 1\n1 0 1\n0 1 1\n1 1 1\n");
    // Lower-case keyword, and a middle row that differs by channel (0.6, 0.5, 0.4), so the three
    // curves are not the same.
    write("cube_lut", "curve-1d.cube", "lut_1d_size 3\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n0 0 0\n0.6 0.5 0.4\n1 1 1\n");
    write("cube_lut", "input-range.cube", "LUT_3D_INPUT_RANGE 0 2\nLUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n"
                                          "0 0 1\n1 0 1\n0 1 1\n1 1 1\n");
    // Byte E9 is é and byte 85 is the next-line control in Latin-1; neither is valid UTF-8 here.
    // The first text line of numbers holds twelve, which is four rows, and the rest end in CR,
    // CRLF or LF. The literal is split after \x85 because a hex escape would otherwise swallow the
    // digit 0 that follows.
    write("cube_lut", "latin1-title.cube", "TITLE caf\xE9\x85LUT_3D_SIZE 2\x85"
                                           "0 0 0 1 0 0 0 1 0 1 1 0\r0 0 1\r\n1 0 1\n0 1 1\n1 1 1\n");

    const EditAdjustments adjustments = editedAdjustments();
    write("edit_adjustments", "edited.json", json(adjustments.toJson()));
    write("edit_adjustments", "default.json", json(EditAdjustments().toJson()));
    write("edit_adjustments", "legacy-selective.json",
          R"({"exposure":0.5,"selectiveRedSaturation":-0.4,"selectiveBlueHue":0.2,"look":"dokument"})");

    EditSidecarDocument document;
    document.sourceFileName = QStringLiteral("IMG_0042.jpg");
    document.pixelWidth = 6000;
    document.pixelHeight = 4000;
    // A fixed time in UTC, so the seed depends on neither the clock nor the time zone.
    document.sourceModificationDate = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC);
    document.adjustments = adjustments;
    document.profileID = QUuid::fromString(QStringLiteral("2B1C7E0A-0D7C-4F0B-8F3E-1C2D3E4F5A6B"));
    document.includeDenoiseBake = true;
    document.denoiseBakeStrength = 0.5;
    document.restoreScaleChoice = 2;
    document.disabledFaces = std::vector<SidecarDisabledFace>{{0.1, 0.2, 0.3, 0.25}};
    document.inpaintApplied = true;
    document.inpaintEdgeSoftness = 0.3;
    // Two characters repeated 32 times make a text of 64 hex digits.
    document.inpaintMaskFingerprint = QStringLiteral("ab").repeated(32);
    document.deblurBakeApplied = true;
    document.deblurRegionModeRaw = QStringLiteral("subject");
    // value() needs a successful encode, so the fields above must stay a combination that the
    // encoder accepts.
    write("sidecar", "edited.json", document.encoded().value());
    // Adjacent raw literals are joined with nothing between them, so each piece but the last has
    // to end in its own comma.
    write("sidecar", "legacy-keys.json",
          R"({"schemaVersion":1,"sourceFileName":"a.jpg","adjustments":{},"includeDenoiseBake":false,)"
          R"("includeFaceRestore":true,"restoreScaleChoice":1,"useRealESRGAN":true,"esrganBlend":0.7,)"
          R"("includeDustScratchClean":true,"dustScratchStrength":0.5,"deblurBakeStrength":0.3,"selectedFaceModel":"gfpgan14"})");

    EditProfile profile = EditProfile::builtInJPEGExport(0);
    // Adds one step of each kind to whatever steps the built-in profile has. The ids are new on
    // each run, so the bytes of this seed change from run to run.
    for (const ProfileStepKind kind : allCases<ProfileStepKind>())
        profile.steps.push_back({QUuid::createUuid(), ProfileStepPayload::defaultPayload(kind)});
    // The loop appended in the order of the enum; the steps are put in phase order before they are
    // written.
    profile.steps = ProfileStep::sortedByPhase(profile.steps);
    profile.naming = ProfileNamingStyle::dateSerial;
    profile.namingPrefix = QStringLiteral("Holiday");
    profile.exportSerial = 41;
    // An array of two profiles, the untouched built-in one and the one with each kind of step. The
    // profile target checks each object of an array, so this one seed goes through its check
    // twice.
    write("profile", "every-step.json",
          QJsonDocument(QJsonArray{EditProfile::builtInJPEGExport(-1).toJson(), profile.toJson()}).toJson());

    AIBakeDiskCache::Recipe recipe;
    recipe.includeDenoiseBake = true;
    recipe.denoiseBakeStrength = 0.4;
    recipe.includeFaceRestore = true;
    recipe.faceModeRaw = QStringLiteral("gfpgan");
    recipe.selectedFaceModelRaw = QStringLiteral("gfpgan14");
    recipe.restoreScaleChoice = 2;
    recipe.inpaintApplied = true;
    recipe.inpaintMaskFingerprint = QStringLiteral("cd").repeated(32);
    write("cache_recipe", "restore.json", AIBakeDiskCache::encodeRecipe(recipe).value());
    write("cache_recipe", "legacy-keys.json",
          R"({"includeDenoiseBake":false,"denoiseBakeStrength":0,"includeFaceRestore":false,"faceModeRaw":"off",)"
          R"("selectedFaceModelRaw":"","restoreScaleChoice":1,"useRealESRGAN":false,"esrganBlend":0.7,)"
          R"("disabledFacesFingerprint":"","includeDustScratchClean":true,"dustScratchStrength":0.2})");

    // Sixteen digits four times give a key of 64 characters. The entries run from the latest
    // access to the earliest and their byte counts add up to 110,000,010. The third key is a
    // relative path instead of hex digits, so the reader also meets a key of another form.
    const QString key = QStringLiteral("0123456789abcdef").repeated(4);
    write("cache_index", "three-entries.json",
          json(QJsonObject{{QStringLiteral("entries"),
                            QJsonArray{QJsonObject{{"key", key}, {"sourcePathHash", key}, {"lastAccess", 1.7e9},
                                                   {"byteCount", 60000000}},
                                       QJsonObject{{"key", QStringLiteral("fe").repeated(32)}, {"sourcePathHash", key},
                                                   {"lastAccess", 1.6e9}, {"byteCount", 50000000}},
                                       QJsonObject{{"key", "../../outside"}, {"sourcePathHash", key},
                                                   {"lastAccess", 1.5e9}, {"byteCount", 10}}}}}));

    // The names "image" and "output" are those of the model description in the manifest target, so
    // both entries find a feature to apply to.
    write("model_manifest", "image-model.json",
          R"({"inputs":{"image":{"kind":"image","range":"unit","channelOrder":"RGB","size":[512,512],"flexible":false}},)"
          R"("outputs":{"output":{"kind":"multiArray","range":"detect"}}})");
    // The opposite choices: blue first, flexible, sides that differ, no range and no outputs.
    write("model_manifest", "flexible.json",
          R"({"inputs":{"image":{"kind":"image","channelOrder":"BGR","flexible":true,"size":[256,128]}},"outputs":{}})");

    write("l10n_table", "texts.json",
          "{\"status.saved\":\"Saved %1 of %2\",\"percent\":\"%1%%\",\"nested\":{\"a\":\"b\"},\"n\":3,"
          "\"cubeLUT.error.invalidNumber\":\"Invalid number \\u201C%1\\u201D\"}");
}

// Seeds of the binary parsers. The first JPEG is used twice: whole as an image, and further down
// as the source of the bare Exif block, so a change to its tags changes both seeds.
void binarySeeds() {
    const Bitmap picture = test::quadrantPattern(32, 24);
    // Rationals are written as fractions: 28/10 is f/2.8, and the latitude 48/1 51/1 2400/100 is
    // 48° 51′ 24″. Orientation 6 asks for a quarter turn, so the stored 32 × 24 pixels stand
    // upright as 24 × 32.
    const test::ExifTags tags{{"Exif.Image.Make", "Canon"},
                              {"Exif.Image.Model", "Canon EOS 5D"},
                              {"Exif.Image.Orientation", "6"},
                              {"Exif.Image.XResolution", "600/1"},
                              {"Exif.Image.ResolutionUnit", "2"},
                              {"Exif.Photo.FNumber", "28/10"},
                              {"Exif.Photo.ExposureTime", "1/125"},
                              {"Exif.Photo.ISOSpeedRatings", "200"},
                              {"Exif.Photo.DateTimeOriginal", "2019:07:04 15:30:00"},
                              {"Exif.Photo.LensModel", "EF50mm f/1.8"},
                              {"Exif.GPSInfo.GPSLatitudeRef", "N"},
                              {"Exif.GPSInfo.GPSLatitude", "48/1 51/1 2400/100"}};
    const QByteArray jpeg = test::makeJpeg(picture, tags, 80);
    write("image_source", "exif.jpg", jpeg);
    test::FixtureExtras withProfile;
    // The numbers are the x and y of red, green and blue in turn.
    withProfile.iccProfile = test::makeRgbProfile(0.68, 0.32, 0.265, 0.69, 0.15, 0.06, "P3");
    write("image_source", "profile.jpg", test::makeJpeg(picture, {}, 80, withProfile));
    write("image_source", "exif.png", test::makePng(picture, tags));
    write("image_source", "plain.tif", openCV(picture, ".tif"));
    write("image_source", "plain.webp", openCV(picture, ".webp"));
    write("image_source", "plain.bmp", openCV(picture, ".bmp"));
    write("image_source", "rotated.heic", test::makeHeic(test::quadrantPattern(16, 16), {}, 6));
    // Kept within 0 to 255 by the mask: at x = 47, y = 31 the sum is 328, which gives 72.
    // Neighbours in a row differ by 5, so no two adjacent pixels are equal and the run-length file
    // gets no longer runs.
    const auto grey = [](int x, int y) { return (x * 5 + y * 3) & 255; };
    write("image_source", "plain.gif", test::gifOfIndices(48, 32, grey));
    write("image_source", "rle8.bmp", test::bmpOfRuns(48, 32, test::rle8Rows(48, 32, grey)));
    // A checkerboard: (0, 0) gives 0, (1, 0) gives 1 and (1, 1) gives 0 again.
    write("image_source", "1-bit.bmp", test::bmpOfRows(48, 32, 1, [](int x, int y) { return (x ^ y) & 1; }));
    write("image_source", "interlaced.png", test::pngWithDataPastItsRows(48, 32, 0, test::PngStreamEnd::sound, true));
    // A PNG whose compressed stream goes on for 4 MiB after its rows, and never ends.
    write("image_source", "finding-png-64x64-with-4-mib-past-its-rows.png",
          test::pngWithDataPastItsRows(64, 64, 65536, test::PngStreamEnd::none));
    // A GIF of one pixel whose codes name the longest string 300 times (1.2 million
    // pixels; a megabyte of them took 18 s).
    write("image_source", "finding-gif-1x1-of-the-longest-string-300-times.gif", test::gifOfLongestStrings(1, 1, 300));
    // Files of a few kilobytes stating gigapixels (tests/Support/ImageFamilies.h).
    write("image_source", "finding-webp-lossless-16383x16383-no-bit-a-pixel.webp",
          test::zeroBitLosslessWebp(16383, 16383, false));
    // 23170 × 23170 is 536,848,900 pixels, just under 2^29. That is far above the image target's
    // limit of 2^20 for a full decode, so this file and the next two exercise opening and
    // thumbnails only.
    write("image_source", "finding-tiff-23170x23170-strips-of-one-stream.tif", test::tiffOfOneSharedStrip(23170, 23170, 64));
    write("image_source", "finding-tiff-1-bit-23170x23170.tif", test::oneBitTiff(23170, 23170, false));
    write("image_source", "finding-png-1-bit-palette-23170x23170.png", test::oneBitPng(23170, 23170, true, false));
    // A 45 × 45 grid of 512 × 512 tiles that all point at one tile's coded data.
    write("image_source", "finding-heic-grid-45x45-one-tile.heic",
          test::makeHeicGrid(test::solidImage(512, 512, 90, 120, 150), 45, 45, true));
    // Derived images whose tiles are own copies of one flat tile: a 20 × 20 grid, the
    // grid of 24 × 20 small tiles, overlays of padded grids inside a grid.
    write("image_source", "finding-heic-grid-20x20-own-copies.heic",
          test::makeHeicGrid(test::solidImage(512, 512, 90, 120, 150), 20, 20, false));
    // 480 tiles of 64 × 64 make 1,966,080 pixels, still above the limit for a full decode although
    // each tile is small.
    write("image_source", "finding-heic-grid-24x20-small-tiles.heic",
          test::makeHeicGrid(test::solidImage(64, 64, 90, 120, 150), 24, 20, false));
    {
        // Built from the leaves up: coded(), grid() and overlay() each return a number that names
        // the new image for the next call, and file() writes the layout with the given image on
        // top. In all there are 4 × 64 = 256 coded tiles, four 8 × 8 grids, one overlay around
        // each grid, and a 2 × 2 grid of the overlays.
        test::HeifLayout layout;
        const Bitmap tile = test::solidImage(512, 512, 90, 120, 150);
        std::vector<int> overlays;
        for (int g = 0; g < 4; ++g) {
            std::vector<int> tiles;
            // Padding runs from 16 to 79, so no two tiles of one grid are given the same amount.
            for (int t = 0; t < 64; ++t) tiles.push_back(layout.coded(tile, {.padding = 16 + t}));
            const int grid = layout.grid(8, 8, tiles);
            // The canvas takes the grid's own size and the grid sits at 0, 0, so the overlay adds
            // a level without changing the dimensions.
            overlays.push_back(layout.overlay(layout.width(grid), layout.height(grid), {{grid, 0, 0}}));
        }
        write("image_source", "finding-heic-grid-of-overlays-of-padded-grids.heic",
              layout.file(layout.grid(2, 2, overlays)));
    }
    // A camera RAW: the DNG fixture (tests/fixtures/raw/make_dng.py), beside the seeds' folder.
    QFile dng(gRoot + QStringLiteral("/../../fixtures/raw/photo.dng"));
    // From tests/fuzz/seeds the path climbs to tests/fixtures. With a seeds folder elsewhere the
    // fixture is not found there, and this seed is left out.
    if (dng.open(QIODevice::ReadOnly)) write("image_source", "camera.dng", dng.readAll());

    // The Exif block of the JPEG: its APP1 payload after "Exif\0\0".
    const qsizetype app1 = jpeg.indexOf("Exif\0\0", 0);
    // Covers a failed search, which gives -1, and makes sure that the marker and the length in
    // front of the name can be read.
    if (app1 > 4) {
        // The two bytes before the name are the segment's length, high byte first; the casts stop
        // a signed char from turning negative. The length counts its own 2 bytes and the 6 of the
        // name, hence the 8 taken off: 01 2C is 300, which leaves 292 bytes from app1 + 6.
        const int length = (std::uint8_t(jpeg[app1 - 2]) << 8) | std::uint8_t(jpeg[app1 - 1]);
        write("exif", "camera.bin", jpeg.mid(app1 + 6, length - 8));
    }
    test::FixtureExtras thumbnail;
    // Gives the Exif parser a block with an embedded thumbnail, which the camera block was not
    // asked to have.
    thumbnail.exifThumbnail = true;
    const QByteArray withThumbnail =
        test::makeJpeg(test::quadrantPattern(8, 8), {{"Exif.Image.Orientation", "3"}}, 50, thumbnail);
    const qsizetype thumbApp1 = withThumbnail.indexOf("Exif\0\0", 0);
    if (thumbApp1 > 4) {
        // Same arithmetic as for the camera block.
        const int length = (std::uint8_t(withThumbnail[thumbApp1 - 2]) << 8) | std::uint8_t(withThumbnail[thumbApp1 - 1]);
        write("exif", "thumbnail.bin", withThumbnail.mid(thumbApp1 + 6, length - 8));
    }

    write("color_profile", "srgb.icc", imageio::sRGBProfileBytes());
    write("color_profile", "p3.icc", test::makeRgbProfile(0.68, 0.32, 0.265, 0.69, 0.15, 0.06, "Display P3"));

    std::vector<std::uint8_t> mask(37 * 23);
    // Diagonal stripes, two pixels set and three clear, from x = i % 37 and y = i / 37. Index 41
    // is x = 4, y = 1: the sum 5 leaves 0, so it is 255; index 40 leaves 4, so it is 0.
    for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = (i % 37 + i / 37) % 5 < 2 ? 255 : 0;
    write("mask_codec", "strokes.qmmk", InpaintMaskCodec::encode(37, 23, mask).value());
    // The smallest mask with a pixel, passed as a pointer and a count of 1, so the byte needs an
    // address that lasts through the call.
    const std::uint8_t one = 255;
    write("mask_codec", "one-pixel.qmmk", InpaintMaskCodec::encode(1, 1, {&one, 1}).value());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds <seeds folder>\n");
        return 2;
    }
    // Has to come before both seed functions; these write separate files, so their own order is
    // free.
    gRoot = QString::fromLocal8Bit(argv[1]);
    textSeeds();
    binarySeeds();
    return 0;
}
