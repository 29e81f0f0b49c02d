// Camera RAW files through LibRaw (its thread-safe build): the sensor data
// demosaiced (AHD; X-Trans and four-colour sensors by LibRaw's own choice), white
// balanced by the camera's multipliers as shot, converted by the camera's colour
// matrix to linear sRGB at 16 bits, highlights clipped, no automatic brightening
// (white is the sensor's saturation). The one conversion to 8 bits is the sRGB
// curve, through a table of all 65536 linear codes. Pixels come in the stored
// orientation; the file's orientation (LibRaw's reading of it) is the header's.
//
// Half-size decoding (each 2 × 2 block of the mosaic one pixel, no demosaicing)
// serves requests whose long side half the image still reaches.
//
// Bounds: the header's sizes (sensor and picture) are checked against the pixel
// budget before LibRaw allocates anything, LibRaw's own raw-data limit is set to what
// the file's sensor size needs (at most the budget at 16 bits a sample), and a file
// with fewer bytes than its sensor samples could be coded in (1/8 bit each: no
// camera's lossless coding comes near) is refused as truncated before decoding. A DNG
// is held to more, on what LibRaw will read of it (RawDataExtents.h): each tile (or
// the run of strips LibRaw reads) lies in bytes of its own that can carry its samples
// (uncompressed: exactly; lossless JPEG: its header and a bit a sample), and LibRaw
// reads it through a stream that ends each tile at its own end (RawDataStream.h), so
// that no tile is decoded from another's bytes. A DNG that LibRaw reads with another
// loader than its three DNG ones, and any file of its lossless-JPEG loader (a TIFF
// that is a DNG but for its version tag), needs a bit a sample of the file. Data that
// ends early is a truncation.
// Memory of a full decode: 2 bytes a sensor sample, 8 bytes a pixel in LibRaw and
// the 4 of the result; ImageSource admits it first on that and the coded bytes of
// cameraRawDecodeCost (DecodeAdmission.h: a DNG's JPEG tiles count to their end
// markers, so tiles padded with zeros buy nothing).
//
// Threads: any; calls share nothing (one LibRaw instance each). LibRaw's own loops
// run on its OpenMP threads, as many as the pixel thread budget; the 8-bit
// conversion on the pixel pool.
#include "Platform/ImageIO/ImageCodecs.h"

#include "Platform/ImageIO/RawDataExtents.h"
#include "Platform/ImageIO/RawDataStream.h"

#include "Platform/Imaging/ColorSpace.h"
#include "Platform/Imaging/Parallel.h"
#include "Platform/Log.h"

#include <QFile>

#include <libraw/libraw.h>
#if __has_include(<omp.h>)
#include <omp.h>
#define QUILL_HAS_OPENMP 1
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

namespace quill::imageio {
namespace {

constexpr std::int64_t kMiB = std::int64_t(1) << 20;
// Sensor samples at 16 bits for as many as the pixel budget allows.
constexpr unsigned kMaxRawMemoryMB = unsigned(Bitmap::kDefaultPixelBudget * 2 / kMiB);
// No camera codes a sample in fewer bits than 1/8 on average.
constexpr std::int64_t kMostSamplesPerByte = 64;
// Nor lossless JPEG (a Huffman code a sample), nor a DNG read by another loader than
// LibRaw's DNG ones, in fewer than 1.
constexpr std::int64_t kMostLosslessSamplesPerByte = 8;

struct DataErrors {
    bool endOfFile = false;
    int count = 0;
};

// LibRaw reports to stderr by default; failures reach the caller as errors instead.
void noteDataError(void* data, const char*, const int offset) {
    auto* errors = static_cast<DataErrors*>(data);
    ++errors->count;
    if (offset < 0) errors->endOfFile = true;
}
void ignoreMemoryError(void*, const char*, const char*) {}

// One LibRaw instance per call: the library keeps all state of a file in it. It is
// large (the whole dcraw state), so it lives on the heap. A DNG is read through a
// stream of its own, which outlives the instance.
struct RawReader {
    std::unique_ptr<BoundedRawStream> stream;
    std::unique_ptr<LibRaw> raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    DataErrors errors;

