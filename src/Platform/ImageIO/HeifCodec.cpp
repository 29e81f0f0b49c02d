// HEIC/HEIF through libheif (decoding with its HEVC decoder, encoding with x265).
// libheif applies the file's rotation and mirror boxes while decoding, so the
// pixels come out upright and the header reports the upright size; an Exif
// orientation stored in the file is then informational and never applied again.
#include "Platform/ImageIO/ImageCodecs.h"

#include "Platform/ImageIO/BitmapTransforms.h"
#include "Platform/ImageIO/HeifDecoderGuard.h"
#include "Platform/ImageIO/HeifItemSizes.h"
#include "Platform/ImageIO/HeifTileSample.h"
#include "Platform/ImageIO/RowReducer.h"
#include "Platform/Imaging/Parallel.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quill::imageio {
namespace {

// libheif's own limit on an image's sides (1.15: 32768, exclusive), which the
// per-file limit only ever lowers.
constexpr std::uint64_t kLibheifDefaultLongestSide = 32768;

// The x265 speed preset. At photo qualities the slower presets barely shrink the
// file (24 MP at quality 90: ultrafast 19.6 MB, medium 20.0 MB) but take two to
// four times as long, and a 24 MP export must stay within seconds.
constexpr const char* kHeifEncoderPreset = "ultrafast";

struct ContextDeleter {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageDeleter {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct EncoderDeleter {
    void operator()(heif_encoder* e) const { heif_encoder_release(e); }
};
using ContextPtr = std::unique_ptr<heif_context, ContextDeleter>;
using HandlePtr = std::unique_ptr<heif_image_handle, HandleDeleter>;
using ImagePtr = std::unique_ptr<heif_image, ImageDeleter>;
using EncoderPtr = std::unique_ptr<heif_encoder, EncoderDeleter>;

ImageIOError heifError(const heif_error& error, ImageIOError::Kind kind) {
    return {kind, QStringLiteral("HEIF: %1").arg(QString::fromUtf8(error.message ? error.message : "unknown error"))};
}

struct OpenFile {
    ContextPtr context;
    HandlePtr primary;
};

// True when a top-level box claims more bytes than the file holds.
bool endsInsideABox(QByteArrayView data) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    const std::uint64_t size = std::uint64_t(data.size());
    std::uint64_t pos = 0;
    while (pos + 8 <= size) {
        std::uint64_t boxSize = (std::uint64_t(p[pos]) << 24) | (std::uint64_t(p[pos + 1]) << 16) |
                                (std::uint64_t(p[pos + 2]) << 8) | p[pos + 3];
        if (boxSize == 1) {
            if (pos + 16 > size) return true;
            boxSize = 0;
            for (int i = 0; i < 8; ++i) boxSize = (boxSize << 8) | p[pos + 8 + i];
        } else if (boxSize == 0) {
            return false;  // extends to the end of the file
        }
        if (boxSize < 8) return false;
        if (pos + boxSize > size) return true;
        pos += boxSize;
    }
    return pos < size;
}

std::expected<OpenFile, ImageIOError> openHeif(QByteArrayView data) {
    installHeifDecoderGuard();
    OpenFile file;
    file.context.reset(heif_context_alloc());
    if (!file.context) return std::unexpected(ImageIOError{ImageIOError::Kind::corrupt, QStringLiteral("libheif failed")});
    // The pixel budget is checked on the sizes the file declares before anything is
    // decoded (decodeHandle); libheif may make no image with a longer side than those
    // (a coded picture's blocks of up to 64 pixels included), however it reads the
    // boxes, nor than its own default allows. A file in which the checks read no size
    // at all (no boxes they can read as libheif does) is damaged: what the checks
    // cannot read they cannot bound. The limit is exclusive.
    const std::uint64_t side = heifLongestStatedSide(data);
    if (side == 0)
        return std::unexpected(ImageIOError{endsInsideABox(data) ? ImageIOError::Kind::truncated : ImageIOError::Kind::corrupt,
                                            QStringLiteral("HEIF: the file's image boxes cannot be read")});
    heif_context_set_maximum_image_size_limit(
        file.context.get(), int(std::min<std::uint64_t>(side + kHeifCodingPadding + 1, kLibheifDefaultLongestSide)));
    heif_error error = heif_context_read_from_memory_without_copy(file.context.get(), data.data(),
                                                                  std::size_t(data.size()), nullptr);
    if (error.code != heif_error_Ok) {
        const bool truncated = error.subcode == heif_suberror_End_of_data || endsInsideABox(data);
        return std::unexpected(heifError(error, truncated ? ImageIOError::Kind::truncated : ImageIOError::Kind::corrupt));
    }
    heif_image_handle* handle = nullptr;
    error = heif_context_get_primary_image_handle(file.context.get(), &handle);
    if (error.code != heif_error_Ok) return std::unexpected(heifError(error, ImageIOError::Kind::corrupt));
    file.primary.reset(handle);
    return file;
}

// The handle's picture, its item's declared sizes checked already (decodeHandle).
std::expected<Bitmap, ImageIOError> decodeCheckedHandle(heif_image_handle* handle) {
    const int width = heif_image_handle_get_width(handle), height = heif_image_handle_get_height(handle);
    if (auto ok = Bitmap::checkSize(width, height); !ok)
        return std::unexpected(sizeError(width, height, Bitmap::kDefaultPixelBudget));
    std::unique_ptr<heif_decoding_options, decltype(&heif_decoding_options_free)> options(heif_decoding_options_alloc(),
                                                                                          heif_decoding_options_free);
    options->convert_hdr_to_8bit = 1;
    heif_image* raw = nullptr;
    const heif_error error =
        heif_decode_image(handle, &raw, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, options.get());
    if (error.code != heif_error_Ok) {
        const auto kind = error.subcode == heif_suberror_End_of_data ? ImageIOError::Kind::truncated
                                                                     : ImageIOError::Kind::corrupt;
        return std::unexpected(heifError(error, kind));
    }
    ImagePtr image(raw);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || w <= 0 || h <= 0)
        return std::unexpected(ImageIOError{ImageIOError::Kind::corrupt, QStringLiteral("HEIF: no image data")});
    // The pixel budget and every caller rely on the stated size; a grid whose tiles
    // describe another picture (libheif does not compare them) is damaged.
    if (w != width || h != height)
        return std::unexpected(ImageIOError{ImageIOError::Kind::corrupt,
                                            QStringLiteral("HEIF: the image decodes to %1×%2 pixels, not the stated %3×%4")
                                                .arg(w)
                                                .arg(h)
                                                .arg(width)
                                                .arg(height)});
    auto bitmap = Bitmap::allocate(w, h);
    if (!bitmap) return std::unexpected(ImageIOError{ImageIOError::Kind::tooLarge, bitmap.error().message});
    for (int y = 0; y < h; ++y) std::memcpy(bitmap->mutableRow(y), plane + std::size_t(y) * std::size_t(stride), std::size_t(w) * 4);
    return std::move(*bitmap);
}

// `item` is the handle's item in `data`.
std::expected<Bitmap, ImageIOError> decodeHandle(heif_image_handle* handle, QByteArrayView data, heif_item_id item) {
    // A grid's canvas and tiles are allocated at the sizes its boxes declare, which
    // the handle's size does not show.
    if (auto declared = checkHeifItemSizes(data, item, Bitmap::kDefaultPixelBudget); !declared)
        return std::unexpected(declared.error());
    // A tree of many coded images (an overlay or an identity over a grid, a grid of
    // tiles of several sizes) that libheif decodes whole has a sample of them judged
    // first, as a grid's tiles are. A picture with its alpha or depth images is not:
    // measuring one of them would cost about as much as decoding them all.
    if (const std::optional<HeifGrid> images = heifCodedImagesOf(data, item, kHeifSampledTreeImages))
        if (auto judged = judgeTileSample(data, *images); !judged) return std::unexpected(judged.error());
    // A coded picture decodes at its stated size (HeifDecoderGuard.h), whatever
    // libheif reads of its data.
    std::optional<HeifDecodeAllowance> allowance;
    if (const auto stated = heifCodedItemStatedSize(data, item)) allowance.emplace(stated->width, stated->height);
    return decodeCheckedHandle(handle);
}

// One coded tile of a grid, decoded on its own at its stated size.
std::expected<Bitmap, ImageIOError> decodeTile(heif_context* context, heif_item_id id, const HeifGrid& grid) {
    heif_image_handle* raw = nullptr;
    if (const heif_error error = heif_context_get_image_handle(context, id, &raw); error.code != heif_error_Ok)
        return std::unexpected(heifError(error, ImageIOError::Kind::corrupt));
    HandlePtr handle(raw);
    std::unique_ptr<heif_decoding_options, decltype(&heif_decoding_options_free)> options(heif_decoding_options_alloc(),
                                                                                          heif_decoding_options_free);
    options->convert_hdr_to_8bit = 1;
    const HeifDecodeAllowance allowance(grid.tileWidth, grid.tileHeight);
    heif_image* decoded = nullptr;
    const heif_error error =
        heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, options.get());
    if (error.code != heif_error_Ok)
        return std::unexpected(heifError(error, error.subcode == heif_suberror_End_of_data ? ImageIOError::Kind::truncated
                                                                                            : ImageIOError::Kind::corrupt));
    ImagePtr image(decoded);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || std::uint64_t(w) != grid.tileWidth || std::uint64_t(h) != grid.tileHeight)
        return std::unexpected(ImageIOError{ImageIOError::Kind::corrupt,
                                            QStringLiteral("HEIF: a tile decodes to another size than the grid's")});
    auto tile = Bitmap::allocate(w, h);
    if (!tile) return std::unexpected(ImageIOError{ImageIOError::Kind::tooLarge, tile.error().message});
    for (int y = 0; y < h; ++y) std::memcpy(tile->mutableRow(y), plane + std::size_t(y) * std::size_t(stride), std::size_t(w) * 4);
    return std::move(*tile);
}

