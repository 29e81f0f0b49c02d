#pragma once
#include "Platform/ImageIO/ImageProperties.h"

#include <QByteArray>
#include <QByteArrayView>

// Exif through exiv2, mapped to and from the property sections {TIFF}, {Exif},
// {GPS} and {ExifAux} plus the top-level orientation and resolution. No exiv2
// exception leaves these functions: damaged metadata reads as no metadata.
//
// Numbers are range-checked against what their tag's Exif type holds (SHORT
// 0…65535, RATIONAL 0…2^32−1, SRATIONAL ±2^31−1 …) before any integer conversion,
// whatever type the file stored them in: a value outside that range, not finite, or
// with a zero denominator reads as absent, and such a value in the properties is
// not written. A list with one such element is absent as a whole.
namespace quill::imageio {

// Mutes exiv2's log and turns on its ISO media (HEIF, CR3) reader, once per
// process and safe from any thread; every use of exiv2 in this layer calls it first.
void initialiseExiv2();

// The properties found in a TIFF-structured Exif block ("II*\0…" / "MM\0*…").
ImageProperties propertiesFromExifBlock(QByteArrayView block);

// The properties exiv2 finds in a whole file (PNG text chunks, TIFF tags, RAW files).
ImageProperties propertiesFromFileMetadata(QByteArrayView file);

// An Exif block carrying the sections and top-level keys of `properties` that have
// an Exif tag; empty when there is nothing to write or encoding fails. Embedded
// thumbnails and maker data are never written.
QByteArray exifBlockFromProperties(const ImageProperties& properties);

// A TIFF file with `exifBlock`'s tags merged into it, through exiv2; the TIFF's own
// structure tags and colour profile are kept.
QByteArray tiffWithExif(const QByteArray& tiff, const QByteArray& exifBlock);


}  // namespace quill::imageio

namespace quill::imageio {
// The JPEG thumbnail embedded in an Exif block, empty when there is none.
QByteArray exifThumbnail(QByteArrayView block);
}  // namespace quill::imageio
