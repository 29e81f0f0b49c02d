#pragma once
#include <QByteArrayView>

// Whether this build can really write HEIF files, for the save panels that offer
// HEIC: the HEIF encoder is asked once per process to encode a small image, and
// HEIC is offered only when that gives HEIF data. Without it encodeHeic falls back to
// JPEG bytes, which must never be written under a .heic name.
namespace quill {

// True when `bytes` begin with an ISO base-media `ftyp` box (the size, then "ftyp"):
// every HEIF file does, JPEG and PNG never.
bool isHeifData(QByteArrayView bytes);

// The probe's answer, computed on first use and then kept. Any thread.
bool heifEncoderAvailable();

}  // namespace quill
