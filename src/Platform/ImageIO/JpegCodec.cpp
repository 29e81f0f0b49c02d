// JPEG through libjpeg-turbo: a marker scan for the header and metadata, and
// decoding with DCT scaling so that previews and thumbnails of large photos never
// decode every pixel.
#include "Platform/ImageIO/ImageCodecs.h"
#include "Platform/Imaging/Parallel.h"

#include <cstdio>  // jpeglib.h needs FILE
#include <jerror.h>
#include <jpeglib.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>
#include <optional>
#include <vector>
#include <csetjmp>
#include <cstring>
#include <map>
#include <memory>

namespace quill::imageio {
namespace {

std::uint16_t be16(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }

bool isStartOfFrame(std::uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// A frame header's components (`count` of them in `body`), each with its blocks as an
// interleaved scan covers them (whole MCUs: an upper bound of a scan of that
// component alone), for a frame of `width` × `height`.
struct FrameBlocks {
    struct Component {
        std::uint8_t id = 0;
        std::int64_t blocks = 0;
    };
    std::vector<Component> components;
    std::int64_t blocks = 0;  // all components'
    std::int64_t pixels = 0;  // the MCUs' pixels
};
FrameBlocks frameBlocksOf(const std::uint8_t* body, int count, std::int64_t width, std::int64_t height) {
    int maxH = 1, maxV = 1;
    for (int c = 0; c < count; ++c) {
        maxH = std::max(maxH, body[6 + 3 * c + 1] >> 4);
        maxV = std::max(maxV, body[6 + 3 * c + 1] & 15);
    }
    const std::int64_t mcusAcross = (width + 8 * maxH - 1) / (8 * maxH);
    const std::int64_t mcusDown = (height + 8 * maxV - 1) / (8 * maxV);
    FrameBlocks frame;
    frame.pixels = mcusAcross * 8 * maxH * mcusDown * 8 * maxV;
    for (int c = 0; c < count; ++c) {
        const std::uint8_t sampling = body[6 + 3 * c + 1];
        const std::int64_t blocks = mcusAcross * std::max(1, sampling >> 4) * mcusDown * std::max(1, sampling & 15);
        frame.components.push_back({body[6 + 3 * c], blocks});
        frame.blocks += blocks;
    }
    return frame;
}

ImageIOError corruptJpeg(const QString& what) { return {ImageIOError::Kind::corrupt, what}; }
ImageIOError truncated() {
    return {ImageIOError::Kind::truncated, QStringLiteral("The JPEG file ends before its image data")};
}

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    bool sawPrematureEnd;
    char message[JMSG_LENGTH_MAX];
};

void onFatalError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings that mean the data ends before the image does (the library would fill
// the rest with grey) or that scans are missing stop the decode at once.
void onMessage(j_common_ptr cinfo, int level) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (level >= 0) return;
    cinfo->err->num_warnings++;
    switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
        err->sawPrematureEnd = true;
        std::longjmp(err->jump, 1);
    case JWRN_BOGUS_PROGRESSION:
        (*cinfo->err->format_message)(cinfo, err->message);
        std::longjmp(err->jump, 1);
    default: break;
    }
}

// The largest working memory the decoder may use besides the output bitmap: as much
// as the largest bitmap the pixel budget allows.
constexpr std::int64_t kMaxDecoderMemory = Bitmap::kDefaultPixelBudget * 4;

// Everything libjpeg touches lives here, outside the frame that calls setjmp, so a
// longjmp out of the library skips no destructor.
struct DecompressJob {
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    const std::uint8_t* input = nullptr;
    unsigned long inputSize = 0;
    unsigned scaleNumerator = 8;  // of 8
    bool cmyk = false;
    bool reduced = false;
    int width = 0;  // expected output size
    int height = 0;
    std::uint8_t* output = nullptr;  // given by the caller, or allocated once the data has been checked
    int firstKept = 0;   // output rows before it are decoded and dropped
    int keptRows = -1;   // rows written to `output` from firstKept on (-1: all); later ones are dropped
    Bitmap bitmap;                   // that allocation
    std::optional<ImageIOError> refusal;  // why the decode stopped before decompressing
    bool invertedCmyk = false;
};

// Checks what the frame header asks of memory against what the file can fill and
// what the decoder may use. Called after the header has been read, before the
// library allocates its buffers.
std::optional<ImageIOError> checkFrame(const jpeg_decompress_struct& cinfo) {
    if (cinfo.num_components != 1 && cinfo.num_components != 3 && cinfo.num_components != 4)
        return ImageIOError{ImageIOError::Kind::corrupt,
                            QStringLiteral("The JPEG file has %1 colour components; only 1, 3 or 4 can be read")
                                .arg(cinfo.num_components)};
    const std::int64_t pixels = std::int64_t(cinfo.image_width) * cinfo.image_height;
    // Every scan codes each block of its components with at least one Huffman code
    // (one bit or more), so the entropy-coded bytes bound the pixels: a block of the
    // most subsampled component covers 64 pixels times its subsampling.
    std::int64_t blockPixels = 64;
    std::int64_t multiScanBytes = 0, rowBytes = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        const std::int64_t area = std::max(1, comp.h_samp_factor * comp.v_samp_factor);
        blockPixels = std::max(blockPixels, 64 * cinfo.max_h_samp_factor * cinfo.max_v_samp_factor / area);
        multiScanBytes += std::int64_t(comp.width_in_blocks) * comp.height_in_blocks * DCTSIZE2 * 2;
        rowBytes += std::int64_t(comp.width_in_blocks) * DCTSIZE * comp.v_samp_factor * DCTSIZE * 3;
    }
    if (!cinfo.arith_code && std::int64_t(cinfo.src->bytes_in_buffer) * 8 * blockPixels < pixels)
        return ImageIOError{ImageIOError::Kind::truncated,
                            QStringLiteral("The JPEG file holds too little data for an image of %1×%2 pixels")
                                .arg(cinfo.image_width)
                                .arg(cinfo.image_height)};
    // Progressive and multi-scan files keep every coefficient until the last scan.
    const bool multiScan = cinfo.progressive_mode || cinfo.comps_in_scan < cinfo.num_components;
    const std::int64_t working = rowBytes + (multiScan ? multiScanBytes : 0);
    if (working > kMaxDecoderMemory)
        return ImageIOError{ImageIOError::Kind::tooLarge,
                            QStringLiteral("Decoding this JPEG file would need %1 MB of working memory")
                                .arg(working >> 20)};
    return std::nullopt;
}

