#pragma once
#include <QByteArrayView>

#include <cstdint>
#include <optional>
#include <vector>

// How many bytes of an HEVC picture's NAL units its decoder really reads, measured
// by decoding: bytes after the end of a slice segment's data (or of a parameter
// set's) are never read, so the picture decoded without them is the picture decoded
// with them. For each of `units` of at least kHevcProbedUnitMinimum bytes, largest
// first, the picture is decoded with that unit cut short at its end:
//   - cut by c = max(kHevcProbedUnitMinimum, L / 16) of its L bytes: a picture that
//     differs from the whole units' picture read more than L − c of them, and the
//     unit counts L (a coder's unit is read to within its last byte or two);
//   - else the shortest length that still decodes to the same picture is bisected
//     to within max(kHevcProbedUnitMinimum, L / 32) bytes, and the unit counts the
//     longest length found to decode to another picture (0 if none).
// Units shorter than that count whole. Only the kHevcMaxProbedUnits largest units
// are probed; the others count nothing, so that bytes cannot hide in units too many
// to probe (a coder's picture has one slice, or one for each row of blocks: a
// 1024-pixel tile's 16). Whole units that decode to no picture measure nothing
// (std::nullopt).
// One decode of the whole units and at most 1 + 5 for each probed unit, one at a
// time in the calling thread (libde265, as the HEIF decoder uses it), holding the
// whole units' picture and one other.
//
// `configuration` are the parameter sets of the item's configuration, decoded
// first and not counted; `units` the item's own NAL units in decoding order
// (parameter sets and slice segments), without their lengths. Any thread.
namespace quill::imageio {

inline constexpr std::int64_t kHevcProbedUnitMinimum = 16;
inline constexpr int kHevcMaxProbedUnits = 16;

std::optional<std::uint64_t> hevcBytesRead(const std::vector<QByteArrayView>& configuration,
                                           const std::vector<QByteArrayView>& units);

}  // namespace quill::imageio