    RawReader() {
        raw->set_dataerror_handler(noteDataError, &errors);
        raw->set_memerror_handler(ignoreMemoryError, nullptr);
        raw->imgdata.params.max_raw_memory_mb = kMaxRawMemoryMB;
    }
};

ImageIOError libRawError(int code, const char* stage) {
    using Kind = ImageIOError::Kind;
    const QString text = QStringLiteral("The camera RAW file could not be %1: %2").arg(QLatin1String(stage),
                                                                                       QLatin1String(libraw_strerror(code)));
    switch (code) {
    case LIBRAW_FILE_UNSUPPORTED: return {Kind::unsupportedFormat, text};
    case LIBRAW_TOO_BIG:
    case LIBRAW_UNSUFFICIENT_MEMORY:
    case LIBRAW_MEMPOOL_OVERFLOW: return {Kind::tooLarge, text};
    default: return {Kind::corrupt, text};
    }
}

ImageIOError truncatedError() {
    return {ImageIOError::Kind::truncated, QStringLiteral("The camera RAW file ends before its sensor data does")};
}

// The Exif orientation of LibRaw's flip code (4: rows and columns swapped, then
// 2: upside down, 1: mirrored).
int exifOrientation(int flip) {
    static constexpr std::array<int, 8> kOrientation{1, 2, 4, 3, 5, 8, 6, 7};
    return kOrientation[std::size_t(flip & 7)];
}

std::expected<void, ImageIOError> openBuffer(RawReader& reader, QByteArrayView data) {
    // LibRaw only reads the buffer; its interface takes it without const.
    const int status = reader.raw->open_buffer(const_cast<char*>(data.data()), std::size_t(data.size()));
    if (status != LIBRAW_SUCCESS) return std::unexpected(libRawError(status, "read"));
    return {};
}

// A DNG through the stream that keeps reads inside each tile once its extents are set.
std::expected<void, ImageIOError> openDng(RawReader& reader, QByteArrayView data) {
    reader.stream = std::make_unique<BoundedRawStream>(data);
    const int status = reader.raw->open_datastream(reader.stream.get());
    if (status != LIBRAW_SUCCESS) return std::unexpected(libRawError(status, "read"));
    return {};
}

// What LibRaw will read of the sensor data of the DNG it has opened.
SensorDataLayout sensorDataLayout(LibRaw& raw) {
    using Coding = SensorDataLayout::Coding;
    const unpacker_data_t& data = raw.get_internal_data_pointer()->unpacker_data;
    const std::string_view loader = raw.unpack_function_name();
    const bool tiled = data.tile_length < unsigned(INT_MAX);
    return {
        .coding = loader == "packed_dng_load_raw()"     ? Coding::uncompressed
                  : loader == "lossless_dng_load_raw()" ? Coding::losslessJpeg
                  : loader == "lossy_dng_load_raw()"    ? Coding::lossyJpeg
                                                        : Coding::unsupported,
        .rawWidth = raw.imgdata.sizes.raw_width,
        .rawHeight = raw.imgdata.sizes.raw_height,
        .samplesPerPixel = int(data.tiff_samples),
        .bitsPerSample = int(data.tiff_bps),
        .tileWidth = tiled ? std::int64_t(data.tile_width) : 0,
        .tileLength = tiled ? std::int64_t(data.tile_length) : 0,
        .dataOffset = std::uint64_t(data.data_offset),
        .bigEndian = data.order == 0x4D4D,
    };
}

// The sensor data of the file LibRaw has opened, checked before it decodes: a DNG's
// tiles as RawDataExtents.h says (the stream then limited to them); a DNG of another
// loader, or any file of the lossless-JPEG one, a bit a sample of the file.
std::expected<void, ImageIOError> checkSensorDataOf(RawReader& reader, QByteArrayView data, bool dng, std::int64_t samples) {
    const std::string_view loader = reader.raw->unpack_function_name();
    if (loader.find("placeholder") != std::string_view::npos)
        return std::unexpected(ImageIOError{ImageIOError::Kind::unsupportedFormat,
                                            QStringLiteral("The camera RAW file's sensor data is coded in a way not read here")});
    const SensorDataLayout layout = sensorDataLayout(*reader.raw);
    if (dng && layout.coding != SensorDataLayout::Coding::unsupported) {
        auto extents = checkSensorData(data, layout);
        if (!extents) return std::unexpected(extents.error());
        reader.stream->limitReadsTo(std::move(*extents));
        return {};
    }
    if ((dng || loader == "lossless_jpeg_load_raw()") && data.size() * kMostLosslessSamplesPerByte < samples)
        return std::unexpected(truncatedError());
    return {};
}

// The size of the picture LibRaw makes, in the stored orientation (Fuji's turned
// sensors and pixels that are not square included).
std::pair<int, int> pictureSize(const LibRaw& raw) {
    int width = 0, height = 0, colors = 0, bps = 0;
    raw.get_mem_image_format(&width, &height, &colors, &bps);
    if (raw.imgdata.sizes.flip & 4) std::swap(width, height);
    return {width, height};
}

// 16-bit linear light to 8-bit sRGB codes.
const std::array<std::uint8_t, 65536>& srgbCodes() {
    static const auto table = [] {
        std::array<std::uint8_t, 65536> codes{};
        for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = linearToSRGB8(float(double(i) / 65535.0));
        return codes;
    }();
    return table;
}

std::expected<Bitmap, ImageIOError> pixelsOf(const LibRaw& raw) {
    const libraw_image_sizes_t& sizes = raw.imgdata.sizes;
    const int width = sizes.width, height = sizes.height;
    if (!raw.imgdata.image || width < 1 || height < 1)
        return std::unexpected(ImageIOError{ImageIOError::Kind::corrupt, QStringLiteral("The camera RAW file gave no picture")});
    auto bitmap = Bitmap::allocateForOverwrite(width, height);
    if (!bitmap) return std::unexpected(ImageIOError{ImageIOError::Kind::tooLarge, bitmap.error().message});
    const auto& codes = srgbCodes();
    const bool grey = raw.imgdata.idata.colors == 1;
    const auto* pixels = raw.imgdata.image;
    std::uint8_t* out = bitmap->mutableBits();
    imaging::parallelFor(height, imaging::rowGrain(width), [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t y = begin; y < end; ++y) {
            const auto* in = pixels + y * width;
            std::uint8_t* row = out + y * std::int64_t(width) * 4;
            for (int x = 0; x < width; ++x, row += 4) {
                row[0] = codes[in[x][0]];
                row[1] = codes[in[x][grey ? 0 : 1]];
                row[2] = codes[in[x][grey ? 0 : 2]];
                row[3] = 255;
            }
        }
    });
    return std::move(*bitmap);
}

// The header of the file LibRaw has opened.
std::expected<ImageHeader, ImageIOError> headerOf(const LibRaw& raw) {
    const libraw_image_sizes_t& sizes = raw.imgdata.sizes;
    const auto [width, height] = pictureSize(raw);
    if (width < 1 || height < 1 || sizes.raw_width < 1 || sizes.raw_height < 1)
        return std::unexpected(ImageIOError{ImageIOError::Kind::corrupt, QStringLiteral("The camera RAW file states no picture size")});
    ImageHeader header;
    header.width = width;
    header.height = height;
    header.depth = std::clamp(int(std::bit_width(raw.imgdata.color.maximum)), 8, 16);
    header.colorModel = raw.imgdata.idata.colors == 1 ? ColorModel::gray : ColorModel::rgb;
    header.cameraRaw = ImageHeader::CameraRaw{
        .orientation = exifOrientation(sizes.flip),
        .dng = raw.imgdata.idata.dng_version != 0,
        .sensorSamples = std::int64_t(sizes.raw_width) * sizes.raw_height,
        .rawWidth = sizes.raw_width,
        .rawHeight = sizes.raw_height,
    };
    return header;
}

// What LibRaw may allocate for this file's sensor data: its samples at 16 bits (four
// of them a pixel for a sensor without a colour filter array), with the few rows of
// margin LibRaw adds and a sixteenth more for rows it pads; never more than the
// budget's.
unsigned rawMemoryLimitMB(const LibRaw& raw) {
    const libraw_image_sizes_t& sizes = raw.imgdata.sizes;
    const bool mosaic = raw.imgdata.idata.filters != 0 || raw.imgdata.idata.colors == 1;
    const std::int64_t bytes = std::int64_t(sizes.raw_width) * (std::int64_t(sizes.raw_height) + 8) * (mosaic ? 2 : 8);
    return unsigned(std::clamp<std::int64_t>((bytes + bytes / 16) / kMiB + 1, 1, kMaxRawMemoryMB));
}

ImageIOError outOfMemory() {
    return {ImageIOError::Kind::tooLarge, QStringLiteral("Out of memory reading the camera RAW file")};
}

}  // namespace

