#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTcpServer>

#include <sys/stat.h>

#include <vector>

// What the download tests serve and unpack: a small HTTP server on 127.0.0.1 and
// ZIP archives made on the fly with libzip.
namespace quill::test {

// One answer of the loopback server.
struct HttpReply {
    int status = 200;
    QByteArray body;
    bool sendLength = true;
    bool stallAfterHalf = false;  // send half the body, then nothing (the connection stays open)
    bool closeAfterHalf = false;  // send half the body, then close the connection
};
HttpReply withoutLength();
HttpReply stalling();
HttpReply closingEarly();
HttpReply notFound();

// Answers each request from a table of paths (404 for any other path), one
// connection per request. Lives on the thread that made it; the client must run on
// another thread or an event loop must run here.
class LoopbackServer {
public:
    LoopbackServer();
    QString url(const QString& path) const;
    void set(const QString& path, HttpReply reply);
    int requestCount() const { return requests_; }
    // The bodies of the requests that had one (POSTs), in order of arrival.
    const QList<QByteArray>& bodies() const { return bodies_; }

private:
    QTcpServer server_;
    QHash<QString, HttpReply> replies_;
    int requests_ = 0;
    QList<QByteArray> bodies_;
};

// An address on 127.0.0.1 where nothing listens.
QString refusingUrl();

struct ZipItem {
    QByteArray name;
    QByteArray data;
    mode_t type = S_IFREG;  // S_IFLNK makes `data` the link's target
};
// The bytes of a ZIP archive holding `items` in order. `stored`: no compression,
// so the entries' bytes appear verbatim in the archive.
QByteArray makeZip(const std::vector<ZipItem>& items, bool stored = false);

QString sha256Hex(const QByteArray& bytes);

}  // namespace quill::test
