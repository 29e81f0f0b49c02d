#pragma once
#include <QByteArrayView>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// How many bytes of a coded picture's units its decoder really reads, measured by
// decoding: bytes after the end of a unit's coded data (a slice segment's, a tile's)
// are never read, so the picture decoded without them is the picture decoded with
// them. For each of `units` of at least kProbedUnitMinimum bytes, largest first, the
// picture is decoded with that unit cut short at its end:
//   - cut by c = max(kProbedUnitMinimum, L / 16) of its L bytes: a picture that
//     differs from the whole units' picture (or no picture) read more than L − c of
//     them, and the unit counts L (a coder's unit is read to within its last byte or
//     two);
//   - else the shortest length that still decodes to the same picture is bisected
//     to within max(kProbedUnitMinimum, L / 32) bytes, and the unit counts the
//     longest length found to decode to another picture (0 if none).
// Units shorter than that count whole. Only the kMaxProbedUnits largest units are
// probed; the others count nothing, so that bytes cannot hide in units too many to
// probe (a coder's picture has one slice or tile group, or one for each row of
// blocks: a 1024-pixel tile's 16). Whole units that decode to no picture measure
// nothing (std::nullopt).
//
// `decode(cut, keep)` is the codec's: the picture's samples decoded from all units,
// unit `cut` (an index of `units`, or units.size() for none) handed over as its first
// `keep` bytes; none when no picture comes. One decode of the whole units and at most
// 1 + 5 for each probed unit, one at a time in the calling thread, holding the whole
// units' picture and one other; with CutDecodes::firstBesideWhole the largest unit's
// first cut is decoded on a thread of its own beside the whole units (`decode` is
// then called from two threads at once, and two decoders are held), so that a
// coder's unit, read to its end, is measured in the time of one decode. Any thread.
namespace quill::imageio {

inline constexpr std::int64_t kProbedUnitMinimum = 16;
inline constexpr int kMaxProbedUnits = 16;

using Samples = std::vector<std::uint8_t>;
using CutDecode = std::function<std::optional<Samples>(std::size_t cut, qsizetype keep)>;
enum class CutDecodes { oneAtATime, firstBesideWhole };

std::optional<std::uint64_t> bytesReadByCutting(const std::vector<QByteArrayView>& units, const CutDecode& decode,
                                                CutDecodes decodes = CutDecodes::oneAtATime);

}  // namespace quill::imageio