// Allocates the output once the library has read the data (progressive files) or at
// least the frame (sequential ones). Every pixel is written, or the decode fails.
bool allocateJpegOutput(DecompressJob& job) {
    auto bitmap = Bitmap::allocateForOverwrite(job.width, job.height);
    if (!bitmap) {
        job.refusal = ImageIOError{ImageIOError::Kind::tooLarge, bitmap.error().message};
        return false;
    }
    job.bitmap = std::move(*bitmap);
    job.output = job.bitmap.mutableBits();
    return true;
}

bool runDecompress(DecompressJob& job) {
    jpeg_decompress_struct& cinfo = job.cinfo;
    cinfo.err = jpeg_std_error(&job.err.pub);
    job.err.pub.error_exit = onFatalError;
    job.err.pub.emit_message = onMessage;
    job.err.sawPrematureEnd = false;
    job.err.message[0] = 0;
    if (setjmp(job.err.jump)) return false;
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = long(kMaxDecoderMemory);  // beyond it the library fails instead of allocating
    jpeg_mem_src(&cinfo, job.input, job.inputSize);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 14, 0xFFFF);  // Adobe: tells inverted CMYK
    jpeg_read_header(&cinfo, TRUE);
    if ((job.refusal = checkFrame(cinfo))) return false;
    cinfo.scale_num = job.scaleNumerator;
    cinfo.scale_denom = 8;
    if (job.reduced) {
        // Reduced decodes feed previews and thumbnails that are shrunk further:
        // the faster transform and plain upsampling cost nothing visible there.
        cinfo.dct_method = JDCT_IFAST;
        cinfo.do_fancy_upsampling = FALSE;
    }
    if (job.cmyk) {
        cinfo.out_color_space = JCS_CMYK;
    } else {
        cinfo.out_color_space = JCS_EXT_RGBA;
    }
    job.invertedCmyk = cinfo.saw_Adobe_marker;
    jpeg_start_decompress(&cinfo);  // multi-scan files are read to the end here
    if (cinfo.output_width != JDIMENSION(job.width) || cinfo.output_height != JDIMENSION(job.height) ||
        cinfo.output_components != 4) {
        job.refusal = corruptJpeg(QStringLiteral("The JPEG frame size is inconsistent"));
        return false;
    }
    if (!job.output && !allocateJpegOutput(job)) return false;
    const JDIMENSION rowBytes = cinfo.output_width * 4;
    const std::int64_t keptEnd = job.keptRows < 0 ? job.height : std::int64_t(job.firstKept) + job.keptRows;
    std::vector<std::uint8_t> dropped(job.firstKept > 0 || keptEnd < job.height ? rowBytes : 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[8];
        const JDIMENSION first = cinfo.output_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(8, cinfo.output_height - first);
        for (JDIMENSION i = 0; i < count; ++i) {
            const std::int64_t row = std::int64_t(first + i);
            rows[i] = row >= job.firstKept && row < keptEnd ? job.output + std::size_t(row - job.firstKept) * rowBytes
                                                              : dropped.data();
        }
        if (jpeg_read_scanlines(&cinfo, rows, count) == 0) {
            job.err.sawPrematureEnd = true;
            return false;
        }
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

// Plain CMYK to RGB for files without a CMYK profile; Adobe files store inverted ink.
void cmykToRgbInPlace(std::uint8_t* p, std::size_t pixels, bool inverted) {
    for (std::size_t i = 0; i < pixels; ++i, p += 4) {
        int c = p[0], m = p[1], y = p[2], k = p[3];
        if (!inverted) {
            c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        }
        p[0] = std::uint8_t((c * k + 127) / 255);
        p[1] = std::uint8_t((m * k + 127) / 255);
        p[2] = std::uint8_t((y * k + 127) / 255);
        p[3] = 255;
    }
}

}  // namespace

