#pragma once
#include <QStringView>

#include <optional>

namespace quill {

// The file formats an export can be saved in.
enum class ExportSaveFormat { heic, jpeg, png };

// The format a file extension names, in any case: "heic"/"heif", "jpg"/"jpeg",
// "png"; none for anything else.
std::optional<ExportSaveFormat> exportSaveFormat(QStringView fileExtension);

}  // namespace quill
