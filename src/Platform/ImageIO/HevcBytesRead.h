#pragma once
#include "Platform/ImageIO/CodedBytesRead.h"

#include <QByteArrayView>

#include <cstdint>
#include <optional>
#include <vector>

// How many bytes of an HEVC picture's NAL units its decoder really reads, measured
// by cutting them short (CodedBytesRead.h): bytes after the end of a slice segment's
// data (or of a parameter set's) are never read. Decoded with libde265, as the HEIF
// decoder uses it; the picture's samples are its three planes, row by row.
//
// `configuration` are the parameter sets of the item's configuration, decoded
// first and not counted; `units` the item's own NAL units in decoding order
// (parameter sets and slice segments), without their lengths. Any thread.
namespace quill::imageio {

std::optional<std::uint64_t> hevcBytesRead(const std::vector<QByteArrayView>& configuration,
                                           const std::vector<QByteArrayView>& units,
                                           CutDecodes decodes = CutDecodes::oneAtATime);

}  // namespace quill::imageio