bool convertCmykWithProfile(std::uint8_t* pixels, std::size_t count, bool inverted, const QByteArray& profile);

std::expected<ImageHeader, ImageIOError> readJpegHeader(QByteArrayView data) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    const std::size_t size = std::size_t(data.size());
    if (size < 4 || p[0] != 0xFF || p[1] != 0xD8) return std::unexpected(corruptJpeg(QStringLiteral("Not a JPEG file")));
    ImageHeader header;
    std::map<int, QByteArray> iccChunks;
    int iccChunkCount = 0;
    bool sawFrame = false;
    bool sequential = false;
    int frameComponents = 0, restartInterval = 0, maxH = 1, maxV = 1;
    std::size_t sofHeightOffset = 0, entropyStart = 0;
    std::size_t pos = 2;
    while (pos + 4 <= size) {
        if (p[pos] != 0xFF) return std::unexpected(corruptJpeg(QStringLiteral("The JPEG file has a damaged marker")));
        std::uint8_t marker = p[pos + 1];
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            pos += 2;
            continue;
        }
        if (marker == 0xDA && pos + 5 <= size) {  // start of scan: the header ends here
            const std::size_t length = be16(p + pos + 2);
            if (p[pos + 4] == frameComponents && pos + 2 + length <= size) entropyStart = pos + 2 + length;
            break;
        }
        if (marker == 0xD9 || marker == 0xDA) break;
        const std::size_t length = be16(p + pos + 2);
        if (length < 2) return std::unexpected(corruptJpeg(QStringLiteral("The JPEG file has a damaged marker")));
        if (pos + 2 + length > size) return std::unexpected(truncated());
        const std::uint8_t* body = p + pos + 4;
        const std::size_t bodySize = length - 2;
        if (isStartOfFrame(marker)) {
            if (bodySize < 6) return std::unexpected(corruptJpeg(QStringLiteral("The JPEG frame header is damaged")));
            header.depth = body[0];
            header.height = be16(body + 1);
            header.width = be16(body + 3);
            const int components = body[5];
            if (components != 1 && components != 3 && components != 4)
                return std::unexpected(corruptJpeg(
                    QStringLiteral("The JPEG file has %1 colour components; only 1, 3 or 4 can be read").arg(components)));
            header.colorModel = components == 1 ? ColorModel::gray : components == 4 ? ColorModel::cmyk : ColorModel::rgb;
            sawFrame = true;
            sequential = marker == 0xC0 || marker == 0xC1;
            frameComponents = components;
            sofHeightOffset = std::size_t(body - p) + 1;
            for (int c = 0; c < components && bodySize >= std::size_t(6 + 3 * c + 3); ++c) {
                maxH = std::max(maxH, body[6 + 3 * c + 1] >> 4);
                maxV = std::max(maxV, body[6 + 3 * c + 1] & 15);
            }
        } else if (marker == 0xDD && bodySize >= 2) {
            restartInterval = be16(body);
        } else if (marker == 0xE0 && bodySize >= 12 && std::memcmp(body, "JFIF\0", 5) == 0) {
            header.jfif[ImageProperty::jfifVersion] = QVariantList{int(body[5]), int(body[6] / 10), int(body[6] % 10)};
            header.jfif[ImageProperty::jfifDensityUnit] = int(body[7]);
            header.jfif[ImageProperty::jfifXDensity] = int(be16(body + 8));
            header.jfif[ImageProperty::jfifYDensity] = int(be16(body + 10));
        } else if (marker == 0xE1 && bodySize > 6 && std::memcmp(body, "Exif\0", 5) == 0 && header.exif.isEmpty()) {
            header.exif = QByteArray(reinterpret_cast<const char*>(body + 6), qsizetype(bodySize - 6));
        } else if (marker == 0xE2 && bodySize > 14 && std::memcmp(body, "ICC_PROFILE\0", 12) == 0) {
            iccChunkCount = body[13];
            iccChunks[body[12]] = QByteArray(reinterpret_cast<const char*>(body + 14), qsizetype(bodySize - 14));
        }
        pos += 2 + length;
    }
    if (!sawFrame) {
        if (pos + 4 > size) return std::unexpected(truncated());
        return std::unexpected(corruptJpeg(QStringLiteral("The JPEG file has no frame header")));
    }
    if (header.width == 0 || header.height == 0)
        return std::unexpected(corruptJpeg(QStringLiteral("The JPEG file states no image size")));
    if (iccChunkCount > 0 && int(iccChunks.size()) == iccChunkCount) {
        for (auto& [index, chunk] : iccChunks) header.iccProfile += chunk;
    }
    if (sequential && restartInterval > 0 && entropyStart > 0 && header.colorModel != ColorModel::cmyk) {
        ImageHeader::JpegLayout layout;
        layout.restartInterval = restartInterval;
        layout.mcuWidth = frameComponents == 1 ? 8 : 8 * maxH;
        layout.mcuHeight = frameComponents == 1 ? 8 : 8 * maxV;
        layout.sofHeightOffset = sofHeightOffset;
        layout.entropyStart = entropyStart;
        header.jpegLayout = layout;
    }
    return header;
}

