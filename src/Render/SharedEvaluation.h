#pragma once
#include "Platform/Imaging/Image.h"

// Images that several later filters read (a blend of a photo with its own look, an
// unsharp mask that reads the photo and its blur) would otherwise make every reader
// run the whole pending chain again for each pixel. sharedEvaluation puts a
// materialising step in front of them: within one render the image is computed once
// per region into a float plane, and every reader takes rows from that plane. It
// builds a graph node only; nothing is rendered until the result is. The pixels and
// the extent are the input's.
namespace quill {

Image sharedEvaluation(const Image& image);

}  // namespace quill
