#include "Platform/Log.h"

#include "Platform/AppInfo.h"

#include <QByteArray>
#include <QMutex>

#include <map>
#include <memory>
#include <string>

namespace quill {
namespace {

struct Entry {
    QByteArray name;  // QLoggingCategory keeps the pointer: the bytes must outlive it
    std::unique_ptr<QLoggingCategory> category;
};

struct CategoryRegistry {
    QMutex mutex;
    std::map<std::string, Entry> categories;
};

}  // namespace

const QLoggingCategory& logCategory(const char* component) {
    // Never destroyed: threads still running while the process exits (a monitor, a
    // sender) log until they are joined, which may be after the static destructors
    // have run.
    static CategoryRegistry* const registry = new CategoryRegistry;
    QMutexLocker lock(&registry->mutex);
    auto it = registry->categories.find(component);
    if (it == registry->categories.end()) {
        Entry entry;
        entry.name = QByteArray(AppInfo::kBundleIdentifier) + '.' + component;
        it = registry->categories.emplace(component, std::move(entry)).first;
        it->second.category = std::make_unique<QLoggingCategory>(it->second.name.constData(), QtInfoMsg);
    }
    return *it->second.category;
}

}  // namespace quill