JpegStreamWork jpegStreamWork(QByteArrayView stream) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(stream.data());
    const std::size_t size = std::size_t(stream.size());
    JpegStreamWork work{.codedBytes = std::int64_t(size)};
    if (size < 4 || p[0] != 0xFF || p[1] != 0xD8) {
        work.codedBytes = 0;
        return work;
    }
    // The frame's components (the first frame header, as libjpeg reads it).
    std::optional<FrameBlocks> frame;
    std::int64_t scanBlocks = 0;
    const auto readFrame = [&](const std::uint8_t* body, std::size_t bodySize) {
        if (bodySize < 6) return;
        frame = frameBlocksOf(body, std::min<int>(body[5], int(bodySize - 6) / 3), be16(body + 3), be16(body + 1));
    };
    const auto readScan = [&](const std::uint8_t* body, std::size_t bodySize) {
        if (bodySize < 1) return;
        const int count = std::min<int>(body[0], int(bodySize - 1) / 2);
        for (int i = 0; i < count && frame; ++i)
            for (const FrameBlocks::Component& c : frame->components)
                if (c.id == body[1 + 2 * i]) {
                    scanBlocks += c.blocks;
                    break;
                }
    };
    // Marker segments up to the first scan, then entropy-coded data (where 0xFF is
    // stuffed or a restart marker) and the segments between scans, to the end marker.
    std::size_t pos = 2;
    bool inScan = false;
    while (pos + 1 < size) {
        if (inScan) {
            const void* ff = std::memchr(p + pos, 0xFF, size - pos);
            if (!ff) break;
            pos = std::size_t(static_cast<const std::uint8_t*>(ff) - p);
            if (pos + 1 >= size) break;
        } else if (p[pos] != 0xFF) {
            break;
        }
        const std::uint8_t marker = p[pos + 1];
        if (marker == 0xD9) {
            work.codedBytes = std::int64_t(pos + 2);
            break;
        }
        if (marker == 0xFF) {
            ++pos;
        } else if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            pos += 2;
        } else {
            if (pos + 4 > size) break;
            const std::size_t length = be16(p + pos + 2);
            if (length >= 2 && pos + 2 + length <= size) {
                if (isStartOfFrame(marker) && !frame) readFrame(p + pos + 4, length - 2);
                if (marker == 0xDA) readScan(p + pos + 4, length - 2);
            }
            pos += 2 + length;
            inScan = inScan || marker == 0xDA;
        }
    }
    if (frame && frame->blocks > 0) work.passes = std::max(1.0, double(scanBlocks) / double(frame->blocks));
    return work;
}

std::expected<DecodeCost, ImageIOError> jpegDecodeCost(QByteArrayView data, const ImageHeader& header) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    const std::size_t size = std::size_t(data.size());
    // The frame header (the first, as libjpeg reads it): its sampling factors size
    // the blocks. Progressive frames, and sequential ones whose first scan holds
    // fewer components than the frame, keep every coefficient until the last scan.
    std::size_t pos = 2;
    std::int64_t pixels = 0, blocks = 0;
    int components = 0;
    bool progressive = false;
    while (pos + 4 <= size && p[pos] == 0xFF) {
        const std::uint8_t marker = p[pos + 1];
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (marker == 0xD9) break;
        const std::size_t length = be16(p + pos + 2);
        if (marker == 0xDA) {
            if (components == 0 || pos + 5 > size) break;
            const bool everyCoefficient = progressive || p[pos + 4] < components;
            const JpegStreamWork work = jpegStreamWork(data);
            return DecodeCost{.format = ImageFileFormat::jpeg,
                              .decodedPixels = pixels,
                              .bytesAllocated = header.width * header.height * 4 + (everyCoefficient ? blocks * DCTSIZE2 * 2 : 0),
                              .codedBytes = work.codedBytes - std::int64_t(pos),
                              .passes = work.passes};
        }
        if (isStartOfFrame(marker) && components == 0 && length >= 8 && pos + 2 + length <= size) {
            const std::uint8_t* body = p + pos + 4;
            components = std::min<int>(body[5], int(length - 8) / 3);
            progressive = marker != 0xC0 && marker != 0xC1;
            const FrameBlocks frame = frameBlocksOf(body, components, header.width, header.height);
            pixels = frame.pixels;
            blocks = frame.blocks;
        }
        pos += 2 + length;
    }
    return std::unexpected(truncated());
}