// Contexts over one file for threads that decode at the same time, each its own.
class ContextPool {
public:
    explicit ContextPool(QByteArrayView file) : file_(file) {}
    std::expected<ContextPtr, ImageIOError> take() {
        {
            std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                ContextPtr context = std::move(free_.back());
                free_.pop_back();
                return context;
            }
        }
        auto opened = openHeif(file_);
        if (!opened) return std::unexpected(opened.error());
        return std::move(opened->context);
    }
    void give(ContextPtr context) {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(context));
    }

private:
    QByteArrayView file_;
    std::mutex mutex_;
    std::vector<ContextPtr> free_;
};

// What a grid decoded tile by tile does with its tiles: `begin` once the first row
// of tiles is decoded (where the picture is allocated), `place` each tile of a row
// (for the tiles of a row side by side, on the pixel pool), `rowDone` once a row's
// tiles are placed.
struct GridSink {
    std::function<std::expected<void, ImageIOError>()> begin;
    std::function<void(int row, int column, const Bitmap& tile)> place;
    std::function<void(int row)> rowDone;
};

// Judges a grid's tiles on a sample measured before any is decoded for the picture
// (HeifTileSample.h), then decodes them one row of tiles at a time (the row's tiles
// side by side on the pixel pool): a grid refused costs only the tiles measured.
// Tiles of byte-identical coded data are decoded once (kept while another tile still
// needs them). `file` holds the grid with its tiles not hidden.
std::expected<void, ImageIOError> decodeGridRows(QByteArrayView file, const HeifGrid& grid, const GridSink& sink) {
    if (auto judged = judgeTileSample(file, grid); !judged) return judged;
    std::unordered_map<std::size_t, int> uses;
    for (const std::size_t key : grid.tileKeys) ++uses[key];
    // Decoded tiles by key, until their row's last use is placed.
    std::unordered_map<std::size_t, Bitmap> kept;
    ContextPool contexts(file);
    if (auto ok = sink.begin(); !ok) return ok;
    for (int r = 0; r < grid.rows; ++r) {
        const std::size_t first = std::size_t(r) * std::size_t(grid.columns);
        // The row's tiles whose data no earlier tile had: each decoded once.
        std::vector<std::size_t> fresh;
        std::unordered_set<std::size_t> inRow;
        for (int c = 0; c < grid.columns; ++c) {
            const std::size_t key = grid.tileKeys[first + std::size_t(c)];
            if (!kept.contains(key) && inRow.insert(key).second) fresh.push_back(first + std::size_t(c));
        }
        std::vector<std::expected<Bitmap, ImageIOError>> decoded(
            fresh.size(), std::unexpected(ImageIOError{ImageIOError::Kind::corrupt, QStringLiteral("HEIF: a tile is not decoded")}));
        imaging::parallelFor(std::int64_t(fresh.size()), 1, [&](std::int64_t begin, std::int64_t end) {
            auto context = contexts.take();
            for (std::int64_t i = begin; i < end; ++i)
                decoded[std::size_t(i)] = context ? decodeTile(context->get(), grid.tiles[fresh[std::size_t(i)]], grid)
                                                  : std::unexpected(context.error());
            if (context) contexts.give(std::move(*context));
        });
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            if (!decoded[i]) return std::unexpected(decoded[i].error());
            kept.emplace(grid.tileKeys[fresh[i]], std::move(*decoded[i]));
        }
        imaging::parallelFor(grid.columns, 1, [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t c = begin; c < end; ++c) sink.place(r, int(c), kept.at(grid.tileKeys[first + std::size_t(c)]));
        });
        for (int c = 0; c < grid.columns; ++c) {
            const std::size_t key = grid.tileKeys[first + std::size_t(c)];
            if (--uses[key] == 0) kept.erase(key);
        }
        sink.rowDone(r);
    }
    return {};
}

