#include "Model/EditAdjustments.h"

#include <QJsonValue>

#include <cmath>

namespace quill {
namespace {

QString key(const char* name) { return QString::fromLatin1(name); }

// The tone and colour numbers, fields 1–11, in declaration order.
struct NumberField {
    const char* key;
    double EditAdjustments::* field;
};
constexpr NumberField kToneAndColor[] = {
    {"exposure", &EditAdjustments::exposure},     {"contrast", &EditAdjustments::contrast},
    {"highlights", &EditAdjustments::highlights}, {"shadows", &EditAdjustments::shadows},
    {"blacks", &EditAdjustments::blacks},         {"whites", &EditAdjustments::whites},
    {"gamma", &EditAdjustments::gamma},           {"warmth", &EditAdjustments::warmth},
    {"tint", &EditAdjustments::tint},             {"saturation", &EditAdjustments::saturation},
    {"vibrance", &EditAdjustments::vibrance},
};

// Before the colour mixer, files held one luminance slider per colour; each now
// lands on the luminance of the matching mixer band.
struct LegacyLuminanceKey {
    const char* key;
    ColorMixerBandID band;
};
constexpr LegacyLuminanceKey kLegacyLuminance[] = {
    {"selectiveRed", ColorMixerBandID::red},   {"selectiveYellow", ColorMixerBandID::yellow},
    {"selectiveGreen", ColorMixerBandID::green}, {"selectiveCyan", ColorMixerBandID::aqua},
    {"selectiveBlue", ColorMixerBandID::blue}, {"selectiveMagenta", ColorMixerBandID::magenta},
};

constexpr double kWaveletStrengthDefault = 4;
constexpr double kWaveletStrengthMax = 35;
constexpr double kCropZoomThreshold = 1.001;
constexpr double kCropOffsetThreshold = 0.001;


}  // namespace

const EditAdjustments& EditAdjustments::defaultValue() {
    static const EditAdjustments instance{};
    return instance;
}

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
    return cropZoom > kCropZoomThreshold || std::fabs(cropOffsetX) > kCropOffsetThreshold ||
           std::fabs(cropOffsetY) > kCropOffsetThreshold;
}

bool EditAdjustments::hasGeometryEdits() const {
    return !(rotationDegrees == 0) || std::fabs(straightenDegrees) > 0.01 || flipHorizontal || flipVertical ||
           isCropActive() || frameStyle != PhotoFrameStyle::none;
}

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
    copy.cropFreeAspect = cropFreeAspect;
    *this = std::move(copy);
}

EditAdjustments EditAdjustments::read(JsonReader& r) {
    EditAdjustments a;
    for (const NumberField& f : kToneAndColor) r.read(key(f.key), a.*(f.field));

    if (r.hasValue(key("colorMixer"))) {
        JsonReader mixer = r.child(key("colorMixer"));
        a.colorMixer = ColorMixer::read(mixer);
        r.merge(mixer);
    } else {
        for (const LegacyLuminanceKey& legacy : kLegacyLuminance)
            r.read(key(legacy.key), a.colorMixer.band(legacy.band).luminance);
    }

    r.read(key("lutID"), a.lutID);
    r.readEnum(key("look"), a.look);
    r.read(key("lookIntensity"), a.lookIntensity);
    r.read(key("ditherDotSize"), a.ditherDotSize);
    r.read(key("vignette"), a.vignette);
    r.readEnum(key("filmGrain"), a.filmGrain);
    r.read(key("filmGrainStrength"), a.filmGrainStrength);
    r.readEnum(key("frameStyle"), a.frameStyle);
    r.read(key("frameThickness"), a.frameThickness);
    r.read(key("denoise"), a.denoise);

    // Read as text so that a method this version does not know means "none"
    // rather than an unreadable edit.
    QString method;
    if (r.hasValue(key("liveDenoiseMethod")) && r.read(key("liveDenoiseMethod"), method))
        a.liveDenoiseMethod = enumFromRawValue<LiveDenoiseMethod>(method);

    r.read(key("waveletDenoiseStrength"), a.waveletDenoiseStrength);
    if (a.waveletDenoiseStrength <= 0)
        a.waveletDenoiseStrength = 0;
    else if (a.waveletDenoiseStrength > kWaveletStrengthMax)
        a.waveletDenoiseStrength = kWaveletStrengthMax;

    r.read(key("clarity"), a.clarity);
    r.read(key("sharpen"), a.sharpen);
    if (r.hasValue(key("lensBlur"))) {
        JsonReader lensBlur = r.child(key("lensBlur"));
        a.lensBlur = LensBlurAdjustments::read(lensBlur);
        r.merge(lensBlur);
    }
    r.read(key("rotationDegrees"), a.rotationDegrees);
    r.read(key("straightenDegrees"), a.straightenDegrees);
    r.read(key("flipHorizontal"), a.flipHorizontal);
    r.read(key("flipVertical"), a.flipVertical);
    r.readEnum(key("cropAspect"), a.cropAspect);
    r.read(key("cropZoom"), a.cropZoom);
    r.read(key("cropOffsetX"), a.cropOffsetX);
    r.read(key("cropOffsetY"), a.cropOffsetY);
    r.read(key("cropFreeAspect"), a.cropFreeAspect);
    if (a.cropAspect != CropAspectRatio::free) a.cropFreeAspect.reset();
    return a;
}

std::expected<EditAdjustments, JsonDecodeError> EditAdjustments::fromJson(const QJsonObject& object) {
    JsonReader reader(object);
    EditAdjustments a = read(reader);
    if (!reader.ok()) return std::unexpected(*reader.error());
    return a;
}

QJsonObject EditAdjustments::toJson() const {
    QJsonObject o;
    for (const NumberField& f : kToneAndColor) o.insert(key(f.key), this->*(f.field));
    o.insert(key("colorMixer"), colorMixer.toJson());
    if (lutID) o.insert(key("lutID"), storedUuidText(*lutID));
    o.insert(key("look"), rawValue(look));
    o.insert(key("lookIntensity"), lookIntensity);
    o.insert(key("ditherDotSize"), ditherDotSize);
    o.insert(key("vignette"), vignette);
    o.insert(key("filmGrain"), rawValue(filmGrain));
    o.insert(key("filmGrainStrength"), filmGrainStrength);
    o.insert(key("frameStyle"), rawValue(frameStyle));
    o.insert(key("frameThickness"), frameThickness);
    o.insert(key("denoise"), denoise);
    if (liveDenoiseMethod) o.insert(key("liveDenoiseMethod"), rawValue(*liveDenoiseMethod));
    if (waveletDenoiseStrength != kWaveletStrengthDefault) o.insert(key("waveletDenoiseStrength"), waveletDenoiseStrength);
    o.insert(key("clarity"), clarity);
    o.insert(key("sharpen"), sharpen);
    o.insert(key("lensBlur"), lensBlur.toJson());
    o.insert(key("rotationDegrees"), rotationDegrees);
    o.insert(key("straightenDegrees"), straightenDegrees);
    o.insert(key("flipHorizontal"), flipHorizontal);
    o.insert(key("flipVertical"), flipVertical);
    o.insert(key("cropAspect"), rawValue(cropAspect));
    o.insert(key("cropZoom"), cropZoom);
    o.insert(key("cropOffsetX"), cropOffsetX);
    o.insert(key("cropOffsetY"), cropOffsetY);
    if (cropFreeAspect) o.insert(key("cropFreeAspect"), *cropFreeAspect);
    return o;
}

}  // namespace quill