std::expected<ImageHeader, ImageIOError> readCameraRawHeader(QByteArrayView data) {
    try {
        RawReader reader;
        if (auto opened = openBuffer(reader, data); !opened) return std::unexpected(opened.error());
        return headerOf(*reader.raw);
    } catch (const std::bad_alloc&) {
        return std::unexpected(outOfMemory());
    }
}

std::expected<ImageHeader, ImageIOError> readCameraRawHeader(const QString& path) {
    try {
        RawReader reader;
        const int status = reader.raw->open_file(QFile::encodeName(path).constData());
        if (status != LIBRAW_SUCCESS) return std::unexpected(libRawError(status, "read"));
        return headerOf(*reader.raw);
    } catch (const std::bad_alloc&) {
        return std::unexpected(outOfMemory());
    }
}

std::expected<void, ImageIOError> checkCameraRawSize(const ImageHeader& header) {
    if (auto fits = Bitmap::checkSize(header.width, header.height); !fits)
        return std::unexpected(sizeError(header.width, header.height, Bitmap::kDefaultPixelBudget));
    const std::int64_t samples = header.cameraRaw ? header.cameraRaw->sensorSamples : 0;
    if (samples > Bitmap::kDefaultPixelBudget)
        return std::unexpected(ImageIOError{ImageIOError::Kind::tooLarge,
                                            QStringLiteral("The camera RAW file's %1 sensor samples are more than the limit of %2")
                                                .arg(samples)
                                                .arg(Bitmap::kDefaultPixelBudget)});
    return {};
}