// Copies `tile`, the tile at `row`, `column`, into `target` at `top` rows above its
// own place, cut at the canvas's edges.
void placeTile(const HeifGrid& grid, int row, int column, const Bitmap& tile, Bitmap& target, std::uint64_t top) {
    const std::uint64_t x = std::uint64_t(column) * grid.tileWidth, y0 = std::uint64_t(row) * grid.tileHeight;
    const std::size_t columns = std::size_t(std::min(grid.tileWidth, grid.width - std::min(x, grid.width)));
    const int rows = int(std::min(grid.tileHeight, grid.height - std::min(y0, grid.height)));
    for (int y = 0; y < rows; ++y) std::memcpy(target.mutableRow(int(y0 - top) + y) + x * 4, tile.row(y), columns * 4);
}

// A grid primary at full size, decoded tile by tile into the picture.
std::expected<Bitmap, ImageIOError> decodeGridFull(QByteArrayView file, const HeifGrid& grid) {
    std::optional<Bitmap> canvas;
    const GridSink sink{
        .begin = [&]() -> std::expected<void, ImageIOError> {
            auto made = Bitmap::allocateForOverwrite(int(grid.width), int(grid.height));
            if (!made) return std::unexpected(ImageIOError{ImageIOError::Kind::tooLarge, made.error().message});
            canvas = std::move(*made);
            return {};
        },
        .place = [&](int row, int column, const Bitmap& tile) { placeTile(grid, row, column, tile, *canvas, 0); },
        .rowDone = [](int) {},
    };
    if (auto ok = decodeGridRows(file, grid, sink); !ok) return std::unexpected(ok.error());
    return std::move(*canvas);
}

