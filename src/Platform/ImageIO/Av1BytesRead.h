#pragma once
#include "Platform/ImageIO/CodedBytesRead.h"

#include <QByteArrayView>

#include <cstdint>
#include <optional>
#include <vector>

// How many bytes of an AV1 picture's units its decoder really reads, measured by
// cutting them short (CodedBytesRead.h): bytes after the last tile's data in a frame
// or tile group unit, or after a header's fields, are never read. A unit is cut
// inside its payload and handed over with its size set to the bytes kept, so that
// the decoder meets a unit shorter than the coder wrote, not a broken one. Decoded
// with dav1d, as the HEIF decoder uses it, on one thread; the picture's samples are
// its planes, row by row (samples of more than 8 bits two bytes each).
//
// `configuration` are the units of the item's 'av1C' (after its 4 bytes), decoded
// first and not counted; `units` the item's own units in decoding order, whole
// (header, size and payload, as Av1Pictures lists them); one whose header cannot be
// read is handed over as it is and counts nothing. Any thread.
namespace quill::imageio {

std::optional<std::uint64_t> av1BytesRead(QByteArrayView configuration, const std::vector<QByteArrayView>& units,
                                          CutDecodes decodes = CutDecodes::oneAtATime);

}  // namespace quill::imageio
