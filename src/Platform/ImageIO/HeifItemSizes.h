#pragma once
#include "Platform/ImageIO/ImageIOError.h"

#include <QByteArrayView>

#include <cstdint>
#include <expected>

// The sizes a HEIF file declares for its derived images, read from its boxes
// before anything is decoded: the decoder allocates a grid's or an overlay's
// canvas from the size in its item data, and decodes every tile at the size of
// that tile's 'ispe', whatever the image's own 'ispe' says.
//
// checkHeifItemSizes looks at one item (the primary image, a thumbnail): a
// 'grid' or 'iovl' item's
// canvas must be the size its 'ispe' states, either way round (else corrupt:
// libheif does not compare them), and the canvas, as well as the sum of the areas of the items it
// is made of (the 'dimg' references, each at its 'ispe'), must stay within
// `pixelBudget` (else tooLarge). Other items pass (their 'ispe' is what
// the caller checks). Boxes that cannot be read pass too: libheif's own parser
// refuses them.
//
// Reads only the 'meta' box (and a grid's few bytes where 'iloc' points); no
// allocation beyond a few small tables. Any thread.
namespace quill::imageio {

std::expected<void, ImageIOError> checkHeifItemSizes(QByteArrayView data, std::uint32_t itemID, std::int64_t pixelBudget);

}  // namespace quill::imageio