// A grid primary reduced by `factor` while its tiles are decoded: only one row of
// tiles (canvas width × tile height) and the reduced picture are held.
std::expected<Bitmap, ImageIOError> decodeGridReduced(QByteArrayView file, const HeifGrid& grid, int factor) {
    std::optional<RowReducer> reducer;
    std::optional<Bitmap> strip;
    const GridSink sink{
        .begin = [&]() -> std::expected<void, ImageIOError> {
            auto made = RowReducer::create(int(grid.width), int(grid.height), factor);
            if (!made) return std::unexpected(made.error());
            reducer.emplace(std::move(*made));
            auto row = Bitmap::allocate(int(grid.width), int(grid.tileHeight));
            if (!row) return std::unexpected(ImageIOError{ImageIOError::Kind::tooLarge, row.error().message});
            strip = std::move(*row);
            return {};
        },
        .place = [&](int row, int column, const Bitmap& tile) {
            placeTile(grid, row, column, tile, *strip, std::uint64_t(row) * grid.tileHeight);
        },
        .rowDone = [&](int row) {
            const std::uint64_t top = std::uint64_t(row) * grid.tileHeight;
            const int rows = int(std::min(grid.tileHeight, grid.height - std::min(top, grid.height)));
            for (int y = 0; y < rows; ++y) reducer->addRow(strip->row(y));
        },
    };
    if (auto ok = decodeGridRows(file, grid, sink); !ok) return std::unexpected(ok.error());
    return reducer->finish();
}

}  // namespace

