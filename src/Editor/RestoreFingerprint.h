#pragma once
#include "Editor/DenoiseSettings.h"
#include "Editor/RestoreConfiguration.h"
#include "Model/SelectableFace.h"

#include <QString>

#include <vector>

// The fingerprint of restore settings: equal fingerprints mean that a restore with
// the second settings would change nothing over the first. The editor stores the
// fingerprint of the committed restore and compares a fresh one with it to decide
// whether the Restore button has anything to do.
//
// Eight fields joined by "|", in this order:
//   1 face mode            "gfpgan12" / "gfpgan13" / "gfpgan14" (gfpgan with that model), "protect", "off"
//   2 face model           the configuration's model, "gfpgan12" / "gfpgan13" / "gfpgan14"
//   3 disabled faces       jsonSHA256Hex of the configuration's switched-off faces ("" for none)
//   4 denoise method       "neural", "wavelet", "off" (no method)
//   5 denoise strength     "%.4f"
//   6 scale                decimal integer
//   7 Real-ESRGAN          "1" or "0"
//   8 Real-ESRGAN blend    "%.4f"
// Numbers always carry a point, whatever the process's or Qt's locale. The deblur
// mode is deliberately not part of it. Example: gfpgan13 faces, no disabled faces,
// neural denoise 10, scale 2, Real-ESRGAN at 0.7 gives
//   gfpgan13|gfpgan13||neural|10.0000|2|1|0.7000
//
// Pure functions; any thread.
namespace quill {

QString restoreFingerprint(const DenoiseSettings& denoise, const RestoreConfiguration& configuration);

// The digest of a list of switched-off faces, shared by the restore fingerprint
// and the AI result cache's recipe: "" for an empty list; otherwise SHA-256 of the
// list's compact JSON (an array of the sidecar's face objects, keys in Qt's sorted
// order, numbers in their shortest exact form) as 64 lowercase hexadecimal digits.
// A list that JSON cannot hold (a non-finite number) gives "" as well.
QString jsonSHA256Hex(const std::vector<SidecarDisabledFace>& faces);

}  // namespace quill
