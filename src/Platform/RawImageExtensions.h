#pragma once
#include <QSet>
#include <QString>

namespace quill {

// The lower-case extensions of the camera RAW files the library workspace
// recognises. Copies of a RAW photo are never written in its own format, and no
// encoder writes these.
const QSet<QString>& rawImageExtensions();

}  // namespace quill
