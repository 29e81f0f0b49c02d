#pragma once
#include <QString>
#include <QStringList>

#include <utility>

// A message in the status line of an editor window: a localisation key
// ("status.inpaintDone") and the arguments of its %1…%9 placeholders. The model
// keeps the key and arguments; the text is looked up when it is shown, so a
// change of language reaches messages already posted and tests compare keys.
namespace quill {

struct StatusMessage {
    QString key;
    QStringList arguments;

    StatusMessage() = default;
    StatusMessage(QString key, QStringList arguments = {}) : key(std::move(key)), arguments(std::move(arguments)) {}
    StatusMessage(const char* key, QStringList arguments = {})
        : key(QString::fromUtf8(key)), arguments(std::move(arguments)) {}

    // The localised text in the current language.
    QString text() const;

    bool operator==(const StatusMessage&) const = default;
};

}  // namespace quill
