#pragma once
// The editor keeps the images it shows (original, preview, compare-before) as
// QImages and works on 8-bit Bitmaps; the conversions live with the image I/O.
#include "Platform/ImageIO/QImageBitmap.h"