std::expected<ImageHeader, ImageIOError> readHeifHeader(QByteArrayView data) {
    if (auto declared = checkHeifPrimaryImage(data, Bitmap::kDefaultPixelBudget); !declared)
        return std::unexpected(declared.error());
    auto file = openHeif(data);
    if (!file) return std::unexpected(file.error());
    heif_image_handle* handle = file->primary.get();
    ImageHeader header;
    header.width = heif_image_handle_get_width(handle);
    header.height = heif_image_handle_get_height(handle);
    if (header.width <= 0 || header.height <= 0)
        return std::unexpected(ImageIOError{ImageIOError::Kind::corrupt,
                                            QStringLiteral("HEIF: the image states no pixels (%1×%2)")
                                                .arg(header.width)
                                                .arg(header.height)});
    header.hasAlpha = heif_image_handle_has_alpha_channel(handle) != 0;
    header.depth = std::max(8, heif_image_handle_get_luma_bits_per_pixel(handle));
    header.containerOrientationApplied = true;
    const auto profileType = heif_image_handle_get_color_profile_type(handle);
    if (profileType == heif_color_profile_type_prof || profileType == heif_color_profile_type_rICC) {
        const std::size_t size = heif_image_handle_get_raw_color_profile_size(handle);
        if (size > 0 && size < (16u << 20)) {
            header.iccProfile.resize(qsizetype(size));
            if (heif_image_handle_get_raw_color_profile(handle, header.iccProfile.data()).code != heif_error_Ok)
                header.iccProfile.clear();
        }
    } else if (profileType == heif_color_profile_type_nclx) {
        heif_color_profile_nclx* nclx = nullptr;
        if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code == heif_error_Ok && nclx) {
            header.nclxPrimaries = int(nclx->color_primaries);
            heif_nclx_color_profile_free(nclx);
        }
    }
    heif_item_id exifID = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &exifID, 1) == 1) {
        const std::size_t size = heif_image_handle_get_metadata_size(handle, exifID);
        if (size > 4 && size < (16u << 20)) {
            QByteArray block(qsizetype(size), Qt::Uninitialized);
            if (heif_image_handle_get_metadata(handle, exifID, block.data()).code == heif_error_Ok) {
                // The block starts with the offset of the TIFF header after these 4 bytes.
                const auto* p = reinterpret_cast<const std::uint8_t*>(block.constData());
                const std::size_t offset = (std::size_t(p[0]) << 24) | (std::size_t(p[1]) << 16) |
                                           (std::size_t(p[2]) << 8) | std::size_t(p[3]);
                if (offset < size - 4) header.exif = block.mid(qsizetype(4 + offset));
            }
        }
    }
    return header;
}

std::expected<Bitmap, ImageIOError> decodeHeif(QByteArrayView data, const ImageHeader& header, int minLongSide) {
    if (auto ok = Bitmap::checkSize(header.width, header.height); !ok)
        return std::unexpected(sizeError(header.width, header.height, Bitmap::kDefaultPixelBudget));
    auto file = openHeif(data);
    if (!file) return std::unexpected(file.error());
    heif_item_id primary = 0;
    if (const heif_error error = heif_context_get_primary_image_ID(file->context.get(), &primary); error.code != heif_error_Ok)
        return std::unexpected(heifError(error, ImageIOError::Kind::corrupt));
    // A grid without alpha, mirror or crop (which libheif applies to the whole
    // canvas) is decoded tile by tile, so that its tiles are judged as they come
    // (HeifTileEvidence), reduced as they come for a smaller picture, and turned as
    // its rotation says once it is whole. Any other grid's tiles are judged before
    // libheif decodes it.
    const int factor = minLongSide > 0 ? RowReducer::factorFor(header.width, header.height, minLongSide) : 1;
    if (const std::optional<HeifGrid> grid = heifGridOf(data, primary)) {
        const bool turned = grid->quarterTurns % 2 == 1;
        const std::int64_t width = std::int64_t(turned ? grid->height : grid->width);
        const std::int64_t height = std::int64_t(turned ? grid->width : grid->height);
        const bool placed = !grid->transformed && !heif_image_handle_has_alpha_channel(file->primary.get()) &&
                            width == header.width && height == header.height;
        if (auto declared = checkHeifItemSizes(data, primary, Bitmap::kDefaultPixelBudget); !declared)
            return std::unexpected(declared.error());
        if (!placed) {
            // libheif decodes this grid whole: its tiles are judged first (HeifTileSample.h).
            if (auto judged = judgeTileSample(data, *grid); !judged) return std::unexpected(judged.error());
            return decodeCheckedHandle(file->primary.get());
        }
        // A copy of the file whose tiles are not hidden, so that libheif decodes them one by one.
        QByteArray shown(data.data(), data.size());
        for (const qsizetype at : grid->hiddenFlags) shown[at] = char(shown[at] & ~1);
        *file = OpenFile{};  // the tiles are decoded from contexts of their own
        auto picture = factor > 1 ? decodeGridReduced(shown, *grid, factor) : decodeGridFull(shown, *grid);
        // A counter-clockwise turn, as the Exif orientation that makes it upright.
        constexpr int kOrientationOfTurns[] = {1, 8, 3, 6};
        if (!picture || grid->quarterTurns == 0) return picture;
        return applyExifOrientation(*picture, kOrientationOfTurns[grid->quarterTurns % 4]);
    }
    return decodeHandle(file->primary.get(), data, primary);
}