std::expected<DecodeCost, ImageIOError> cameraRawDecodeCost(QByteArrayView data, const ImageHeader& header) {
    try {
        RawReader reader;
        if (auto opened = openBuffer(reader, data); !opened) return std::unexpected(opened.error());
        const LibRaw& raw = *reader.raw;
        const libraw_image_sizes_t& sizes = raw.imgdata.sizes;
        const bool mosaic = raw.imgdata.idata.filters != 0 || raw.imgdata.idata.colors == 1;
        const std::int64_t samples = std::int64_t(sizes.raw_width) * sizes.raw_height;
        const std::int64_t pixels = header.width * header.height;
        // A DNG's coded bytes are its tiles (or run of strips) as LibRaw reads them,
        // a JPEG tile's only to its end marker; another RAW's, the file.
        std::int64_t coded = data.size();
        double passes = 1;  // over a lossy DNG's tiles, on average
        const SensorDataLayout layout = sensorDataLayout(*reader.raw);
        if (header.cameraRaw && header.cameraRaw->dng && layout.coding != SensorDataLayout::Coding::unsupported) {
            auto extents = checkSensorData(data, layout);
            if (!extents) return std::unexpected(extents.error());
            coded = 0;
            double framePasses = 0;
            for (const SensorDataExtent& extent : *extents) {
                const QByteArrayView bytes = data.sliced(qsizetype(extent.begin), qsizetype(extent.end - extent.begin));
                if (layout.coding == SensorDataLayout::Coding::uncompressed) {
                    coded += bytes.size();
                    continue;
                }
                const JpegStreamWork work = jpegStreamWork(bytes);
                coded += work.codedBytes;
                framePasses += work.passes;
            }
            // libjpeg decodes every scan of a lossy tile; LibRaw's lossless reader only the first.
            if (layout.coding == SensorDataLayout::Coding::lossyJpeg && !extents->empty())
                passes = std::max(1.0, framePasses / double(extents->size()));
        }
        // LibRaw's sensor samples (2 bytes each, 8 a pixel without a mosaic), its
        // picture of 4 × 16 bits a pixel, and the result.
        return DecodeCost{.format = ImageFileFormat::cameraRaw,
                          .decodedPixels = std::max(samples, pixels),
                          .bytesAllocated = samples * (mosaic ? 2 : 8) + pixels * 8 + pixels * 4,
                          .codedBytes = coded,
                          .passes = passes};
    } catch (const std::bad_alloc&) {
        return std::unexpected(outOfMemory());
    }
}

