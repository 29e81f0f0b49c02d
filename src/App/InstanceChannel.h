#pragma once
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

// One running application per user and display: the first launch listens on a
// local socket that only its user may reach; a later launch hands its paths over
// there and exits.
//
// Message: a 4-byte big-endian length, then that many bytes of UTF-8 JSON, an
// array of strings (the paths as given, relative ones made absolute by the
// sender). Messages over 64 KiB, broken JSON, anything but an array of strings,
// and connections that stay silent for 2 s are dropped without an answer; a
// message taken is answered with one byte, so the sender knows to exit.
//
// serverName(): "quillmarrow-<uid>-<display>", the display being the X or
// Wayland display the program runs on ("none" without one), reduced to letters,
// digits, "-" and "_".
//
// Main thread.
namespace quill {

class InstanceChannel final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxMessageBytes = 64 * 1024;

    explicit InstanceChannel(QString name = serverName(), QObject* parent = nullptr);

    static QString serverName();

    // Hands `paths` to the instance listening on `name`: true when it took them
    // (waits at most `timeoutMs` in all). Blocking; for start-up only.
    static bool forward(const QStringList& paths, const QString& name = serverName(), int timeoutMs = 3000);

    // Starts listening, replacing a socket left behind by an instance that is gone
    // (call it after forward() found no one). False when the socket cannot be made.
    bool listen();

Q_SIGNALS:
    void filesReceived(const QStringList& paths);

private:
    void accept();

    QString name_;
    QLocalServer server_;
};

}  // namespace quill
