#pragma once
#include <cmath>

// The perceptual ("gamma 2") form of linear values used by the tone filters
// (PhotoFilters.h) and the colour lattice (ColorChainCube.h): the square root,
// keeping the sign, and back.
namespace quill {

inline float toPerceptual(float linear) { return std::copysign(std::sqrt(std::abs(linear)), linear); }
inline float fromPerceptual(float perceptual) { return perceptual * std::abs(perceptual); }

}  // namespace quill
