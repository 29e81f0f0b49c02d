/*
 * Keeps a process-wide list of names behind one mutex. The folded set detects repeats, while the
 * list keeps order and spelling; both must change under the same lock.
 */
#include "Platform/PersonalNames.h"

#include <QSet>

#include <algorithm>
#include <mutex>

namespace quill::PersonalNames {
namespace {

struct Registry {
    std::mutex mutex;
    QSet<QString> known;  // case-folded, to keep each name once
    QStringList names;    // longest first
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

void remember(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.size() < kMinLength) return;
    // The first spelling stays: "Sunset" after "SUNSET" is dropped.
    const QString folded = trimmed.toCaseFolded();
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    if (r.known.contains(folded)) return;
    r.known.insert(folded);
    // Stops at the first strictly shorter name, so names of equal length stay in order of arrival.
    const auto at = std::find_if(r.names.begin(), r.names.end(),
                                 [&](const QString& other) { return other.size() < trimmed.size(); });
    r.names.insert(at, trimmed);
}

QStringList all() {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    return r.names;
}

void forgetAllForTesting() {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    r.known.clear();
    r.names.clear();
}

}  // namespace quill::PersonalNames
