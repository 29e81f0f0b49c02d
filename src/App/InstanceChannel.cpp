#include "App/InstanceChannel.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

#include <unistd.h>

namespace quill {
namespace {

constexpr int kSilenceMs = 2000;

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

InstanceChannel::InstanceChannel(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &InstanceChannel::accept);
}

QString InstanceChannel::serverName() {
    return QStringLiteral("quillmarrow-%1-%2").arg(::getuid()).arg(displayName());
}

bool InstanceChannel::forward(const QStringList& paths, const QString& name, int timeoutMs) {
    QJsonArray array;
    for (const QString& path : paths) array.append(QFileInfo(path).absoluteFilePath());
    const QByteArray body = QJsonDocument(array).toJson(QJsonDocument::Compact);
    if (body.size() > kMaxMessageBytes) return false;

    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs)) return false;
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
    return server_.listen(name_);
}

void InstanceChannel::accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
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
