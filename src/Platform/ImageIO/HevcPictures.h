#pragma once
#include "Platform/ImageIO/CodedPictures.h"

// What an HEVC-coded HEIF item makes the decoder produce, whatever its 'ispe' says:
// the largest picture size its sequence parameter sets declare (those of its 'hvcC'
// property and any in its own data) and the number of pictures its data starts
// (slice segments with first_slice_segment_in_pic_flag set). libheif hands the
// decoder every NAL unit of the item, empty ones included, so each of those
// pictures is decoded at that size. Only the NAL units pictures are made of carry
// them: filler, SEI and bytes past the last NAL unit are padding, whatever they hold.
//
// `hvcC` is the property's payload, `data` the item's coded data (NAL units behind
// lengths of the size hvcC states). Anything that cannot be read counts nothing:
// width, height and pictures stay 0 (the decoder refuses such data itself).
// Reads only the parameter sets' first bytes and the NAL units' headers; any thread.
namespace quill::imageio {

CodedPictures hevcPictures(QByteArrayView hvcC, const std::vector<QByteArrayView>& data);

// The parameter sets of an 'hvcC' payload, in its order (those after a unit that
// runs past its end are left out).
std::vector<QByteArrayView> hevcConfigurationUnits(QByteArrayView hvcC);

}  // namespace quill::imageio
