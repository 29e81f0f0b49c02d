#include "App/InstanceChannel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QtEndian>

#include "Platform/Log.h"

#include <sys/socket.h>
#include <sys/un.h>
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

// Longest socket path the kernel takes (sun_path less its terminating zero).
constexpr qsizetype kMaxSocketPathBytes = sizeof(sockaddr_un::sun_path) - 1;
// Longest spelled-out display in a socket name; longer ones are hashed.
constexpr qsizetype kMaxSpelledDisplay = 48;

// An X display as one spelling per screen: "[host]:display[.screen]" with the
// numbers read as numbers and a missing screen number as screen 0, so ":1",
// ":1.0" and ":01.0" are all ":1.0". A name of another shape is kept as it is.
QByteArray canonicalXDisplay(const QByteArray& display) {
    static const QRegularExpression shape(QStringLiteral("^(.*):([0-9]{1,9})(?:\\.([0-9]{1,9}))?$"));
    const QRegularExpressionMatch match = shape.match(QString::fromLatin1(display));
    if (!match.hasMatch()) return display;
    const QByteArray host = display.left(match.capturedLength(1));
    const QByteArray number = QByteArray::number(match.captured(2).toUInt());
    const QByteArray screen = QByteArray::number(match.capturedLength(3) > 0 ? match.captured(3).toUInt() : 0u);
    return host + ':' + number + '.' + screen;
}

// The display this launch runs on, as a part of a file name that no other
// display shares: which kind ("wl" Wayland, preferred, or "x" X11) and its name
// (an X display in its one spelling per screen) with every byte but letters,
// digits, "." and "-" written "_hh" (lower-case hex). ":1" and ":1.0" are
// "x-_3a1.0", ":10" is "x-_3a10.0"; no display is "none".
QString displayKey() {
    QString kind = QStringLiteral("wl");
    QByteArray display = qgetenv("WAYLAND_DISPLAY");
    if (display.isEmpty()) {
        kind = QStringLiteral("x");
        display = canonicalXDisplay(qgetenv("DISPLAY"));
    }
    if (display.isEmpty()) return QStringLiteral("none");
    QString spelled = kind + u'-';
    for (const char byte : std::as_const(display)) {
        const auto c = static_cast<unsigned char>(byte);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-';  // ASCII whatever the locale, so every launch spells it alike
        if (plain) spelled.append(QChar(c));
        else spelled.append(QStringLiteral("_%1").arg(uint(c), 2, 16, QLatin1Char('0')));
    }
    return spelled;
}

// The same display as a short digest, for names that would not fit a socket path.
QString hashedDisplayKey(const QString& key) {
    return QStringLiteral("h-") +
           QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(24));
}

// "<folder>/quillmarrow-<display>" when it fits a socket path, else none.
std::optional<QString> socketIn(const QString& folder) {
    const auto fitting = [&](const QString& key) -> std::optional<QString> {
        const QString path = folder + QStringLiteral("/quillmarrow-") + key;
        if (QFile::encodeName(path).size() <= kMaxSocketPathBytes) return path;
        return std::nullopt;
    };
    const QString key = displayKey();
    if (key.size() <= kMaxSpelledDisplay) {
        if (auto path = fitting(key)) return path;
    }
    return fitting(hashedDisplayKey(key));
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
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (isPrivateFolder(runtime)) {
        if (auto name = socketIn(QDir::cleanPath(runtime))) return name;
    }
    const QString own = QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/quillmarrow-%1").arg(::getuid());
    // mkdir never follows a link and fails on anything already there; what is
    // there is then checked as it is.
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    if (!isPrivateFolder(own)) {
        qCWarning(channelLog()) << "No private folder for the single-instance channel (" << own
                                << "belongs to someone else or is open to others): starting without one";
        return std::nullopt;
    }
    if (auto name = socketIn(own)) return name;
    qCWarning(channelLog()) << "The single-instance channel's path in" << own
                            << "is too long for a socket: starting without one";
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
