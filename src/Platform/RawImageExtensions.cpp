/*
 * Builds the set once, at the first call, and returns a reference to that same set from then on.
 */
#include "Platform/RawImageExtensions.h"

namespace quill {

const QSet<QString>& rawImageExtensions() {
    static const QSet<QString> extensions = [] {
        QSet<QString> set;
        for (const char* e : {"arw", "nef", "nrw", "dng", "cr2", "cr3", "crw", "raf", "orf", "rw2", "pef",
                              "srw", "x3f", "raw", "erf", "mrw", "kdc", "dcr", "3fr", "fff", "iiq", "rwl"})
            set.insert(QString::fromLatin1(e));
        return set;
    }();
    return extensions;
}

}  // namespace quill