namespace {

// Decodes at a DCT scale of numerator/8 into `output` (width × height × 4 bytes)
// or, when that is null, into a bitmap allocated once the data has been checked.
std::expected<Bitmap, ImageIOError> decodeInto(QByteArrayView data, unsigned numerator, bool reduced, bool cmyk,
                                               std::uint8_t* output, int width, int height,
                                               bool* invertedCmyk = nullptr, int firstKept = 0, int keptRows = -1) {
    auto job = std::make_unique<DecompressJob>();
    job->input = reinterpret_cast<const std::uint8_t*>(data.data());
    job->inputSize = static_cast<unsigned long>(data.size());
    job->scaleNumerator = numerator;
    job->reduced = reduced;
    job->cmyk = cmyk;
    job->width = width;
    job->height = height;
    job->output = output;
    job->firstKept = firstKept;
    job->keptRows = keptRows;
    const bool finished = runDecompress(*job);
    if (invertedCmyk) *invertedCmyk = job->invertedCmyk;
    jpeg_destroy_decompress(&job->cinfo);
    if (job->err.sawPrematureEnd) return std::unexpected(truncated());
    if (job->refusal) return std::unexpected(*job->refusal);
    if (!finished)
        return std::unexpected(
            corruptJpeg(QStringLiteral("The JPEG data is damaged: %1").arg(QString::fromLatin1(job->err.message))));
    return std::move(job->bitmap);
}

// Restart markers split the entropy-coded data into intervals that decode
// independently. Bands of whole MCU rows that start on an interval are made into
// small JPEG streams of their own (the header with the band's height, the band's
// intervals with their markers renumbered from 0) and decoded side by side.
// Full-size decodes smooth the colour upsampling across MCU rows, so there each
// band's stream also holds a step of MCU rows above and below it, decoded only for
// that context and dropped: the band's own rows come out as the plain decoder's.
bool decodeBandsInParallel(QByteArrayView data, const ImageHeader& header, unsigned numerator, bool reduced,
                           std::uint8_t* output, int outWidth) {
    const ImageHeader::JpegLayout& layout = *header.jpegLayout;
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    const std::size_t size = std::size_t(data.size());
    const std::int64_t mcusPerRow = (header.width + layout.mcuWidth - 1) / layout.mcuWidth;
    const std::int64_t mcuRows = (header.height + layout.mcuHeight - 1) / layout.mcuHeight;
    const std::int64_t interval = layout.restartInterval;
    const std::int64_t intervalCount = (mcusPerRow * mcuRows + interval - 1) / interval;

    std::vector<std::size_t> starts{layout.entropyStart}, ends;
    starts.reserve(std::size_t(intervalCount) + 1);
    std::size_t end = 0;
    for (std::size_t i = layout.entropyStart; i + 1 < size; ++i) {
        if (p[i] != 0xFF) continue;
        const std::uint8_t b = p[i + 1];
        if (b == 0x00) {
            ++i;
        } else if (b == 0xFF) {
            continue;  // fill byte before a marker
        } else if (b >= 0xD0 && b <= 0xD7) {
            ends.push_back(i);
            starts.push_back(i + 2);
            ++i;
        } else if (b == 0xD9) {
            end = i;
            break;
        } else {
            return false;  // another marker inside the scan: leave it to the plain decoder
        }
    }
    if (end == 0 || std::int64_t(starts.size()) != intervalCount) return false;
    ends.push_back(end);

    // Band edges must fall on MCU rows that begin an interval.
    const std::int64_t rowsPerStep = std::lcm(mcusPerRow, interval) / mcusPerRow;
    const std::int64_t steps = mcuRows / rowsPerStep;
    const int threads = imaging::pixelThreadBudget();
    const std::int64_t bands = std::min<std::int64_t>(std::min<std::int64_t>(threads, 16), steps);
    if (bands < 2) return false;
    const std::int64_t stepsPerBand = (steps + bands - 1) / bands;

    QByteArray prefix(reinterpret_cast<const char*>(p), qsizetype(layout.entropyStart));
    std::atomic<bool> ok{true};
    cv::parallel_for_(cv::Range(0, int(bands)), [&](const cv::Range& range) {
        for (int band = range.start; band < range.end && ok; ++band) {
            const std::int64_t r0 = std::min(mcuRows, band * stepsPerBand * rowsPerStep);
            const std::int64_t r1 = band == bands - 1 ? mcuRows : std::min(mcuRows, (band + 1) * stepsPerBand * rowsPerStep);
            if (r0 >= r1) continue;
            const std::int64_t context = reduced ? 0 : rowsPerStep;
            const std::int64_t s0 = std::max<std::int64_t>(0, r0 - context);
            const std::int64_t s1 = std::min(mcuRows, r1 + context);
            const std::int64_t first = s0 * mcusPerRow / interval;
            const std::int64_t last = s1 == mcuRows ? intervalCount : s1 * mcusPerRow / interval;
            const std::int64_t y0 = s0 * layout.mcuHeight;
            const std::int64_t bandHeight = std::min<std::int64_t>(header.height, s1 * layout.mcuHeight) - y0;
            const std::int64_t keptY0 = r0 * layout.mcuHeight;
            const std::int64_t keptY1 = std::min<std::int64_t>(header.height, r1 * layout.mcuHeight);
            QByteArray stream = prefix;
            stream[qsizetype(layout.sofHeightOffset)] = char((bandHeight >> 8) & 0xFF);
            stream[qsizetype(layout.sofHeightOffset + 1)] = char(bandHeight & 0xFF);
            for (std::int64_t j = first; j < last; ++j) {
                if (j > first) stream.append(char(0xFF)).append(char(0xD0 + ((j - first - 1) & 7)));
                stream.append(reinterpret_cast<const char*>(p + starts[std::size_t(j)]),
                              qsizetype(ends[std::size_t(j)] - starts[std::size_t(j)]));
            }
            stream.append(char(0xFF)).append(char(0xD9));
            // Band edges fall on MCU rows, whole multiples of 8 pixels, so each scale
            // divides them exactly.
            const std::int64_t outY0 = y0 * numerator / 8;
            const int outRows = int((bandHeight * numerator + 7) / 8);
            const std::int64_t keptOutY0 = keptY0 * numerator / 8;
            const int keptOutRows = int((keptY1 * numerator + 7) / 8 - keptOutY0);
            if (!decodeInto(stream, numerator, reduced, false,
                            output + std::size_t(keptOutY0) * std::size_t(outWidth) * 4, outWidth, outRows, nullptr,
                            int(keptOutY0 - outY0), keptOutRows))
                ok = false;
        }
    });
    return ok;
}

}  // namespace