std::expected<Bitmap, ImageIOError> decodeCameraRaw(QByteArrayView data, const ImageHeader& header, int minLongSide) {
    if (!header.cameraRaw)
        return std::unexpected(ImageIOError{ImageIOError::Kind::unsupportedFormat, QStringLiteral("Not a camera RAW file")});
    if (auto fits = checkCameraRawSize(header); !fits) return std::unexpected(fits.error());
    if (data.size() * kMostSamplesPerByte < header.cameraRaw->sensorSamples) return std::unexpected(truncatedError());
    try {
        RawReader reader;
        libraw_output_params_t& params = reader.raw->imgdata.params;
        params.use_camera_wb = 1;
        params.use_camera_matrix = 1;
        params.output_color = 1;  // sRGB primaries
        params.no_auto_bright = 1;
        params.highlight = 0;  // clip
        params.half_size = minLongSide > 0 && minLongSide <= std::max(header.width, header.height) / 2;
        const bool dng = header.cameraRaw->dng;
        if (auto opened = dng ? openDng(reader, data) : openBuffer(reader, data); !opened)
            return std::unexpected(opened.error());
        // Tiles that repeat, overlap or cannot carry their samples are refused before LibRaw decodes.
        if (auto sound = checkSensorDataOf(reader, data, dng, header.cameraRaw->sensorSamples); !sound)
            return std::unexpected(sound.error());
        params.max_raw_memory_mb = rawMemoryLimitMB(*reader.raw);
        // LibRaw's loops run on OpenMP threads of their own: as many as pixel work may keep busy
        // (a compiler without OpenMP's header, clang for the fuzzers, leaves LibRaw's default).
#ifdef QUILL_HAS_OPENMP
        omp_set_num_threads(imaging::pixelThreadBudget());
#endif
        if (const int status = reader.raw->unpack(); status != LIBRAW_SUCCESS)
            return std::unexpected(reader.errors.endOfFile ? truncatedError() : libRawError(status, "decoded"));
        if (reader.errors.endOfFile) return std::unexpected(truncatedError());
        if (reader.errors.count > 0)
            qCDebug(logCategory("ImageIO")) << "Camera RAW data with" << reader.errors.count << "damaged parts";
        if (const int status = reader.raw->dcraw_process(); status != LIBRAW_SUCCESS)
            return std::unexpected(libRawError(status, "processed"));
        const libraw_image_sizes_t& sizes = reader.raw->imgdata.sizes;
        if (!params.half_size && (sizes.width != header.width || sizes.height != header.height))
            return std::unexpected(ImageIOError{ImageIOError::Kind::corrupt,
                                                QStringLiteral("The camera RAW file decodes to another size than it states")});
        return pixelsOf(*reader.raw);
    } catch (const std::bad_alloc&) {
        return std::unexpected(outOfMemory());
    }
}

}  // namespace quill::imageio
