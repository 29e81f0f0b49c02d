#pragma once
#include "Model/EditAdjustments.h"

#include <QUuid>

// The edit set the render benchmarks measure: tone, colour mixer, a look, detail,
// vignette and grain, as a restored print typically carries them.
namespace quill::bench {

// `lut`, when not null, is the LUT the edit applies (registered by the caller).
inline EditAdjustments typicalEdit(const QUuid& lut = QUuid()) {
    EditAdjustments a;
    a.exposure = 0.35;
    a.contrast = 0.12;
    a.highlights = -0.35;
    a.saturation = 0.2;
    a.colorMixer.orange = {0.1, -0.2, 0.15};
    a.colorMixer.blue = {-0.1, 0.3, -0.1};
    if (!lut.isNull()) a.lutID = lut;
    a.look = PhotoLook::sepia;
    a.lookIntensity = 0.5;
    a.clarity = 0.3;
    a.sharpen = 0.3;
    a.vignette = 0.4;
    a.filmGrain = FilmGrainPreset::medium;
    a.filmGrainStrength = 0.3;
    return a;
}

}  // namespace quill::bench
