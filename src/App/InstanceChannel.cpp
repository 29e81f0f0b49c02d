#include "App/InstanceChannel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

#include "Platform/Log.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quill {
namespace {

constexpr int kSilenceMs = 2000;

const QLoggingCategory& channelLog() { return logCategory("Shell"); }

// The user at the other end of a connected local socket, none when the kernel
// does not say.
std::optional<uid_t> peerOf(const QLocalSocket& socket) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    const int fd = int(socket.socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

bool peerIs(const QLocalSocket& socket, uid_t expected) {
    const std::optional<uid_t> peer = peerOf(socket);
    return peer && *peer == expected;
}

QString displayName() {
    QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (display.isEmpty()) display = qEnvironmentVariable("DISPLAY");
    QString clean;
    for (const QChar c : std::as_const(display))
        if (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')) clean.append(c);
    return clean.isEmpty() ? QStringLiteral("none") : clean.left(40);
}

// The paths of a whole message, or none when it is not an array of strings.
std::optional<QStringList> parse(const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
    QStringList paths;
    for (const QJsonValue& value : document.array()) {
        if (!value.isString()) return std::nullopt;
        paths.append(value.toString());
    }
    return paths;
}

}  // namespace

InstanceChannel::InstanceChannel(QString name, QObject* parent, uid_t peerUid)
    : QObject(parent), name_(std::move(name)), peerUid_(peerUid) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &InstanceChannel::accept);
}

bool InstanceChannel::isPrivateFolder(const QString& path, uid_t uid) {
    struct stat st {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 077) == 0;
}

std::optional<QString> InstanceChannel::serverName() {
    const QString socketName = QStringLiteral("/quillmarrow-") + displayName();
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (isPrivateFolder(runtime)) return QDir::cleanPath(runtime) + socketName;
    const QString own = QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/quillmarrow-%1").arg(::getuid());
    // mkdir never follows a link and fails on anything already there; what is
    // there is then checked as it is.
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    if (isPrivateFolder(own)) return own + socketName;
    qCWarning(channelLog()) << "No private folder for the single-instance channel (" << own
                            << "belongs to someone else or is open to others): starting without one";
    return std::nullopt;
}

bool InstanceChannel::forward(const QStringList& paths, const QString& name, int timeoutMs, uid_t peerUid) {
    QJsonArray array;
    for (const QString& path : paths) array.append(QFileInfo(path).absoluteFilePath());
    const QByteArray body = QJsonDocument(array).toJson(QJsonDocument::Compact);
    if (body.size() > kMaxMessageBytes) return false;

    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs)) return false;
    if (!peerIs(socket, peerUid)) {
        qCWarning(channelLog()) << "The single-instance channel" << name
                                << "is held by another user: nothing sent, starting on our own";
        socket.abort();
        return false;
    }
    char header[4];
    qToBigEndian<quint32>(quint32(body.size()), header);
    socket.write(header, 4);
    socket.write(body);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    // The answer says the running instance took the message.
    return socket.waitForReadyRead(timeoutMs) && socket.bytesAvailable() > 0;
}

bool InstanceChannel::listen() {
    if (server_.isListening()) return true;
    QLocalServer::removeServer(name_);
    if (server_.listen(name_)) return true;
    qCWarning(channelLog()) << "Cannot listen on the single-instance channel" << name_ << ":" << server_.errorString();
    return false;
}

void InstanceChannel::accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIs(*socket, peerUid_)) {
            qCWarning(channelLog()) << "Dropped a connection of another user on the single-instance channel";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* silence = new QTimer(socket);
        silence->setSingleShot(true);
        connect(silence, &QTimer::timeout, socket, [socket] { socket->abort(); });
        silence->start(kSilenceMs);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() < 4) return;
            char header[4];
            socket->peek(header, 4);
            const quint32 length = qFromBigEndian<quint32>(header);
            if (length > kMaxMessageBytes) {
                socket->abort();
                return;
            }
            if (socket->bytesAvailable() < qint64(length) + 4) return;
            socket->skip(4);
            const std::optional<QStringList> paths = parse(socket->read(length));
            if (!paths) {
                socket->abort();
                return;
            }
            socket->write("1", 1);
            socket->flush();
            socket->disconnectFromServer();
            Q_EMIT filesReceived(*paths);
        });
    }
}

}  // namespace quill
