#pragma once
#include <QString>

// Takes what could name the user or the user's files out of report text, before
// anything is written to the outbox:
//   - the home folder (as given, with or without a trailing "/") becomes "~";
//   - a file name becomes "<file>": the last component of a path (the text after
//     a "/" up to a space, quote or bracket) when it ends in a dot and an
//     extension of one letter followed by up to seven letters or digits; a whole
//     quoted name ("..." or '...') ending that way, folders included up to the
//     last "/" kept; and a bare word ending in the extension of a photo, sidecar,
//     mask, LUT or model file.
// Text without such parts comes back unchanged ("std::bad_alloc", "3.5",
// "org.quillmarrow.Quillmarrow.Inpaint" stay). Threads: any.
namespace quill {

QString scrubPersonalData(const QString& text, const QString& homePath);

}  // namespace quill
