#pragma once
#include <QDateTime>
#include <QString>

#include <optional>

namespace quill {

// One photo of the listing of the selected folder. Identified by `id`, the
// file's standardized path; equal when all five fields are (an absent date
// equals only an absent date).
struct ImageFileItem {
    QString id;
    QString url;   // the path as the folder listing gave it
    QString name;  // the file name as the listing read it
    std::optional<QDateTime> modificationDate;
    std::optional<QDateTime> creationDate;

    bool operator==(const ImageFileItem&) const = default;
};

}  // namespace quill
