/*
 * Maps file extensions to save formats and back. Two spellings may read as one format but a single
 * one is written, so "JPEG" comes back as "jpg".
 */
#include "Model/ExportSaveFormat.h"

#include <QString>

namespace quill {

std::optional<ExportSaveFormat> exportSaveFormat(QStringView fileExtension) {
    const QString lower = fileExtension.toString().toLower();
    if (lower == u"heic" || lower == u"heif") return ExportSaveFormat::heic;
    if (lower == u"jpg" || lower == u"jpeg") return ExportSaveFormat::jpeg;
    if (lower == u"png") return ExportSaveFormat::png;
    return std::nullopt;
}

QString exportSaveFormatExtension(ExportSaveFormat format) {
    switch (format) {
    case ExportSaveFormat::heic: return QStringLiteral("heic");
    case ExportSaveFormat::jpeg: return QStringLiteral("jpg");
    case ExportSaveFormat::png: return QStringLiteral("png");
    }
    // Reached only by a value outside the enumeration.
    return QStringLiteral("jpg");
}

}  // namespace quill
