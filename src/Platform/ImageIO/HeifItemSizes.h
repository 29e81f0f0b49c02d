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
// `pixelBudget` (else tooLarge). The items it is made of must each have coded data
// of their own: the same item twice, or two items whose 'iloc' extents overlap (a
// grid of one repeated tile: seconds and gigabytes of decoding from a few bytes),
// is corrupt. Other items pass (their 'ispe' is what the caller checks). Boxes that cannot be read pass too: libheif's own parser
// refuses them.
//
// Reads only the 'meta' box (and a grid's few bytes where 'iloc' points); no
// allocation beyond a few small tables. Any thread.
namespace quill::imageio {

std::expected<void, ImageIOError> checkHeifItemSizes(QByteArrayView data, std::uint32_t itemID, std::int64_t pixelBudget);

// The sharing check alone for the primary image ('pitm'), made before libheif reads
// the file: its parser spends about 0.2 ms an item, so that a grid of thousands of
// tiles over one tile's data is refused before it costs that.
std::expected<void, ImageIOError> checkHeifPrimaryTiles(QByteArrayView data);

}  // namespace quill::imageio
