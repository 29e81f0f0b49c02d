#pragma once
#include "Platform/Imaging/Bitmap.h"

#include <QByteArray>
#include <QString>

// Colour profiles through lcms2: decoded pixels are brought into sRGB, and written
// files carry an sRGB profile.
namespace quill::imageio {

// The profile's description ("sRGB IEC61966-2.1", "Display P3"), empty when unreadable or
// when its description tag states more records than it holds (never read then).
QString iccProfileDescription(const QByteArray& profile);

// Converts RGBA8 pixels from an embedded RGB profile to sRGB in place. Profiles that
// already describe sRGB, and profiles that cannot be read or are not RGB, leave the
// pixels as they are (returns false then).
bool convertToSRGB(Bitmap& image, const QByteArray& profile);

// Converts from the primaries of a HEIF colour description (ITU-T H.273 codes:
// 9 = BT.2020, 11/12 = DCI/Display P3) to sRGB; other codes are treated as sRGB.
bool convertNclxToSRGB(Bitmap& image, int colorPrimaries);

// CMYK samples (4 bytes a pixel) through a CMYK profile into RGBA8 in place.
bool convertCmykWithProfile(std::uint8_t* pixels, std::size_t count, bool inverted, const QByteArray& profile);

// The bytes of an sRGB ICC profile, made once.
const QByteArray& sRGBProfileBytes();

}  // namespace quill::imageio
