/*
 * Brings decoded pixels into sRGB through lcms2, and supplies an sRGB profile as bytes. A source
 * profile is parsed from embedded bytes or built from known primaries, then a transform to sRGB
 * runs over the pixel buffer in place, in parallel chunks. The conversions return false before
 * touching a pixel, so false means the samples are still in their source colours. A profile's
 * description is asked for only once its tag's record count has been checked.
 */
#include "Platform/ImageIO/ColorProfiles.h"

#include "Platform/Imaging/Parallel.h"

#include <QtEndian>
#include <lcms2.h>

#include <memory>

namespace quill::imageio {
namespace {

// lcms2 handles are plain void pointers; the separate deleter types keep a profile from being
// released as a transform, and release both on every early return.
struct ProfileDeleter {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
struct TransformDeleter {
    void operator()(void* t) const { cmsDeleteTransform(t); }
};
using ProfilePtr = std::unique_ptr<void, ProfileDeleter>;
using TransformPtr = std::unique_ptr<void, TransformDeleter>;

// Null for empty bytes and for bytes lcms2 cannot parse, so callers test the result before use.
ProfilePtr openProfile(const QByteArray& bytes) {
    if (bytes.isEmpty()) return nullptr;
    return ProfilePtr(cmsOpenProfileFromMem(bytes.constData(), cmsUInt32Number(bytes.size())));
}

// Reads four bytes without a bounds check: the caller must know that offset + 4 lies within the
// array.
std::uint32_t be32At(const QByteArray& bytes, std::size_t offset) {
    return qFromBigEndian<std::uint32_t>(bytes.constData() + offset);
}

// Whether the description tag's records fit in the tag. lcms2 allocates a
// multiLocalizedUnicode tag's stated record count (12 bytes each) before reading
// any record, so a 600-byte profile could otherwise ask for gigabytes. A tag it
// cannot read anyway (out of the file, another type) is left to lcms2.
bool descriptionFits(const QByteArray& bytes) {
    constexpr std::size_t kHeaderBytes = 128, kEntryBytes = 12, kRecordBytes = 12, kMlucHeaderBytes = 16;
    constexpr std::uint32_t kDescription = 0x64657363, kMultiLocalized = 0x6D6C7563;  // 'desc', 'mluc'
    const std::size_t size = std::size_t(bytes.size());
    if (size < kHeaderBytes + 4) return true;
    // The tag table follows the header: a 4-byte count, then 12-byte entries of signature, offset
    // and size. The stated count is capped by the entries that fit, at most (600 - 132) / 12 = 39
    // in a 600-byte profile, so the loop never reads past the end.
    const std::size_t count = std::min<std::size_t>(be32At(bytes, kHeaderBytes), (size - kHeaderBytes - 4) / kEntryBytes);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = kHeaderBytes + 4 + i * kEntryBytes;
        if (be32At(bytes, entry) != kDescription) continue;
        const std::size_t offset = be32At(bytes, entry + 4), tagSize = be32At(bytes, entry + 8);
        // Comparing tagSize with size - offset, after offset is known to be no larger than size,
        // cannot wrap as a sum might.
        if (offset > size || tagSize > size - offset || tagSize < kMlucHeaderBytes) continue;
        if (be32At(bytes, offset) != kMultiLocalized) continue;
        const std::uint64_t records = be32At(bytes, offset + 8);
        // Computed in 64 bits, so a 32-bit count times 12 cannot overflow. A 100-byte tag has room
        // for 7 records (16 + 84); 8 would need 112 and is refused.
        if (kMlucHeaderBytes + records * kRecordBytes > tagSize) return false;
    }
    return true;
}

QString description(cmsHPROFILE profile) {
    char buffer[256] = {};
    const cmsUInt32Number n = cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", buffer, sizeof buffer);
    return n > 0 ? QString::fromLatin1(buffer).trimmed() : QString();
}

bool describesSRGB(cmsHPROFILE profile) {
    return description(profile).contains(QLatin1String("sRGB"), Qt::CaseInsensitive);
}

// Runs a transform over the rows in parallel; transforms made with
// cmsFLAGS_NOCACHE may be shared between threads.
void transformRows(cmsHTRANSFORM transform, std::uint8_t* pixels, std::size_t pixelCount) {
    // Counted in pixels. A million pixels make 16 chunks, the last holding the remaining 16960.
    constexpr std::size_t kChunk = 1 << 16;
    const int chunks = int((pixelCount + kChunk - 1) / kChunk);
    imaging::parallelFor(chunks, 1, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t c = begin; c < end; ++c) {
            const std::size_t first = std::size_t(c) * kChunk;
            const std::size_t n = std::min(kChunk, pixelCount - first);
            // Input and output may be the same memory because both formats take four bytes a
            // pixel.
            cmsDoTransform(transform, pixels + first * 4, pixels + first * 4, cmsUInt32Number(n));
        }
    });
}