std::optional<Bitmap> heifEmbeddedThumbnail(QByteArrayView data, int minLongSide) {
    auto file = openHeif(data);
    if (!file) return std::nullopt;
    const int count = heif_image_handle_get_number_of_thumbnails(file->primary.get());
    if (count <= 0) return std::nullopt;
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
    heif_image_handle_get_list_of_thumbnail_IDs(file->primary.get(), ids.data(), count);
    HandlePtr best;
    heif_item_id bestID = 0;
    int bestSide = 0;
    for (heif_item_id id : ids) {
        heif_image_handle* thumb = nullptr;
        if (heif_image_handle_get_thumbnail(file->primary.get(), id, &thumb).code != heif_error_Ok) continue;
        HandlePtr handle(thumb);
        const int side = std::max(heif_image_handle_get_width(thumb), heif_image_handle_get_height(thumb));
        if (side >= minLongSide && (!best || side < bestSide)) {
            best = std::move(handle);
            bestID = id;
            bestSide = side;
        }
    }
    if (!best) return std::nullopt;
    auto bitmap = decodeHandle(best.get(), data, bestID);
    if (!bitmap) return std::nullopt;
    return std::move(*bitmap);
}

namespace {

heif_error writeToVector(heif_context*, const void* data, std::size_t size, void* userdata) {
    auto* out = static_cast<QByteArray*>(userdata);
    out->append(static_cast<const char*>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

}  // namespace

std::expected<QByteArray, ImageIOError> encodeHeifBytes(const Bitmap& image, int quality, const QByteArray& exif,
                                                        const QByteArray& iccProfile, const char* x265Preset) {
    const auto failed = [](const heif_error& e) { return std::unexpected(heifError(e, ImageIOError::Kind::encodeFailed)); };
    if (image.isNull())
        return std::unexpected(ImageIOError{ImageIOError::Kind::encodeFailed, QStringLiteral("No image to encode")});
    ContextPtr context(heif_context_alloc());
    heif_encoder* rawEncoder = nullptr;
    heif_error error = heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder);
    if (error.code != heif_error_Ok) return failed(error);
    EncoderPtr encoder(rawEncoder);
    heif_encoder_set_lossy_quality(encoder.get(), std::clamp(quality, 0, 100));
    heif_encoder_set_parameter_string(encoder.get(), "preset", x265Preset ? x265Preset : kHeifEncoderPreset);

    const bool alpha = hasTransparency(image);
    heif_image* rawImage = nullptr;
    error = heif_image_create(image.width(), image.height(), heif_colorspace_RGB,
                              alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &rawImage);
    if (error.code != heif_error_Ok) return failed(error);
    ImagePtr heifImage(rawImage);
    error = heif_image_add_plane(heifImage.get(), heif_channel_interleaved, image.width(), image.height(), 8);
    if (error.code != heif_error_Ok) return failed(error);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(heifImage.get(), heif_channel_interleaved, &stride);
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t* src = image.row(y);
        std::uint8_t* dst = plane + std::size_t(y) * std::size_t(stride);
        if (alpha) {
            std::memcpy(dst, src, std::size_t(image.width()) * 4);
        } else {
            for (int x = 0; x < image.width(); ++x) std::memcpy(dst + x * 3, src + x * 4, 3);
        }
    }
    if (!iccProfile.isEmpty())
        heif_image_set_raw_color_profile(heifImage.get(), "prof", iccProfile.constData(), std::size_t(iccProfile.size()));

    heif_image_handle* rawHandle = nullptr;
    error = heif_context_encode_image(context.get(), heifImage.get(), encoder.get(), nullptr, &rawHandle);
    if (error.code != heif_error_Ok) return failed(error);
    HandlePtr handle(rawHandle);
    if (!exif.isEmpty()) {
        error = heif_context_add_exif_metadata(context.get(), handle.get(), exif.constData(), int(exif.size()));
        if (error.code != heif_error_Ok) return failed(error);
    }
    QByteArray bytes;
    heif_writer writer{1, writeToVector};
    error = heif_context_write(context.get(), &writer, &bytes);
    if (error.code != heif_error_Ok) return failed(error);
    return bytes;
}

}  // namespace quill::imageio
