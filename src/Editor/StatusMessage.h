#pragma once
#include <QString>
#include <QStringList>

#include <utility>

// A message in the status line of an editor window: a localisation key
// ("status.inpaintDone") and the arguments of its %1…%9 placeholders, and, for a
// failure with a cause a person can act on, the key of that reason
// ("status.writeFailure.noSpace"), shown after the message through
// "status.withReason". The model keeps the keys and arguments; the text is looked
// up when it is shown, so a change of language reaches messages already posted
// and tests compare keys.
namespace quill {

struct StatusMessage {
    QString key;
    QStringList arguments;
    QString reasonKey;  // empty: the message stands alone

    StatusMessage() = default;
    StatusMessage(QString key, QStringList arguments = {}) : key(std::move(key)), arguments(std::move(arguments)) {}
    StatusMessage(const char* key, QStringList arguments = {})
        : key(QString::fromUtf8(key)), arguments(std::move(arguments)) {}

    // The same message followed by the reason `reasonKey` (none when null).
    StatusMessage withReason(const char* reason) const {
        StatusMessage message = *this;
        message.reasonKey = reason ? QString::fromUtf8(reason) : QString();
        return message;
    }

    // The localised text in the current language.
    QString text() const;

    bool operator==(const StatusMessage&) const = default;
};

}  // namespace quill