bool convertFrom(Bitmap& image, cmsHPROFILE source) {
    ProfilePtr srgb(cmsCreate_sRGBProfile());
    // COPY_ALPHA carries the alpha through unchanged; NOCACHE is required because transformRows
    // shares this transform between threads.
    TransformPtr transform(cmsCreateTransform(source, TYPE_RGBA_8, srgb.get(), TYPE_RGBA_8, INTENT_PERCEPTUAL,
                                              cmsFLAGS_COPY_ALPHA | cmsFLAGS_NOCACHE));
    if (!transform) return false;
    transformRows(transform.get(), image.mutableBits(), std::size_t(image.width()) * std::size_t(image.height()));
    return true;
}

}  // namespace

QString iccProfileDescription(const QByteArray& bytes) {
    if (!descriptionFits(bytes)) return {};
    ProfilePtr profile = openProfile(bytes);
    return profile ? description(profile.get()) : QString();
}

bool convertToSRGB(Bitmap& image, const QByteArray& bytes) {
    if (image.isNull()) return false;
    ProfilePtr profile = openProfile(bytes);
    if (!profile || cmsGetColorSpace(profile.get()) != cmsSigRgbData) return false;
    // A profile whose description does not fit is not asked for it, and is converted by its colour
    // data even if it is sRGB.
    if (descriptionFits(bytes) && describesSRGB(profile.get())) return false;
    return convertFrom(image, profile.get());
}

bool convertNclxToSRGB(Bitmap& image, int colorPrimaries) {
    cmsCIExyYTRIPLE primaries;
    switch (colorPrimaries) {
    case 9: primaries = {{0.708, 0.292, 1}, {0.170, 0.797, 1}, {0.131, 0.046, 1}}; break;
    case 11:
    case 12: primaries = {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}; break;
    default: return false;
    }
    if (image.isNull()) return false;
    const cmsCIExyY whitePoint{0.3127, 0.3290, 1};  // D65
    // The sRGB tone curve: HEIF photos with these primaries (Display P3) use it.
    const cmsFloat64Number parameters[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    // Type 4 is a power curve with a linear start: from 0.04045 up it gives ((x + 0.055) /
    // 1.055)^2.4, below that x / 12.92. An input of 0.5 becomes about 0.214 in linear light.
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, parameters);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    ProfilePtr profile(cmsCreateRGBProfile(&whitePoint, &primaries, curves));
    // The three channels share one curve, so it is freed once; the profile holds its own copy.
    cmsFreeToneCurve(curve);
    return profile && convertFrom(image, profile.get());
}

bool convertCmykWithProfile(std::uint8_t* pixels, std::size_t count, bool inverted, const QByteArray& bytes) {
    ProfilePtr profile = openProfile(bytes);
    if (!profile || cmsGetColorSpace(profile.get()) != cmsSigCmykData) return false;
    ProfilePtr srgb(cmsCreate_sRGBProfile());
    // The reversed format reads 255 as no ink instead of full ink.
    TransformPtr transform(cmsCreateTransform(profile.get(), inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, srgb.get(),
                                              TYPE_RGBA_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE));
    if (!transform) return false;
    transformRows(transform.get(), pixels, count);
    // The transform does not write the fourth output byte, which still holds the black sample and
    // would otherwise act as alpha.
    for (std::size_t i = 0; i < count; ++i) pixels[i * 4 + 3] = 255;
    return true;
}

// The static is initialised once even when threads race for it, and the reference stays valid
// afterwards. A failure is kept too, as an empty array.
const QByteArray& sRGBProfileBytes() {
    static const QByteArray bytes = [] {
        ProfilePtr profile(cmsCreate_sRGBProfile());
        cmsUInt32Number size = 0;
        // With no buffer, this call only reports the size needed; the second one writes the bytes.
        if (!profile || !cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0) return QByteArray();
        QByteArray out(qsizetype(size), Qt::Uninitialized);
        if (!cmsSaveProfileToMem(profile.get(), out.data(), &size)) return QByteArray();
        return out;
    }();
    return bytes;
}

}  // namespace quill::imageio
