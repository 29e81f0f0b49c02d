#pragma once
#include <QJsonObject>
#include <QUuid>

#include "Model/ColorMixer.h"
#include "Model/CropAspectRatio.h"
#include "Model/FilmGrainPreset.h"
#include "Model/LensBlurAdjustments.h"
#include "Model/LiveDenoiseMethod.h"
#include "Model/PhotoFrameStyle.h"
#include "Model/PhotoLook.h"
#include "Platform/JsonRead.h"

#include <expected>
#include <optional>

// Every non-destructive adjustment of one photo. A plain value: the editor holds
// one for the open photo and copies it into undo entries, sidecars store it under
// "adjustments", profiles derive records from it, and the render chain turns an
// image plus one record into the rendered image.
//
// A default-constructed record is an unedited photo. The record never clamps:
// the ranges below are what the sliders offer, and values read from files are
// kept as read (only waveletDenoiseStrength is clamped on reading). A file may
// hold any finite double, 1e308 included, so code that converts a field to an
// integer (quarter turns from rotationDegrees, the dot size of ditherDotSize,
// pixel sizes) must clamp it to a sane range before the conversion.
namespace quill {

struct EditAdjustments {
    // Tone and colour; 0 = unchanged.
    double exposure = 0;    // stops, −2.5…2.5
    double contrast = 0;    // −0.25…0.25
    double highlights = 0;  // −1…1
    double shadows = 0;     // −1…1
    double blacks = 0;      // −1…1
    double whites = 0;      // −1…1
    double gamma = 0;       // midtones ("adjust.midtones"), −1…1
    double warmth = 0;      // colour temperature shift
    double tint = 0;        // green–magenta shift
    double saturation = 0;  // −1…1
    double vibrance = 0;    // −1…1
    ColorMixer colorMixer;  // all bands zero
    std::optional<QUuid> lutID;  // an imported LUT of the LUT library; none = no LUT
    PhotoLook look = PhotoLook::none;
    double lookIntensity = 1;  // blend of the look, 0…1
    double ditherDotSize = 2;  // dot size of the dither look
    double vignette = 0;       // 0…1
    FilmGrainPreset filmGrain = FilmGrainPreset::off;
    double filmGrainStrength = 0.2;
    PhotoFrameStyle frameStyle = PhotoFrameStyle::none;
    double frameThickness = 0.08;  // relative, 0…1
    double denoise = 0;            // live denoise amount, 0…1, 0 = off
    std::optional<LiveDenoiseMethod> liveDenoiseMethod;  // none counts as smoothing
    double waveletDenoiseStrength = 4;  // 0…35
    double clarity = 0;  // 0…1
    double sharpen = 0;  // 0…1

    // Geometry; copyToneAndColor leaves these alone.
    double rotationDegrees = 0;
    double straightenDegrees = 0;  // −10…10
    bool flipHorizontal = false;
    bool flipVertical = false;
    CropAspectRatio cropAspect = CropAspectRatio::original;
    double cropZoom = 1;  // 1 = the largest crop of the aspect
    double cropOffsetX = 0;
    double cropOffsetY = 0;
    std::optional<double> cropFreeAspect;  // width ÷ height, meaningful only with cropAspect free

    LensBlurAdjustments lensBlur;

    // The unedited record, shared and built once.
    static const EditAdjustments& defaultValue();
    // The values the gentleClean look renders from, shared and built once.
    static const EditAdjustments& gentleCleanPreset();

    // Exact: numbers without tolerance (NaN equals nothing), optionals equal when
    // both are absent or both hold equal values. The editor relies on this to
    // decide whether an edit changed anything.
    bool operator==(const EditAdjustments&) const = default;

    // Whether the crop changes the frame: a free crop with a ratio, any fixed
    // aspect, or a zoom above 1.001 or an offset beyond ±0.001.
    bool isCropActive() const;

    // Whether the geometry stage changes the photo's pixels or frame: a rotation
    // other than 0 (NaN counts as one), |straighten| above 0.01, a flip, an active
    // crop, or a frame style other than none.
    bool hasGeometryEdits() const;

    // Takes every field of `other` except the geometry fields (rotation,
    // straighten, flips, crop aspect, zoom, offsets and free ratio); the lens blur
    // is copied too.
    void copyToneAndColor(const EditAdjustments& other);

    // JSON keyed by the field names; every key is optional and a missing key keeps
    // its default. Legacy "selective*" luminance keys are read only when there is
    // no "colorMixer". An unknown liveDenoiseMethod reads as none; any other
    // wrong type, unknown enumeration value or malformed UUID or nested record is
    // an error naming the key ("lensBlur.bokehStyle").
    static std::expected<EditAdjustments, JsonDecodeError> fromJson(const QJsonObject& object);
    // The same for a record nested in another; errors are recorded in `reader`
    // and carry its path:
    //   JsonReader inner = outer.child("adjustments");
    //   EditAdjustments a = EditAdjustments::read(inner);
    //   outer.merge(inner);  // "adjustments.look: unknown value …"
    static EditAdjustments read(JsonReader& reader);
    // Writes the current keys only; lutID, liveDenoiseMethod and cropFreeAspect
    // only when present, waveletDenoiseStrength only when it is not 4.
    QJsonObject toJson() const;
};

}  // namespace quill