std::expected<Bitmap, ImageIOError> decodeJpeg(QByteArrayView data, const ImageHeader& header, int minLongSide,
                                               bool allowParallel) {
    // The smallest DCT scale (1/8, 1/4 or 1/2: the ones with fast transforms)
    // whose output still reaches the requested long side.
    unsigned numerator = 8;
    const std::int64_t longSide = std::max(header.width, header.height);
    if (minLongSide > 0) {
        for (unsigned m : {1u, 2u, 4u}) {
            if ((longSide * m + 7) / 8 >= minLongSide) {
                numerator = m;
                break;
            }
        }
    }
    const int width = int((header.width * numerator + 7) / 8);
    const int height = int((header.height * numerator + 7) / 8);
    const bool reduced = minLongSide > 0;
    // Each restart interval holds at least one bit per MCU, so bands are tried only
    // when the data could fill the image.
    if (allowParallel && header.jpegLayout) {
        const ImageHeader::JpegLayout& layout = *header.jpegLayout;
        const std::int64_t dataBits = (std::int64_t(data.size()) - std::int64_t(layout.entropyStart)) * 8;
        if (dataBits * layout.mcuWidth * layout.mcuHeight >= header.width * header.height) {
            auto bitmap = Bitmap::allocateForOverwrite(width, height);
            if (!bitmap) return std::unexpected(ImageIOError{ImageIOError::Kind::tooLarge, bitmap.error().message});
            if (decodeBandsInParallel(data, header, numerator, reduced, bitmap->mutableBits(), width))
                return std::move(*bitmap);
        }
    }
    const bool cmyk = header.colorModel == ColorModel::cmyk;
    bool inverted = false;
    auto bitmap = decodeInto(data, numerator, reduced, cmyk, nullptr, width, height, &inverted);
    if (!bitmap) return bitmap;
    if (cmyk) {
        const std::size_t count = std::size_t(width) * std::size_t(height);
        if (header.iccProfile.isEmpty() || !convertCmykWithProfile(bitmap->mutableBits(), count, inverted, header.iccProfile))
            cmykToRgbInPlace(bitmap->mutableBits(), count, inverted);
    }
    return std::move(*bitmap);
}

namespace {

// One band of rows encoded as a JPEG stream of its own. Only the first band's
// stream carries the metadata: the other bands' headers are dropped.
struct CompressJob {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    const std::uint8_t* rows;  // RGBX, the band's top row first
    std::int64_t stride;
    int width;
    int height;
    int quality;
    const QByteArray* exif;  // none when null
    const QByteArray* icc;   // none when null
    const PrintResolution* resolution;  // none when null
    unsigned char* buffer;
    unsigned long bufferSize;
};

// JFIF density in dots per inch: whole numbers from 1 to 65535.
std::optional<std::pair<UINT16, UINT16>> jfifDensity(const PrintResolution* resolution) {
    if (!resolution) return std::nullopt;
    const double x = std::round(resolution->dpiWidth), y = std::round(resolution->dpiHeight);
    if (!(x >= 1 && x <= 65535 && y >= 1 && y <= 65535)) return std::nullopt;
    return std::pair{UINT16(x), UINT16(y)};
}

bool runCompress(CompressJob& job) {
    jpeg_compress_struct& cinfo = job.cinfo;
    cinfo.err = jpeg_std_error(&job.err.pub);
    job.err.pub.error_exit = onFatalError;
    job.err.pub.emit_message = onMessage;
    job.err.message[0] = 0;
    if (setjmp(job.err.jump)) return false;
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &job.buffer, &job.bufferSize);
    cinfo.image_width = JDIMENSION(job.width);
    cinfo.image_height = JDIMENSION(job.height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_RGBX;  // JPEG has no alpha: it is dropped
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, job.quality, TRUE);
    // A restart marker per row of blocks costs a few bytes a row and lets readers
    // (ours included) decode previews of the file in parallel bands, and the
    // encoder encode bands in parallel.
    cinfo.restart_in_rows = 1;
    if (const auto density = jfifDensity(job.resolution)) {
        cinfo.write_JFIF_header = TRUE;
        cinfo.density_unit = 1;  // dots per inch
        cinfo.X_density = density->first;
        cinfo.Y_density = density->second;
    }
    jpeg_start_compress(&cinfo, TRUE);
    if (job.exif && !job.exif->isEmpty()) {
        QByteArray app1 = QByteArray("Exif\0\0", 6) + *job.exif;
        // Exif that does not fit one segment is dropped rather than written broken.
        if (app1.size() <= 65533)
            jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(app1.constData()),
                              unsigned(app1.size()));
    }
    if (job.icc && !job.icc->isEmpty())
        jpeg_write_icc_profile(&cinfo, reinterpret_cast<const JOCTET*>(job.icc->constData()), unsigned(job.icc->size()));
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rows[16];
        const JDIMENSION count = std::min<JDIMENSION>(16, cinfo.image_height - cinfo.next_scanline);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = const_cast<JSAMPROW>(job.rows + std::int64_t(cinfo.next_scanline + i) * job.stride);
        jpeg_write_scanlines(&cinfo, rows, count);
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

