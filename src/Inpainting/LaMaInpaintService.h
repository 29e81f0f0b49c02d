#pragma once
#include "Inpainting/CoreMLLaMaResolver.h"
#include "Inpainting/LaMaInpaintFailure.h"
#include "Platform/Cancellation.h"
#include "Platform/Imaging/Image.h"
#include "Platform/Imaging/RenderContext.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

// Fills the painted areas of a photo with the inpainting model, window by window.
//
// The mask (grey, 0 = keep, 255 = fill) is fitted to the image, split by the mask
// region planner into at most 12 groups of strokes with one square window each,
// and each window is cropped, letterboxed into the model's tile, predicted,
// scaled back and blended into the image through the group's own mask:
//
//   feather f = clamp(feather, 0, 1); feather radius r = 8 f (0 when f is 0);
//   model mask = max(group mask, 4 × Gaussian(group mask, 4) − 0.5): grown by about 4 px;
//   blend mask = group mask blurred by r when r > 0.05, else the group mask;
//   result = prediction × blend mask + image × (1 − blend mask).
//
// Where the blend mask is 0 the image's pixels pass through unchanged, so with
// feather 0 every unmasked pixel of the result is the input's. Each group sees the
// fills of the groups before it. When the planner finds no group, one window around
// the whole mask's bounding rectangle is used. The result is a recipe over the
// image's integral extent at the origin; nothing is rendered but the mask, the
// model's inputs and the windows they read.
//
// Failures are LaMaInpaintService::Failure values (stages and reasons in
// LaMaInpaintFailure.h). Cancellation is checked before the model load, between
// windows and around each prediction, and ends the call with the cancelled
// failure (isCancelled): nothing of the windows already done is returned.
//
// Threads: runs on the calling (worker) thread and keeps nothing between calls.
// Two calls may run at once: they share the resolver's model, which accepts
// concurrent predictions with a bounded number of threads each.
namespace quill::LaMaInpaintService {

inline constexpr int kMaximumGroups = 12;
// Radius of the growth of the mask the model is given.
inline constexpr double kModelMaskDilation = 4;

// The whole run: cancellation check, the shared resolver (its failures first, so a
// missing model is reported before anything about the mask), mask fitting
// (scaled when a side differs by more than 1 pixel, always cropped; a fitted mask
// 1 pixel or less on a side is invalidMaskExtent), then runPasses.
std::expected<Image, Failure> inpaint(const Image& image, const Image& mask, double feather,
                                      const CancellationToken& cancellation = {});

// The passes over an image and a fitted mask at the origin, with a given resolver.
std::expected<Image, Failure> runPasses(const Image& image, const Image& mask, double feather,
                                        const CoreMLLaMaResolver& resolver, const CancellationToken& cancellation = {});

// One pass over the window `window` inside `bounds` (the fallback).
std::expected<Image, Failure> inpaintWindow(const Image& image, const Image& mask, const Rect& bounds, const Rect& window,
                                            double featherRadius, const CoreMLLaMaResolver& resolver,
                                            const CancellationToken& cancellation = {});

// Margin of context around the fallback window: 64 for tiles below 325, else tile / 5.
int margin(int tile);

// Image operations (recipes; nothing is rendered).
// The image scaled by min(W / width, H / height) and centred over opaque grey g in
// (0, 0, W, H); unchanged when a side is 1 pixel or less.
Image letterbox(const Image& image, double width, double height, double gray);
// Where letterbox puts a w × h image in W × H.
Rect letterboxContentRect(double w, double h, double width, double height);
// The image scaled to exactly (0, 0, W, H); unchanged when a side is 1 pixel or less.
Image stretch(const Image& image, double width, double height);
// The mask grown by about `radius`: max(mask, 4 × blur(mask, radius) − 0.5), so a
// blurred value of 0.375 or more becomes full and strokes thinner than the blur are
// kept as they are; unchanged at radius ≤ 0.1.
Image dilatedMask(const Image& mask, double radius);
// The mask blurred by `radius` inside its extent; unchanged at radius ≤ 0.05.
Image featheredMask(const Image& mask, double radius);

// The mask's grey values over `rect` (made integral), one byte per pixel, rows from
// the top: round(255 × luminance) of the working-space values, which gives back the
// bytes of a mask made with Image::fromMaskBytes exactly. Rendered in strips. None
// when the render fails (size, budget or cancellation).
std::optional<std::vector<std::uint8_t>> renderMaskBytes(const Image& mask, const Rect& rect, const RenderContext& context,
                                                         const RenderContext::KeepGoing& keepGoing = {});

// The tile's mask input: the mask through the colour matrix with red, green and blue
// rows (0.333, 0.333, 0.333, 0), as W × H bytes.
std::optional<std::vector<std::uint8_t>> maskPixelBuffer(const Image& mask, int width, int height,
                                                         const RenderContext& context);

}  // namespace quill::LaMaInpaintService
