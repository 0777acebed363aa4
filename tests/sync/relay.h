#pragma once
// A relay on 127.0.0.1 between the client and the real server, for the faults of a real
// network: it passes each request on, and on cue loses the server's answer after the
// server has written it (so the server has done the work), holds the answer back, or
// cuts the connection before the request goes on. The upstream port can change, so a
// restarted server takes the place of the old one behind the same address.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

class Relay : public QTcpServer {
  public:
    // delayAnswer keeps the server's answer until release() passes it on.
    enum class Fault { none, loseAnswer, holdAnswer, cut, delayAnswer };

    explicit Relay(int upstreamPort) : upstream_(upstreamPort) {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) open(s);
        });
    }

    ~Relay() override {
        // The sockets go first, without their signals, while the pipes still exist.
        for (Pipe* p : std::as_const(pipes_)) {
            for (QTcpSocket* s : {p->client.data(), p->server.data()}) {
                if (!s) continue;
                s->disconnect();
                delete s;
            }
            delete p;
        }
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1/backend").arg(serverPort()); }
    void setUpstream(int port) { upstream_ = port; }

    // The fault for each whole request, from its first line ("GET /backend/api/... HTTP/1.1").
    std::function<Fault(const QByteArray& requestLine)> fault = [](const QByteArray&) { return Fault::none; };
    // For a request whose body should be cut on its way: how many of its body's bytes
    // reach the server before both connections drop; -1 (the default) passes it whole.
    std::function<qsizetype(const QByteArray& requestLine)> cutBodyAfter = [](const QByteArray&) {
        return qsizetype(-1);
    };
    // The first line of every request seen, faulted or not.
    QList<QByteArray> requests;
    // Every answer passed on to a client, as it came (the client sends one request at a
    // time, so answers do not interleave). With `plainAnswers` the requests go on without
    // their Accept-Encoding, so the server answers uncompressed and these can be read.
    QByteArray answers;
    bool plainAnswers = false;
    // When set, every request goes on with "X-Forwarded-For: " and this address, as a
    // proxy in front of the server would send it: the client seems to come from there.
    QByteArray forwardedFor;
    // Answers delayed so far, whole or in part.
    int delayed() const { return int(delayed_.size()); }
    // Passes every delayed answer on to its client, where that client is still connected.
    void release() {
        for (auto& [client, bytes] : delayed_) {
            if (!client) continue;
            // What is still to come of the answer follows it.
            if (Pipe* p = pipes_.value(client.data())) p->current = Fault::none;
            if (client->state() == QAbstractSocket::ConnectedState) client->write(bytes);
        }
        delayed_.clear();
    }

  private:
    struct Pipe {
        QPointer<QTcpSocket> client, server;
        QByteArray pending;  // from the client, not yet a whole request
        Fault current = Fault::none;
    };

    void open(QTcpSocket* client) {
        client->setParent(this);
        auto* p = new Pipe{client, nullptr, {}, Fault::none};
        pipes_.insert(client, p);
        connect(client, &QTcpSocket::readyRead, this, [this, p] { fromClient(*p); });
        connect(client, &QTcpSocket::disconnected, this, [this, p, client] {
            if (p->server) p->server->disconnectFromHost();
            pipes_.remove(client);
            client->deleteLater();
            delete p;
        });
    }

    void fromClient(Pipe& p) {
        p.pending += p.client->readAll();
        for (;;) {
            const int end = p.pending.indexOf("\r\n\r\n");
            if (end < 0) return;
            qsizetype length = 0;
            for (const QByteArray& line : p.pending.left(end).split('\n'))
                if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
            if (const qsizetype cutAt = cutBodyAfter(p.pending.left(p.pending.indexOf("\r\n")));
                cutAt >= 0 && cutAt < length) {
                if (p.pending.size() < end + 4 + cutAt) return;
                requests << p.pending.left(p.pending.indexOf("\r\n"));
                toServer(p, p.pending.left(end + 4 + cutAt));
                // The server gets what was passed on, then the end of the connection.
                p.client->abort();
                return;
            }
            if (p.pending.size() < end + 4 + length) return;
            const QByteArray request = p.pending.left(end + 4 + length);
            p.pending.remove(0, request.size());
            const QByteArray line = request.left(request.indexOf("\r\n"));
            requests << line;
            p.current = fault(line);
            if (p.current == Fault::cut) {
                p.client->abort();
                return;
            }
            QByteArray passed = plainAnswers ? withoutEncoding(request) : request;
            if (!forwardedFor.isEmpty())
                passed.insert(passed.indexOf("\r\n") + 2, "X-Forwarded-For: " + forwardedFor + "\r\n");
            toServer(p, passed);
        }
    }

    static QByteArray withoutEncoding(const QByteArray& request) {
        // The head's lines, each with its "\r\n", then the blank line and the body.
        const qsizetype end = request.indexOf("\r\n\r\n") + 2;
        QList<QByteArray> head = request.left(end).split('\n');
        head.removeIf([](const QByteArray& line) { return line.toLower().startsWith("accept-encoding:"); });
        return head.join('\n') + request.mid(end);
    }

    void toServer(Pipe& p, const QByteArray& request) {
        if (!p.server) {
            p.server = new QTcpSocket(this);
            QPointer<QTcpSocket> client = p.client;
            QTcpSocket* server = p.server;
            connect(server, &QTcpSocket::readyRead, this, [this, client, server] {
                const QByteArray answer = server->readAll();
                Pipe* pipe = client ? pipes_.value(client.data()) : nullptr;
                if (!pipe) return;
                switch (pipe->current) {
                    case Fault::loseAnswer:
                        // The server has answered, so its work is done; the client never hears of it.
                        server->abort();
                        client->abort();
                        return;
                    case Fault::holdAnswer:
                        return;
                    case Fault::delayAnswer: {
                        auto it = std::find_if(delayed_.begin(), delayed_.end(),
                                               [&](const auto& d) { return d.first == client; });
                        if (it == delayed_.end())
                            delayed_.push_back({client, answer});
                        else
                            it->second += answer;
                        return;
                    }
                    default:
                        answers += answer;
                        client->write(answer);
                }
            });
            connect(server, &QTcpSocket::disconnected, this, [client, server] {
                if (client) client->disconnectFromHost();
                server->deleteLater();
            });
            connect(server, &QTcpSocket::errorOccurred, this, [client](QAbstractSocket::SocketError e) {
                if (e != QAbstractSocket::RemoteHostClosedError && client) client->abort();
            });
            // Written once the connection is up.
            server->connectToHost(QHostAddress::LocalHost, quint16(upstream_));
        }
        p.server->write(request);
    }

    int upstream_;
    QHash<QTcpSocket*, Pipe*> pipes_;
    std::vector<std::pair<QPointer<QTcpSocket>, QByteArray>> delayed_;
};
