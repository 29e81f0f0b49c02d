/*
 * Maps an adjustments record to and from JSON and answers questions about its geometry. One table
 * pairs each key with a member pointer; reading and writing both walk it and let overloads picked
 * by the member's type do the conversion. A new member therefore needs a row, and a new member
 * type also needs a variant alternative and both overloads. Reading starts from a default record
 * and corrects two members after the walk. Errors collect in the JsonReader, so a record that was
 * read counts only if its reader is still ok.
 */
#include "Model/EditAdjustments.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <variant>

namespace quill {
namespace {

QString adjustmentKey(const char* name) { return QString::fromLatin1(name); }

// Before the colour mixer, files held one luminance slider per colour; each now
// lands on the luminance of the matching mixer band.
struct LegacyLuminanceKey {
    const char* key;
    ColorMixerBandID band;
};
// One pair differs in name: selectiveCyan feeds the aqua band. A band without a row here keeps its
// default luminance when an older file is read.
constexpr LegacyLuminanceKey kLegacyLuminance[] = {
    {"selectiveRed", ColorMixerBandID::red},     {"selectiveYellow", ColorMixerBandID::yellow},
    {"selectiveGreen", ColorMixerBandID::green}, {"selectiveCyan", ColorMixerBandID::aqua},
    {"selectiveBlue", ColorMixerBandID::blue},   {"selectiveMagenta", ColorMixerBandID::magenta},
};

constexpr double kWaveletStrengthMax = 35;
// Both crop thresholds are compared with a strict "greater than", so a zoom of exactly 1.001 or an
// offset of exactly 0.001 still counts as no crop.
constexpr double kCropZoomThreshold = 1.001;
constexpr double kCropOffsetThreshold = 0.001;

// Reading a member by its type. A missing key keeps the member's default; an
// unknown live denoise method reads as none rather than an unreadable edit; the
// colour mixer falls back to the legacy luminance keys.
void readMember(JsonReader& r, const QString& k, double& value) { r.read(k, value); }
void readMember(JsonReader& r, const QString& k, bool& value) { r.read(k, value); }
void readMember(JsonReader& r, const QString& k, std::optional<double>& value) { r.read(k, value); }
void readMember(JsonReader& r, const QString& k, std::optional<QUuid>& value) { r.read(k, value); }
template <HasRawValues E>
void readMember(JsonReader& r, const QString& k, E& value) { r.readEnum(k, value); }
// Only unknown text becomes none. A value that is not text fails in r.read and stays an error, and
// an absent key leaves the member as it was.
void readMember(JsonReader& r, const QString& k, std::optional<LiveDenoiseMethod>& value) {
    QString method;
    if (r.hasValue(k) && r.read(k, method)) value = enumFromRawValue<LiveDenoiseMethod>(method);
}
// The child reader gathers errors under the nested path. Without the merge the outer reader would
// stay ok and a damaged nested record would pass as a good one.
template <typename Record>
void readRecord(JsonReader& r, const QString& k, Record& value) {
    JsonReader inner = r.child(k);
    value = Record::read(inner);
    r.merge(inner);
}
void readMember(JsonReader& r, const QString& k, LensBlurAdjustments& value) {
    if (r.hasValue(k)) readRecord(r, k, value);
}
void readMember(JsonReader& r, const QString& k, ColorMixer& value) {
    if (r.hasValue(k)) {
        // Beside a mixer the legacy keys are not read; they are still this version's
        // own keys, so a rewrite drops them rather than keeping them as unknown.
        for (const LegacyLuminanceKey& legacy : kLegacyLuminance) r.contains(adjustmentKey(legacy.key));
        return readRecord(r, k, value);
    }
    // Each read writes straight into its band: a file holding only selectiveRed = 0.3 sets red's
    // luminance to 0.3 and leaves the other bands at zero.
    for (const LegacyLuminanceKey& legacy : kLegacyLuminance)
        r.read(adjustmentKey(legacy.key), value.band(legacy.band).luminance);
}

// Writing a member by its type: an empty optional writes nothing.
QJsonValue memberJson(double value) { return value; }
QJsonValue memberJson(bool value) { return value; }
QJsonValue memberJson(const QUuid& value) { return storedUuidText(value); }
QJsonValue memberJson(const ColorMixer& value) { return value.toJson(); }
QJsonValue memberJson(const LensBlurAdjustments& value) { return value.toJson(); }
template <HasRawValues E>
QJsonValue memberJson(E value) { return rawValue(value); }
template <typename T>
QJsonValue memberJson(const std::optional<T>& value) {
    // Undefined is the mark toJson tests before it inserts a key. A null here would be written to
    // the file as a value.
    return value ? memberJson(*value) : QJsonValue(QJsonValue::Undefined);
}

enum class Write { always, unlessDefault };
using AnyMember =
    std::variant<double EditAdjustments::*, bool EditAdjustments::*, PhotoLook EditAdjustments::*,
                 FilmGrainPreset EditAdjustments::*, PhotoFrameStyle EditAdjustments::*,
                 CropAspectRatio EditAdjustments::*, std::optional<double> EditAdjustments::*,
                 std::optional<QUuid> EditAdjustments::*, std::optional<LiveDenoiseMethod> EditAdjustments::*,
                 ColorMixer EditAdjustments::*, LensBlurAdjustments EditAdjustments::*>;
// The variant remembers the member's type, so visiting a row selects the matching readMember or
// memberJson overload. A type without an overload fails to compile rather than being skipped at
// run time.
struct Field {
    const char* key;
    AnyMember member;
    Write write = Write::always;
};

// Every key of the record with its member, in reading order (a reader reports the
// first damaged key). Defaults are the members' own; "unlessDefault" members are
// left out of files while they hold it.
constexpr Field kFields[] = {
    {"exposure", &EditAdjustments::exposure},
    {"contrast", &EditAdjustments::contrast},
    {"highlights", &EditAdjustments::highlights},
    {"shadows", &EditAdjustments::shadows},
    {"blacks", &EditAdjustments::blacks},
    {"whites", &EditAdjustments::whites},
    {"gamma", &EditAdjustments::gamma},
    {"warmth", &EditAdjustments::warmth},
    {"tint", &EditAdjustments::tint},
    {"saturation", &EditAdjustments::saturation},
    {"vibrance", &EditAdjustments::vibrance},
    {"colorMixer", &EditAdjustments::colorMixer},
    {"lutID", &EditAdjustments::lutID},
    {"look", &EditAdjustments::look},
    {"lookIntensity", &EditAdjustments::lookIntensity},
    {"ditherDotSize", &EditAdjustments::ditherDotSize},
    {"vignette", &EditAdjustments::vignette},
    {"filmGrain", &EditAdjustments::filmGrain},
    {"filmGrainStrength", &EditAdjustments::filmGrainStrength},
    {"frameStyle", &EditAdjustments::frameStyle},
    {"frameThickness", &EditAdjustments::frameThickness},
    {"denoise", &EditAdjustments::denoise},
    {"liveDenoiseMethod", &EditAdjustments::liveDenoiseMethod},
    {"waveletDenoiseStrength", &EditAdjustments::waveletDenoiseStrength, Write::unlessDefault},
    {"clarity", &EditAdjustments::clarity},
    {"sharpen", &EditAdjustments::sharpen},
    {"lensBlur", &EditAdjustments::lensBlur},
    {"rotationDegrees", &EditAdjustments::rotationDegrees},
    {"straightenDegrees", &EditAdjustments::straightenDegrees},
    {"flipHorizontal", &EditAdjustments::flipHorizontal},
    {"flipVertical", &EditAdjustments::flipVertical},
    {"cropAspect", &EditAdjustments::cropAspect},
    {"cropZoom", &EditAdjustments::cropZoom},
    {"cropOffsetX", &EditAdjustments::cropOffsetX},
    {"cropOffsetY", &EditAdjustments::cropOffsetY},
    {"cropFreeAspect", &EditAdjustments::cropFreeAspect},
};

}  // namespace

// Built on the first call, which C++ makes thread-safe for a local static. toJson compares against
// this instance to decide which members to leave out.
const EditAdjustments& EditAdjustments::defaultValue() {
    static const EditAdjustments instance{};
    return instance;
}

// EditProfile::stepsFromV2Keys compares older seeds with the denoise and sharpen values set here,
// so changing either number also changes which older profiles gain a gentle clean step.
const EditAdjustments& EditAdjustments::gentleCleanPreset() {
    static const EditAdjustments instance = [] {
        EditAdjustments a;
        a.exposure = 0.08;
        a.contrast = 0.04;
        a.highlights = -0.08;
        a.shadows = 0.12;
        a.warmth = 0.04;
        a.saturation = -0.04;
        a.denoise = 0.35;
        a.clarity = 0.1;
        a.sharpen = 0.22;
        return a;
    }();
    return instance;
}

bool EditAdjustments::isCropActive() const {
    if (cropAspect == CropAspectRatio::free && cropFreeAspect) return true;
    if (cropAspect != CropAspectRatio::original && cropAspect != CropAspectRatio::free) return true;
    // Only `original`, and `free` without a ratio, get this far. For them zoom or offset decides:
    // `original` at zoom 1.2 is an active crop, at zoom 1 with no offset it is not.
    return cropZoom > kCropZoomThreshold || std::fabs(cropOffsetX) > kCropOffsetThreshold ||
           std::fabs(cropOffsetY) > kCropOffsetThreshold;
}

bool EditAdjustments::hasGeometryEdits() const {
    // The frame style counts as geometry here although copyToneAndColor copies it, so copying tone
    // and colour from a framed photo can turn this answer from false to true.
    return !(rotationDegrees == 0) || std::fabs(straightenDegrees) > 0.01 || flipHorizontal || flipVertical ||
           isCropActive() || frameStyle != PhotoFrameStyle::none;
}

// Works on a separate copy so the old geometry can still be read until the final assignment. A
// record rotated by 90 that takes from one with exposure 0.5 ends up with both.
void EditAdjustments::copyToneAndColor(const EditAdjustments& other) {
    // Copy everything, then put the geometry back: a field added later is tone
    // and colour unless it is listed here.
    EditAdjustments copy = other;
    copy.rotationDegrees = rotationDegrees;
    copy.straightenDegrees = straightenDegrees;
    copy.flipHorizontal = flipHorizontal;
    copy.flipVertical = flipVertical;
    copy.cropAspect = cropAspect;
    copy.cropZoom = cropZoom;
    copy.cropOffsetX = cropOffsetX;
    copy.cropOffsetY = cropOffsetY;
    // The ratio must stay with the aspect it belongs to; taking it from `other` could leave a
    // ratio beside a fixed aspect, or a free crop with the wrong shape.
    copy.cropFreeAspect = cropFreeAspect;
    *this = std::move(copy);
}

EditAdjustments EditAdjustments::read(JsonReader& r) {
    EditAdjustments a;
    for (const Field& f : kFields) std::visit([&](auto member) { readMember(r, adjustmentKey(f.key), a.*member); }, f.member);
    // Limits the strength to 0…35: −3 reads as 0, 50 as 35, and 4 stays 4.
    a.waveletDenoiseStrength =
        a.waveletDenoiseStrength <= 0 ? 0 : std::min(a.waveletDenoiseStrength, kWaveletStrengthMax);
    // Waits until the whole table is read, since it needs both members. Equality is exact, so a
    // leftover ratio would make two records with the same crop compare as different.
    if (a.cropAspect != CropAspectRatio::free) a.cropFreeAspect.reset();
    return a;
}

std::expected<EditAdjustments, JsonDecodeError> EditAdjustments::fromJson(const QJsonObject& object) {
    return decodeObject<EditAdjustments>(object);
}

QJsonObject EditAdjustments::toJson() const {
    QJsonObject o;
    for (const Field& f : kFields)
        std::visit(
            [&](auto member) {
                // A strength of 4 is left out and comes back as the default on reading. Changing
                // that default would therefore change what existing files without the key mean.
                if (f.write == Write::unlessDefault && this->*member == defaultValue().*member) return;
                if (const QJsonValue v = memberJson(this->*member); !v.isUndefined()) o.insert(adjustmentKey(f.key), v);
            },
            f.member);
    return o;
}

}  // namespace quill