// Where the entropy-coded data of a stream written by runCompress begins (just after
// its start-of-scan segment) and where its frame header states the height; nullopt
// for a stream that is not shaped so.
struct StreamLayout {
    std::size_t entropyStart;
    std::size_t heightOffset;
};
std::optional<StreamLayout> streamLayout(const std::uint8_t* p, std::size_t size) {
    std::size_t pos = 2, heightOffset = 0;
    while (pos + 4 <= size && p[pos] == 0xFF) {
        const std::uint8_t marker = p[pos + 1];
        const std::size_t length = be16(p + pos + 2);
        if (pos + 2 + length > size) return std::nullopt;
        if (isStartOfFrame(marker)) heightOffset = pos + 5;
        if (marker == 0xDA) {
            if (heightOffset == 0) return std::nullopt;
            return StreamLayout{pos + 2 + length, heightOffset};
        }
        pos += 2 + length;
    }
    return std::nullopt;
}

}  // namespace

// Bands start on rows that are multiples of kGroupRows: eight rows of blocks at the
// largest (4:2:0) block height. The restart markers inside every band then carry the
// numbers the whole file gives them (they count 0…7 from the top), and the marker
// between two bands is always RST7. With fixed Huffman tables and the coefficients'
// prediction reset at every restart, each band's entropy-coded data is exactly the
// data a single encoder writes for those rows, so the joined file is byte for byte
// the file one encoder would write.
JpegStreamEncoder::JpegStreamEncoder(int width, int height, int quality, QByteArray exif, QByteArray iccProfile,
                                     std::optional<PrintResolution> resolution, int maxBands)
    : width_(width),
      height_(height),
      quality_(std::clamp(quality, 1, 100)),
      maxBands_(maxBands > 0 ? maxBands : imaging::pixelThreadBudget()),
      exif_(std::move(exif)),
      icc_(std::move(iccProfile)),
      resolution_(resolution) {
    if (width <= 0 || height <= 0)
        error_ = ImageIOError{ImageIOError::Kind::encodeFailed, QStringLiteral("No image to encode")};
    else if (width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION)
        error_ = ImageIOError{ImageIOError::Kind::encodeFailed, QStringLiteral("The image is too large for a JPEG file")};
}

JpegStreamEncoder::~JpegStreamEncoder() = default;

std::expected<void, ImageIOError> JpegStreamEncoder::addRows(const std::uint8_t* rows, std::int64_t stride, int count) {
    if (error_) return std::unexpected(*error_);
    if (count < 0 || count > height_ - rowsTaken_) {
        error_ = ImageIOError{ImageIOError::Kind::encodeFailed, QStringLiteral("More rows than the image has")};
        return std::unexpected(*error_);
    }
    const qsizetype rowBytes = qsizetype(width_) * 4;
    const auto keep = [&](int from, int to) {
        if (pending_.isEmpty()) pending_.reserve(rowBytes * kGroupRows);
        for (int i = from; i < to; ++i)
            pending_.append(reinterpret_cast<const char*>(rows + std::int64_t(i) * stride), rowBytes);
        rowsTaken_ += to - from;
    };
    int used = 0;
    if (!pending_.isEmpty()) {  // complete the group begun by earlier rows
        const int pendingRows = int(pending_.size() / rowBytes);
        used = std::min(count, kGroupRows - pendingRows);
        keep(0, used);
        if (pendingRows + used == kGroupRows || rowsTaken_ == height_) {
            encodeBands(reinterpret_cast<const std::uint8_t*>(pending_.constData()), rowBytes, pendingRows + used);
            pending_.clear();
        }
    }
    if (pending_.isEmpty()) {  // whole groups (and the image's last rows) straight from the caller's rows
        const int left = count - used;
        const int direct = rowsTaken_ + left == height_ ? left : left / kGroupRows * kGroupRows;
        encodeBands(rows + std::int64_t(used) * stride, stride, direct);
        rowsTaken_ += direct;
        used += direct;
        keep(used, count);
    }
    if (error_) return std::unexpected(*error_);
    return {};
}

