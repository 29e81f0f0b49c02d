#pragma once
#include <QString>
#include <QStringView>

#include <optional>

namespace quill {

// The file formats an export can be saved in.
enum class ExportSaveFormat { heic, jpeg, png };

// The format a file extension names, in any case: "heic"/"heif", "jpg"/"jpeg",
// "png"; none for anything else.
std::optional<ExportSaveFormat> exportSaveFormat(QStringView fileExtension);

// The extension written for a format, lower case without the dot: "heic", "jpg", "png".
QString exportSaveFormatExtension(ExportSaveFormat format);

// What the user chose for the encoding: quality 0.05…1 from the save panel, 0.92
// at first; carried for every format (the PNG encoder ignores it).
struct ExportSaveOptions {
    ExportSaveFormat format = ExportSaveFormat::jpeg;
    double quality = 0.92;
    bool operator==(const ExportSaveOptions&) const = default;
};

}  // namespace quill
