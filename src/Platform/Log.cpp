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

}  // namespace

const QLoggingCategory& logCategory(const char* component) {
    static QMutex mutex;
    static std::map<std::string, Entry> categories;
    QMutexLocker lock(&mutex);
    auto it = categories.find(component);
    if (it == categories.end()) {
        Entry entry;
        entry.name = QByteArray(AppInfo::kBundleIdentifier) + '.' + component;
        it = categories.emplace(component, std::move(entry)).first;
        it->second.category = std::make_unique<QLoggingCategory>(it->second.name.constData(), QtInfoMsg);
    }
    return *it->second.category;
}

}  // namespace quill
