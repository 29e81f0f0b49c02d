#pragma once
#include "Platform/ImageIO/CodedBytesRead.h"
#include "Platform/ImageIO/HeifItemSizes.h"
#include "Platform/ImageIO/ImageIOError.h"

#include <QByteArrayView>

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

// Judging a grid's tiles (HeifTileEvidence) on a fair sample of them, before any
// of them is decoded for the picture: each tile's coded data are measured by
// decoding them again with the decoder libheif uses (HEVC and AV1: HevcBytesRead.h,
// Av1BytesRead.h; libheif here decodes no other coding).
//
// The evidence projects what the tiles seen use onto the whole grid, so the tiles
// judged must stand for the grid wherever in it they lie: judged in the grid's
// order, a first row of sound tiles each copied down its column with random bytes
// of their own after it was credited in full before any copy was seen, and the
// grid was refused only after ten rows (2.4 to 3.4 s, 460 MB). The tiles of
// distinct data are judged instead in a fixed pseudo-random order
// (tileSampleOrder: the same for every grid of that many tiles, and for every run),
// so that the share the first of them show is the grid's share, whatever the
// layout. F_i (fresh bytes) stays reckoned in the grid's order, so a copy is
// credited nothing whether it is judged before its original or after.
//
// The first tile is judged alone, its decodes one at a time, on a thread of its
// own while the pool reckons every tile's fresh bytes (tiles of junk are refused
// holding one decoder), then as many as the evidence claims side by side, up to the
// pixel pool's width, then up to four times it (each measure holds two decoders and
// three pictures of one tile: CutDecodes::firstBesideWhole), round after round
// until the evidence assures or refuses the grid; the tiles of a round are recorded
// in the sample's order once all are measured, so the outcome does not depend on
// the threads. A tile whose data decode to no picture, or that cannot be measured,
// is recorded as reading nothing.
//
// judgeTileSample says whether the grid stands (corrupt when refused, with the
// message of a grid whose tiles decode to more than their data carry); a grid that
// needs nothing beyond the free allowance stands unjudged.
// Any thread; `file` outlives the call.
namespace quill::imageio {

// A tree that libheif decodes whole is judged on a sample when it holds at least
// this many coded images (a grid's tiles, under an overlay or an identity).
inline constexpr std::size_t kHeifSampledTreeImages = 8;

std::vector<std::size_t> tileSampleOrder(const HeifGrid& grid);

// The bytes of tile `index` of `grid` in `file` that its decoder reads; none where
// they cannot be measured.
std::optional<std::uint64_t> measuredTileRead(QByteArrayView file, const HeifGrid& grid, std::size_t index,
                                              CutDecodes decodes = CutDecodes::oneAtATime);

std::expected<void, ImageIOError> judgeTileSample(QByteArrayView file, const HeifGrid& grid);

ImageIOError tooFewForTheTiles();

}  // namespace quill::imageio
