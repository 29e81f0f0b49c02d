#include "Support/DownloadFixtures.h"
#include "Support/TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTcpSocket>

#include <gtest/gtest.h>
#include <zip.h>

namespace quill::test {

HttpReply withoutLength() {
    HttpReply r;
    r.sendLength = false;
    return r;
}
HttpReply stalling() {
    HttpReply r;
    r.stallAfterHalf = true;
    return r;
}
HttpReply closingEarly() {
    HttpReply r;
    r.closeAfterHalf = true;
    return r;
}
HttpReply notFound() {
    HttpReply r;
    r.status = 404;
    r.body = "not found";
    return r;
}

namespace {

void answer(QTcpSocket* socket, const HttpReply& r) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\nConnection: close\r\n";
    if (r.sendLength) head += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
    socket->write(head + "\r\n");
    // An odd body is cut down: of 9 bytes 4 are sent, while a stated Content-Length still says 9,
    // by which the client can tell. If both flags are set, the connection closes.
    if (r.stallAfterHalf || r.closeAfterHalf) {
        socket->write(r.body.left(r.body.size() / 2));
        if (r.closeAfterHalf) socket->disconnectFromHost();
        return;
    }
    socket->write(r.body);
    // Qt closes once the pending bytes are written. Without a Content-Length this close is what
    // marks the end of the body.
    socket->disconnectFromHost();
}

}  // namespace

LoopbackServer::LoopbackServer() {
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            auto* request = new QByteArray;
            // The buffer lives as long as its socket, since a request may arrive over several
            // readyRead signals.
            QObject::connect(socket, &QObject::destroyed, [request] { delete request; });
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                request->append(socket->readAll());
                const qsizetype headerEnd = request->indexOf("\r\n\r\n");
                if (headerEnd < 0) return;
                // A request with a body (a POST) is answered once the whole body is in.
                qsizetype length = 0;
                for (const QByteArray& line : request->left(headerEnd).split('\n'))
                    if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
                if (request->size() < headerEnd + 4 + length) return;
                if (length > 0) bodies_.append(request->mid(headerEnd + 4, length));
                ++requests_;
                const QByteArray path = request->split(' ').value(1);
                answer(socket, replies_.value(QString::fromLatin1(path), notFound()));
            });
        }
    });
}

QString LoopbackServer::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
}

void LoopbackServer::set(const QString& path, HttpReply reply) {
    replies_[path] = std::move(reply);
}

QString refusingUrl() {
    // The system picks a free port and closing the probe frees it, so a connection is refused
    // unless another program takes the port meanwhile.
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/pack.zip").arg(port);
}

QByteArray makeZip(const std::vector<ZipItem>& items, bool stored) {
    TempDir dir;
    const QString path = dir.file(QStringLiteral("a.zip"));
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_NE(z, nullptr);
    // libzip reads the buffers in zip_close and, with the last argument 0, does not free them, so
    // these must live past that call.
    std::vector<QByteArray> keep;
    keep.reserve(items.size());
    for (const ZipItem& item : items) {
        keep.push_back(item.data);
        zip_source_t* src = zip_source_buffer(z, keep.back().constData(), zip_uint64_t(keep.back().size()), 0);
        const zip_int64_t index = zip_file_add(z, item.name.constData(), src, ZIP_FL_ENC_RAW);
        EXPECT_GE(index, 0) << item.name.constData();
        if (stored) zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_STORE, 0);
        // ZIP keeps the Unix mode in the upper 16 bits: a regular file gives 0100644 << 16, a link
        // 0120644 << 16.
        zip_file_set_external_attributes(z, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                         zip_uint32_t(item.type | 0644) << 16);
    }
    EXPECT_EQ(zip_close(z), 0);
    return readFile(path);
}

QString sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

}  // namespace quill::test
