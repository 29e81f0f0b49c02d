#pragma once
#include "Model/ColorMixer.h"

#include <array>
#include <cstddef>

// The per-pixel arithmetic of the colour mixer, prepared once per mixer and then
// applied to pixels. All arithmetic is in single precision.
//
// Per pixel: the clamped RGB is taken to HSL (hue as a fraction 0…1). Each band
// weighs the pixel with a raised-cosine lobe of half width 58° around its centre,
// times a chroma gate smoothstep(0.015, 0.08, s) that leaves near-greys alone.
// The bands' shifts are blended with those weights and normalised by the summed
// weight of the moved bands only (floored at 0.22), so an untouched neighbour
// does not dilute a moved band, then clamped to −1…1 and applied: hue + shift×35°,
// saturation × (1 + shift×0.85), lightness × (1 + shift×0.42).
//
// The kernel works on whatever RGB values it is given (the render chain decides
// the colour space); it is pure and thread-safe, one instance may serve every
// render thread. applyToRgba takes eight pixels per step on processors with AVX2,
// giving each pixel the same bits as apply(). The colour-mixer stage of the render chain is:
//   ColorMixerKernel kernel(adjustments.colorMixer);
//   if (!kernel.isActive()) return input;          // the very same image
//   for each row: kernel.applyToRgba(row, width);  // rows may run in parallel
namespace quill {

class ColorMixerKernel {
public:
    // Half width of a band's lobe as a fraction of the hue circle (58°).
    static constexpr float kHalfWidth = 0.16111112f;

    struct Rgb {
        float r = 0;
        float g = 0;
        float b = 0;
    };

    explicit ColorMixerKernel(const ColorMixer& mixer);

    // Same as mixer.hasActiveBand(): when false the stage hands back its input
    // untouched (applyToRgba does nothing).
    bool isActive() const { return active_; }

    // One pixel; each channel is clamped to 0…1 first (NaN reads as 0).
    Rgb apply(Rgb in) const;

    // In place over `pixelCount` interleaved RGBA float pixels; alpha is left as it
    // is. Does nothing when the mixer is inactive.
    void applyToRgba(float* pixels, std::size_t pixelCount) const;

private:
    Rgb mix(Rgb in) const;

    struct Band {
        float centre;
        float hue;
        float saturation;
        float luminance;
        float active;  // 1 when the band moves by more than 0.001 in total, else 0
    };
    // Only bands with some non-zero value: a band whose three values are zero
    // adds nothing to any sum, so its lobe need not be evaluated.
    std::array<Band, 8> bands_{};
    std::size_t bandCount_ = 0;
    bool active_ = false;
};

}  // namespace quill
