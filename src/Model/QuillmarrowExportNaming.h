#pragma once
#include <QString>
#include <QtGlobal>

#include <optional>

namespace quill {

// Names of exported copies that the editor reads back: a copy written as
// "<photo>_ST" or "<photo>_ST_<n>" is the n-th copy of <photo> (the first copy
// carries no number).
namespace QuillmarrowExportNaming {

struct CopySuffixSplit {
    QString base;
    std::optional<qint64> copyIndex;  // none when the name carries no copy suffix
    bool operator==(const CopySuffixSplit&) const = default;
};

// Splits a file name without extension into the photo's name and its copy
// index. The suffix is case-sensitive and its number has no leading zero; a
// name that would leave no base is returned whole. A number too large for 64
// bits counts as copy 1.
CopySuffixSplit splitCopySuffix(const QString& name);

// The file name of copy `copyIndex` of `base` with `extension` (no dot): copy 0 is
// "<base>.<ext>", copy 1 "<base>_ST.<ext>", copy n "<base>_ST_<n>.<ext>" (what
// splitCopySuffix reads back). The base loses whole characters at its end so the
// name stays within kMaxFileNameBytes of UTF-8; the suffix and extension stay.
QString copyFileName(const QString& base, const QString& extension, qint64 copyIndex);
inline constexpr qsizetype kMaxFileNameBytes = 255;

}  // namespace QuillmarrowExportNaming
}  // namespace quill
