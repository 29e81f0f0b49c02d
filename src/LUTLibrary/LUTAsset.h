#pragma once
#include <QString>
#include <QUuid>

#include <cstdint>

namespace quill {

// One imported LUT of the library. `id` is what an edit stores in its `lutID` and
// names the stored file (see lutStoredFileName); `displayName` is the file's TITLE
// or else its name without the extension; `originalFileName` is the last path
// component of the file that was imported; `sortOrder` is its place in the order.
struct LUTAsset {
    QUuid id;
    QString displayName;
    QString originalFileName;
    std::int64_t sortOrder = 0;

    bool operator==(const LUTAsset&) const = default;
};

}  // namespace quill
