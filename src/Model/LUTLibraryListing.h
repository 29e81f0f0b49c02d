#pragma once
#include <QString>
#include <QUuid>

#include <vector>

namespace quill {

// One LUT of the user's LUT library, as a profile step names it.
struct LUTLibraryEntry {
    QUuid id;             // the LUT's identifier in the library
    QString displayName;  // the name shown to the user
    bool operator==(const LUTLibraryEntry&) const = default;
};

// The LUT library as the edit model sees it: its LUTs in the library's order. The
// LUT library implements it; the model layer cannot reach the library itself.
// Read on the thread of whoever builds a new step.
class LUTLibraryListing {
public:
    virtual ~LUTLibraryListing() = default;
    virtual std::vector<LUTLibraryEntry> items() const = 0;
};

}  // namespace quill
