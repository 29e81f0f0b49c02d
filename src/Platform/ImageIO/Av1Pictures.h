#pragma once
#include "Platform/ImageIO/CodedPictures.h"

#include <optional>

// What an AV1-coded HEIF item ('av01') makes the decoder produce, whatever its
// 'ispe' says: the largest frame size its sequence headers allow (max_frame_width
// and max_frame_height of those in its 'av1C' property and in its own data; no
// frame of the sequence is larger) and the number of frames its data code (frame
// and frame header units that do not merely show an earlier frame), each decoded at
// that size. Only sequence headers, frame headers, frames and tile groups carry
// pictures: metadata, padding and other units are not counted.
//
// `av1C` is the property's payload (4 bytes of configuration, then units), `data`
// the item's coded data (units in the low-overhead format: each with its size).
// Anything that cannot be read counts nothing, as for HEVC.
// Reads only the units' headers and the sequence headers' first bytes; any thread.
namespace quill::imageio {

// One unit of AV1 data in the low-overhead format (AV1 5.3), read at `at`, which
// moves past it: its type, its header (the first byte and the extension byte, when
// it has one) and its payload (to the end of `bytes` for a unit without a size).
// None when it runs past `bytes`.
struct Av1Unit {
    int type = 0;
    QByteArrayView header, payload;
};
std::optional<Av1Unit> readAv1Unit(QByteArrayView bytes, qsizetype& at);

CodedPictures av1Pictures(QByteArrayView av1C, const std::vector<QByteArrayView>& data);

}  // namespace quill::imageio
