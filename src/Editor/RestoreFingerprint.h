#pragma once
#include "Editor/DenoiseSettings.h"
#include "Editor/RestoreConfiguration.h"
#include "Inpainting/DisabledFacesDigest.h"  // jsonSHA256Hex

#include <QString>

// The fingerprint of the settings of a restore: what the Restore button compares
// with the fingerprint of the last applied restore, so that the same settings are
// not applied twice in a row. Eight fields joined with "|":
//   1 face mode        "gfpgan12", "gfpgan13", "gfpgan14" (gfpgan with that model),
//                      "protect", "off"
//   2 face model       the configuration's model raw value
//   3 disabled faces   jsonSHA256Hex of the configuration's list (DisabledFacesDigest.h);
//                      empty for none
//   4 denoise method   "neural", "wavelet", "off" for none
//   5 denoise strength "%.4f" (a point, whatever the locale)
//   6 scale            decimal integer
//   7 Real-ESRGAN      "1" or "0"
//   8 blend            "%.4f"
// The deblur mode is not part of it. Example: gfpgan13|gfpgan13||neural|10.0000|2|1|0.7000
// Any thread; no state.
namespace quill {

QString restoreFingerprint(const DenoiseSettings& denoise, const RestoreConfiguration& configuration);

}  // namespace quill