void JpegStreamEncoder::encodeBands(const std::uint8_t* rows, std::int64_t stride, int count) {
    if (error_ || count <= 0) return;
    const int groups = (count + kGroupRows - 1) / kGroupRows;
    const int bands = std::max(1, std::min(groups, maxBands_));
    const int groupsPerBand = (groups + bands - 1) / bands;
    const int firstRow = rowsEncoded_;
    std::vector<QByteArray> streams(static_cast<std::size_t>(bands));
    std::vector<std::optional<ImageIOError>> errors(static_cast<std::size_t>(bands));
    const auto encodeBand = [&](std::int64_t b) {
        const int r0 = int(b) * groupsPerBand * kGroupRows;
        const int r1 = std::min(count, r0 + groupsPerBand * kGroupRows);
        if (r0 >= r1) return;
        auto job = std::make_unique<CompressJob>();
        std::memset(job.get(), 0, sizeof(CompressJob));
        job->rows = rows + std::int64_t(r0) * stride;
        job->stride = stride;
        job->width = width_;
        job->height = r1 - r0;
        job->quality = quality_;
        const bool first = firstRow + r0 == 0;
        job->exif = first ? &exif_ : nullptr;
        job->icc = first ? &icc_ : nullptr;
        job->resolution = first && resolution_ ? &*resolution_ : nullptr;
        const bool ok = runCompress(*job);
        const QString message = QString::fromLatin1(job->err.message);
        jpeg_destroy_compress(&job->cinfo);
        if (ok && job->buffer)
            streams[std::size_t(b)] = QByteArray(reinterpret_cast<const char*>(job->buffer), qsizetype(job->bufferSize));
        std::free(job->buffer);
        if (!ok)
            errors[std::size_t(b)] = ImageIOError{ImageIOError::Kind::encodeFailed,
                                                  QStringLiteral("JPEG encoding failed: %1").arg(message)};
    };
    if (bands == 1)
        encodeBand(0);
    else
        imaging::parallelFor(bands, 1, [&](std::int64_t b0, std::int64_t b1) {
            for (std::int64_t b = b0; b < b1; ++b) encodeBand(b);
        });
    for (std::size_t b = 0; b < streams.size() && !error_; ++b) {
        if (errors[b]) {
            error_ = errors[b];
            break;
        }
        const QByteArray& stream = streams[b];
        if (stream.isEmpty()) continue;
        const auto* p = reinterpret_cast<const std::uint8_t*>(stream.constData());
        const auto layout = streamLayout(p, std::size_t(stream.size()));
        const std::size_t size = std::size_t(stream.size());
        if (!layout || size < layout->entropyStart + 2 || p[size - 2] != 0xFF || p[size - 1] != 0xD9) {
            error_ = ImageIOError{ImageIOError::Kind::encodeFailed, QStringLiteral("JPEG encoding failed")};
            break;
        }
        if (output_.isEmpty()) {
            output_ = stream.left(qsizetype(layout->entropyStart));
            output_[qsizetype(layout->heightOffset)] = char((height_ >> 8) & 0xFF);
            output_[qsizetype(layout->heightOffset + 1)] = char(height_ & 0xFF);
        } else {
            output_.append(char(0xFF)).append(char(0xD7));  // bands end after a multiple of eight rows of blocks
        }
        output_.append(stream.constData() + layout->entropyStart, qsizetype(size - layout->entropyStart - 2));
    }
    rowsEncoded_ += count;
    if (rowsEncoded_ == height_ && !error_) output_.append(char(0xFF)).append(char(0xD9));
}

std::expected<QByteArray, ImageIOError> JpegStreamEncoder::finish() {
    if (error_) return std::unexpected(*error_);
    if (rowsEncoded_ != height_)
        return std::unexpected(
            ImageIOError{ImageIOError::Kind::encodeFailed, QStringLiteral("The image's rows were not all given")});
    return std::move(output_);
}

std::expected<QByteArray, ImageIOError> encodeJpegBytes(const Bitmap& image, int quality, const QByteArray& exif,
                                                        const QByteArray& iccProfile,
                                                        std::optional<PrintResolution> resolution, int maxBands) {
    if (image.isNull())
        return std::unexpected(ImageIOError{ImageIOError::Kind::encodeFailed, QStringLiteral("No image to encode")});
    JpegStreamEncoder encoder(image.width(), image.height(), quality, exif, iccProfile, resolution, maxBands);
    if (auto ok = encoder.addRows(image.bits(), image.bytesPerRow(), image.height()); !ok)
        return std::unexpected(ok.error());
    return encoder.finish();
}

}  // namespace quill::imageio
