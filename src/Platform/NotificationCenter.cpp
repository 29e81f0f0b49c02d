/*
 * Delivers named notifications through one Qt signal, emitted on the center's own thread; each
 * observer's connection filters by name.
 */
#include "Platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>

namespace quill {

NotificationCenter& NotificationCenter::shared() {
    // Created once and never deleted, so no destructor runs at exit. Without an application object
    // at the first call, it stays on the calling thread.
    static NotificationCenter* center = [] {
        auto* c = new NotificationCenter;
        if (auto* app = QCoreApplication::instance()) c->moveToThread(app->thread());
        return c;
    }();
    return *center;
}

void NotificationCenter::post(const QString& name, const QVariantMap& userInfo) {
    if (QThread::currentThread() == thread()) {
        Q_EMIT posted(name, userInfo);
        return;
    }
    // The lambda holds copies, because the caller's references may be gone when it runs.
    QMetaObject::invokeMethod(this, [this, name, userInfo] { Q_EMIT posted(name, userInfo); }, Qt::QueuedConnection);
}

QMetaObject::Connection NotificationCenter::observe(const QString& name, QObject* context,
                                                    std::function<void(const QVariantMap&)> handler) {
    return connect(this, &NotificationCenter::posted, context,
                   [name, handler = std::move(handler)](const QString& posted, const QVariantMap& info) {
                       if (posted == name) handler(info);
                   });
}

}  // namespace quill
