#pragma once
#include <QString>

#include "Platform/RawValue.h"

#include <array>
#include <utility>

namespace quill {

// The kinds of step a batch profile can hold, persisted by raw value. The order
// is that of ProfileStepPayload's alternatives.
enum class ProfileStepKind {
    dustScratch,
    bakeDenoise,
    bakeDeblur,
    faceRestore,
    colorize,
    autoWhiteBalance,
    autoEnhance,
    crop,
    rotate90,
    flipHorizontal,
    flipVertical,
    look,
    lut,
    filmGrain,
    vignette,
    scale,
};

constexpr auto rawValueTable(ProfileStepKind) {
    using K = ProfileStepKind;
    return std::array{std::pair{K::dustScratch, "dustScratch"},
                      std::pair{K::bakeDenoise, "bakeDenoise"},
                      std::pair{K::bakeDeblur, "bakeDeblur"},
                      std::pair{K::faceRestore, "faceRestore"},
                      std::pair{K::colorize, "colorize"},
                      std::pair{K::autoWhiteBalance, "autoWhiteBalance"},
                      std::pair{K::autoEnhance, "autoEnhance"},
                      std::pair{K::crop, "crop"},
                      std::pair{K::rotate90, "rotate90"},
                      std::pair{K::flipHorizontal, "flipHorizontal"},
                      std::pair{K::flipVertical, "flipVertical"},
                      std::pair{K::look, "look"},
                      std::pair{K::lut, "lut"},
                      std::pair{K::filmGrain, "filmGrain"},
                      std::pair{K::vignette, "vignette"},
                      std::pair{K::scale, "scale"}};
}

// Localised title of the kind ("profileStep.crop"), as the step rows and the
// add-step screen show it.
QString title(ProfileStepKind kind);

}  // namespace quill
