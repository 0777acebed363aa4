#pragma once
// A scripted HTTP peer on 127.0.0.1 for the client's failure cases: it records each
// request and answers with fixed bytes, part of them, or nothing at all.
#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

class FaultServer : public QTcpServer {
  public:
    // keepAlive: answers and leaves the connection open, counting the client's closes.
    enum class Mode { answer, silent, headersOnly, keepAlive };

    explicit FaultServer(QByteArray reply = {}, Mode mode = Mode::answer)
        : reply_(std::move(reply)), mode_(mode) {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                ++connections;
                s->setParent(this);
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
                connect(s, &QTcpSocket::disconnected, this, [this] { ++closed; });
            }
        });
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1/backend").arg(serverPort()); }

    // Answers for the first requests, in turn, before `reply` answers the rest.
    QList<QByteArray> firstReplies;
    int connections = 0;
    int closed = 0;              // connections the client closed
    QList<QByteArray> requests;  // head and body of each whole request

  private:
    void onData(QTcpSocket* s) {
        QByteArray& buf = pending_[s];
        buf += s->readAll();
        const int end = buf.indexOf("\r\n\r\n");
        if (end < 0) return;
        qsizetype length = 0;
        for (const QByteArray& line : buf.left(end).split('\n'))
            if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
        if (buf.size() < end + 4 + length) return;
        requests << buf;
        buf.clear();
        if (!firstReplies.isEmpty()) {
            s->write(firstReplies.takeFirst());
            s->disconnectFromHost();
            return;
        }
        if (mode_ == Mode::silent) return;
        if (mode_ == Mode::headersOnly || mode_ == Mode::keepAlive) {
            s->write(reply_);  // the caller gives headers promising more than it sends
            return;
        }
        s->write(reply_);
        s->disconnectFromHost();
    }

    QByteArray reply_;
    Mode mode_;
    QHash<QTcpSocket*, QByteArray> pending_;
};

// "HTTP/1.1 <status>" with the headers and the body, closing the connection.
inline QByteArray httpReply(int status, const QByteArray& body, const QByteArray& extraHeaders = {}) {
    return "HTTP/1.1 " + QByteArray::number(status) +
           " X\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n" +
           extraHeaders + "\r\n" + body;
}

// gzip of `data`: zlib's deflate stream from qCompress in gzip's frame.
inline QByteArray gzip(const QByteArray& data) {
    const QByteArray z = qCompress(data, 9);
    const QByteArray deflate = z.mid(4 + 2, z.size() - 4 - 2 - 4);  // drop size, zlib header, adler32
    quint32 crc = 0xffffffffu;
    for (char c : data) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xffffffffu;
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    out += deflate;
    const quint32 size = quint32(data.size());
    for (quint32 v : {crc, size})
        for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xff);
    return out;
}
