#pragma once
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <sys/types.h>
#include <unistd.h>

#include <optional>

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
// WHERE. The socket lives in a folder no other user can create names in:
// $XDG_RUNTIME_DIR when it is a real folder (not a link) owned by the user with
// no rights for group or others, else "quillmarrow-<uid>" in the system's
// temporary folder, made 0700 and then checked the same way (a folder there of
// another owner, a link or looser modes is refused). serverName() is
// "<folder>/quillmarrow-<display>", the display being the Wayland display
// ($WAYLAND_DISPLAY) or else the X display ($DISPLAY) the program runs on,
// spelled so that no two displays share it: "wl-" or "x-", then the name with
// every byte but letters, digits, "." and "-" as "_" and two lower-case hex
// digits (":1.0" is "x-_3a1.0", ":10" is "x-_3a10"), or "none" without a
// display. A spelling over 48 characters, or a path too long for a socket
// (107 bytes), takes "h-" and 24 hex digits of the SHA-256 of the spelling
// instead. None when no folder passes or the path cannot fit, and the program
// then runs without a channel (logged, "Shell").
//
// WHO. Both ends ask the kernel who is at the other end (SO_PEERCRED) before a
// path goes out or comes in: a sender whose listener runs as another user sends
// nothing and the launch goes on by itself; a server drops a connection of
// another user unread. Either is logged. `peerUid` is the user expected at the
// other end (this process's own; tests give another to see the refusal).
//
// Main thread.
namespace quill {

class InstanceChannel final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxMessageBytes = 64 * 1024;

    explicit InstanceChannel(QString name, QObject* parent = nullptr, uid_t peerUid = ::getuid());

    static std::optional<QString> serverName();

    // Whether `path` is a folder (not a link) owned by `uid` that only its owner
    // may enter or change.
    static bool isPrivateFolder(const QString& path, uid_t uid = ::getuid());

    // Hands `paths` to the instance listening on `name`: true when it took them
    // (waits at most `timeoutMs` in all). Blocking; for start-up only.
    static bool forward(const QStringList& paths, const QString& name, int timeoutMs = 3000,
                        uid_t peerUid = ::getuid());

    // Starts listening, replacing a socket left behind by an instance that is gone
    // (call it after forward() found no one). False when the socket cannot be made.
    bool listen();

Q_SIGNALS:
    void filesReceived(const QStringList& paths);

private:
    void accept();

    QString name_;
    uid_t peerUid_;
    QLocalServer server_;
};

}  // namespace quill
