#pragma once
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

// Named notifications within the application. post() may be called from any
// thread; observers are always called on the main thread (at once when posting
// there, queued otherwise), in the order the notifications were posted.
namespace quill {

namespace Notifications {
inline constexpr char kDidReceiveMemoryPressure[] = "Quillmarrow.didReceiveMemoryPressure";
inline constexpr char kOptionalMLModelsDidChange[] = "quillmarrow.optionalMLModels.didChange";
inline constexpr char kOpenPreferences[] = "quillmarrow.openPreferences";
}  // namespace Notifications

class NotificationCenter : public QObject {
    Q_OBJECT
public:
    static NotificationCenter& shared();

    void post(const QString& name, const QVariantMap& userInfo = {});

    // Calls `handler` for each notification named `name` until `context` is destroyed
    // or the returned connection is disconnected.
    QMetaObject::Connection observe(const QString& name, QObject* context,
                                    std::function<void(const QVariantMap&)> handler);

Q_SIGNALS:
    void posted(const QString& name, const QVariantMap& userInfo);

private:
    NotificationCenter() = default;
};

}  // namespace quill
