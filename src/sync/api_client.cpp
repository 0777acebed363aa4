#include "sync/api_client.h"

#include "core/strings.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QSslError>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <zlib.h>

#include <functional>
#include <memory>

#include "core/strings.h"

#ifndef TANKORA_SERVICE_URL
#define TANKORA_SERVICE_URL "https://online.tankora.example/backend"
#endif

namespace tankora {

const QString ApiClient::kTimeoutMessage =
    QStringLiteral("The server did not answer. Check the internet and try again.");
const QString ApiClient::kConnectMessage =
    QStringLiteral("Cannot connect to Tankora Online. Check the internet and try again.");
const QString ApiClient::kTlsMessage = QStringLiteral("Secure connection failed. Try again later.");
const QString ApiClient::kFormatMessage = QStringLiteral("Tankora Online is not answering. Try again later.");
const QString ApiClient::kCancelledMessage = QStringLiteral("The request was stopped.");

QString ApiClient::untrustedMessage() {
    return strings::t("tls_untrusted");
}

namespace {

using Json = ApiClient::Json;

ApiClient::Timeouts g_timeouts;
// A pull page of 2,000 rows is a few MB; a reply past this is a faulty server or proxy.
qint64 g_maxBody = 64LL * 1024 * 1024;

QNetworkAccessManager& network() {
    // Made on the first request and kept until the process ends, so that every request
    // shares its kept-alive connections.
    static QNetworkAccessManager* manager = [] {
        auto* m = new QNetworkAccessManager;
        // A redirect could carry the token to another host; a 3xx is a refusal instead.
        m->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        return m;
    }();
    return *manager;
}

bool isLoopback(const QUrl& url) {
    const QString host = url.host();
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress a(host);
    return !a.isNull() && a.isLoopback();
}

// A body that holds a password or an e-mail code.
bool carriesSecret(const std::optional<Json>& body) {
    if (!body || !body->is_object()) return false;
    for (const char* key : {"password", "code", "email_code"})
        if (body->contains(key)) return true;
    return false;
}

// Inflates a gzip body, stopping past `max` bytes. False on a damaged stream or overflow.
bool gunzip(const QByteArray& in, qint64 max, QByteArray* out) {
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    z.avail_in = uInt(in.size());
    char chunk[16384];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        out->append(chunk, qsizetype(sizeof chunk - z.avail_out));
        if (out->size() > max) break;
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) break;  // truncated
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END && out->size() <= max;
}

QString textOf(const Json& v) {
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    return QString::fromStdString(v.dump(-1, ' ', false, Json::error_handler_t::replace));
}

ApiException refusal(int status, const Json& decoded) {
    const QString fallback = QStringLiteral("Server error %1").arg(status);
    if (!decoded.is_object()) return ApiException(status, fallback);
    QString message = fallback;
    if (const auto m = decoded.find("message"); m != decoded.end() && !m->is_null()) {
        if (m->is_array()) {
            if (!m->empty() && !m->front().is_null()) message = textOf(m->front());
        } else {
            message = textOf(*m);
        }
    }
    std::optional<QString> code;
    if (const auto c = decoded.find("code"); c != decoded.end() && !c->is_null()) code = textOf(*c);
    // The service's disk is full: said in the user's language, as the app's own faults are.
    if (code == QLatin1String("STORAGE_FULL")) message = strings::t("online_no_room");
    return ApiException(status, message, code);
}

// One request in flight: its reply, the three limits and the body read so far. It ends
// `promise` with the decoded reply, or `bytes` (when given instead) with the body of a
// successful answer as it came, inflated. A 503 (the service or its proxy is busy, and
// took nothing of the request in) is sent again after a growing pause, a few times, before
// it counts as the answer.
class Call : public QObject {
  public:
    // `send` puts the request on the wire (again).
    using Send = std::function<QNetworkReply*()>;

    Call(Send send, std::shared_ptr<QPromise<Json>> promise, std::shared_ptr<QPromise<QByteArray>> bytes = nullptr)
        : send_(std::move(send)), promise_(std::move(promise)), bytes_(std::move(bytes)) {
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] {
            timedOut_ = true;
            stop();
        });
        connecting_.setSingleShot(true);
        connect(&connecting_, &QTimer::timeout, this, [this] {
            timedOut_ = true;
            stop();
        });
        pause_.setSingleShot(true);
        connect(&pause_, &QTimer::timeout, this, [this] { attach(send_()); });
        attach(send_());
    }

    // The caller no longer wants the answer.
    void cancel() {
        if (pause_.isActive()) {
            // Between two tries: nothing is in flight.
            pause_.stop();
            cancelled_ = true;
            finish();
            return;
        }
        if (reply_->isFinished()) return;
        cancelled_ = true;
        stop();
    }

  private:
    void attach(QNetworkReply* reply) {
        if (reply_) reply_->deleteLater();
        reply_ = reply;
        body_.clear();
        reply_->setParent(this);
        arm(g_timeouts.open);
        // The connection itself (after the name's look-up): up, and secured for https,
        // within its own limit; a connection kept alive from before never starts one.
        connect(reply_, &QNetworkReply::socketStartedConnecting, this,
                [this] { connecting_.start(g_timeouts.connect); });
        connect(reply_, &QNetworkReply::encrypted, this, [this] { connecting_.stop(); });
        // Why a handshake is about to fail: a certificate this computer cannot trace to an
        // authority it trusts is the shop's to fix (install the authority), not the line's.
        untrusted_ = false;
        connect(reply_, &QNetworkReply::sslErrors, this, [this](const QList<QSslError>& errors) {
            for (const QSslError& e : errors) {
                switch (e.error()) {
                    case QSslError::SelfSignedCertificate:
                    case QSslError::SelfSignedCertificateInChain:
                    case QSslError::UnableToGetLocalIssuerCertificate:
                    case QSslError::UnableToGetIssuerCertificate:
                    case QSslError::UnableToVerifyFirstCertificate:
                    case QSslError::CertificateUntrusted:
                        untrusted_ = true;
                        break;
                    default:
                        break;
                }
            }
        });
        // Connection open and request written: now the answer's headers.
        connect(reply_, &QNetworkReply::requestSent, this, [this] {
            connecting_.stop();
            arm(g_timeouts.headers);
        });
        // A large body (a whole shop's upload) is on its way while it moves: the wait for
        // the answer starts again after each part sent, not from the request's start.
        connect(reply_, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
            if (sent > 0) arm(g_timeouts.headers);
        });
        connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
            if (reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong() > g_maxBody) tooLarge();
            arm(g_timeouts.body);
        });
        connect(reply_, &QNetworkReply::readyRead, this, [this] {
            body_ += reply_->readAll();
            if (body_.size() > g_maxBody) tooLarge();
        });
        connect(reply_, &QNetworkReply::finished, this, [this] { finished(); });
    }

    // A busy answer is tried again while tries are left; any other ends the call.
    void finished() {
        timer_.stop();
        connecting_.stop();
        const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!cancelled_ && !timedOut_ && !tooLarge_ && status.toInt() == 503 && tries_ < g_timeouts.busyTries) {
            const auto pause = g_timeouts.busyPause * (1 << std::min(tries_, 8));
            ++tries_;
            pause_.start(pause);
            return;
        }
        finish();
    }

    void arm(std::chrono::milliseconds limit) { timer_.start(limit); }
    // Aborts the reply unless it has failed already: a failed reply finishes by itself,
    // and aborting it then makes Qt report a second error ("this method must only be
    // called once").
    void stop() {
        if (reply_->isFinished() || reply_->error() != QNetworkReply::NoError) return;
        reply_->abort();
    }
    void tooLarge() {
        if (tooLarge_) return;
        tooLarge_ = true;
        body_.clear();
        stop();
    }

    void finish() {
        if (!tooLarge_ && !timedOut_ && !cancelled_ && reply_->isOpen()) body_ += reply_->readAll();
        if (bytes_) {
            try {
                bytes_->addResult(success());
            } catch (...) {
                bytes_->setException(std::current_exception());
            }
            bytes_->finish();
        } else {
            try {
                promise_->addResult(parse(success()));
            } catch (...) {
                promise_->setException(std::current_exception());
            }
            promise_->finish();
        }
        deleteLater();
    }

    static Json parse(const QByteArray& body) {
        Json decoded;
        if (!body.isEmpty()) {
            // nlohmann's parser refuses malformed UTF-8 as it refuses bad JSON.
            decoded = Json::parse(body.constBegin(), body.constEnd(), nullptr, false);
            if (decoded.is_discarded()) throw ApiException(0, ApiClient::kFormatMessage);
        }
        return decoded;
    }

    // The body of a successful answer, inflated; every failure thrown as its ApiException.
    QByteArray success() {
        if (cancelled_) throw ApiException(0, ApiClient::kCancelledMessage);
        if (timedOut_) throw ApiException(0, ApiClient::kTimeoutMessage);
        if (tooLarge_ || body_.size() > g_maxBody) throw ApiException(0, ApiClient::kFormatMessage);
        const QNetworkReply::NetworkError err = reply_->error();
        const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Below 200 the failure lies under HTTP (socket, TLS, proxy); from 200 on Qt
        // only names the HTTP status, which the body explains.
        const bool answered = status.isValid() && (err == QNetworkReply::NoError || err >= 200);
        // The answer's head came and the connection closed before the rest: an HTTP
        // protocol failure, which keeps its own text (the socket layer's codes would
        // read as a connection that could not be made).
        if (status.isValid() && !answered && err == QNetworkReply::RemoteHostClosedError)
            throw ApiException(0, reply_->errorString());
        if (!answered) {
            switch (err) {
                case QNetworkReply::TimeoutError:
                    throw ApiException(0, ApiClient::kTimeoutMessage);
                case QNetworkReply::SslHandshakeFailedError:
                    throw ApiException(0,
                                       untrusted_ ? ApiClient::untrustedMessage() : ApiClient::kTlsMessage);
                default:
                    break;
            }
            if (err > 0 && err < 300) throw ApiException(0, ApiClient::kConnectMessage);
            throw ApiException(0, reply_->errorString());
        }
        const QByteArray encoding = reply_->rawHeader("content-encoding").trimmed().toLower();
        if (!encoding.isEmpty() && encoding != "identity") {
            QByteArray plain;
            if (encoding != "gzip" || !gunzip(body_, g_maxBody, &plain))
                throw ApiException(0, ApiClient::kFormatMessage);
            body_ = std::move(plain);
        }
        const int code = status.toInt();
        if (code >= 200 && code <= 299) return std::move(body_);
        throw refusal(code, parse(body_));
    }

    Send send_;
    QNetworkReply* reply_ = nullptr;
    std::shared_ptr<QPromise<Json>> promise_;
    std::shared_ptr<QPromise<QByteArray>> bytes_;
    QTimer timer_;
    QTimer connecting_;
    QTimer pause_;
    int tries_ = 0;
    QByteArray body_;
    bool timedOut_ = false;
    bool tooLarge_ = false;
    bool untrusted_ = false;
    bool cancelled_ = false;
};

// Ties `call` to the client's scope: the scope's end aborts it.
void bind(Call* call, QObject* scope) {
    if (scope) QObject::connect(scope, &QObject::destroyed, call, [call] { call->cancel(); });
}

}  // namespace

ApiException::ApiException(int statusCode, QString message, std::optional<QString> code)
    : statusCode_(statusCode),
      message_(std::move(message)),
      code_(std::move(code)),
      what_(message_.toUtf8()) {}

QString ApiClient::normalize(const QString& address) {
    QString s = address.trimmed();
    if (s.isEmpty()) return s;
    if (!s.startsWith(QLatin1String("http://")) && !s.startsWith(QLatin1String("https://")))
        s.prepend(QLatin1String("http://"));
    while (s.endsWith(u'/')) s.chop(1);
    if (s.endsWith(QLatin1String("/api"))) s.chop(4);
    return s;
}

QString ApiClient::builtInBase() {
    // A shop group's own service, named in the user's own environment as the data folder
    // is (TANKORA_DATA_DIR). No token goes to it over plain http unless it is this
    // computer itself (start() refuses that).
    const QByteArray over = qgetenv("TANKORA_SERVICE_URL");
    if (!over.trimmed().isEmpty()) return normalize(QString::fromUtf8(over));
    return compiledBase();
}

QString ApiClient::compiledBase() {
    return normalize(QStringLiteral(TANKORA_SERVICE_URL));
}

ApiClient::ApiClient(QString baseUrl, QString token, QObject* scope)
    : baseUrl_(std::move(baseUrl)), token_(std::move(token)), scope_(scope), scoped_(scope != nullptr) {}

QFuture<Json> ApiClient::get(const QString& path, const std::optional<Query>& query) const {
    return send("GET", path, std::nullopt, query);
}

QFuture<QByteArray> ApiClient::getBytes(const QString& path, const std::optional<Query>& query) const {
    auto bytes = std::make_shared<QPromise<QByteArray>>();
    bytes->start();
    QFuture<QByteArray> future = bytes->future();
    // A failure before the request goes out ends the JSON future; it is passed on.
    QFuture<Json> failed = start("GET", path, std::nullopt, query, QString(), bytes);
    if (failed.isFinished() && !future.isFinished()) {
        try {
            failed.waitForFinished();
        } catch (...) {
            bytes->setException(std::current_exception());
        }
        bytes->finish();
    }
    return future;
}

QFuture<Json> ApiClient::post(const QString& path, const std::optional<Json>& body) const {
    return send("POST", path, body, std::nullopt);
}

QFuture<Json> ApiClient::send(const QByteArray& method, const QString& path, const std::optional<Json>& body,
                              const std::optional<Query>& query) const {
    return start(method, path, body, query, QString());
}

QFuture<Json> ApiClient::postFile(const QString& path, const QString& file) const {
    return start("POST", path, std::nullopt, std::nullopt, file);
}

QFuture<Json> ApiClient::start(const QByteArray& method, const QString& path, const std::optional<Json>& body,
                               const std::optional<Query>& query, const QString& file,
                               std::shared_ptr<QPromise<QByteArray>> raw) const {
    auto promise = std::make_shared<QPromise<Json>>();
    promise->start();
    QFuture<Json> future = promise->future();
    const auto fail = [&](const ApiException& e) {
        promise->setException(std::make_exception_ptr(e));
        promise->finish();
        return future;
    };

    if (scoped_ && !scope_) return fail(ApiException(0, kCancelledMessage));
    QUrl url(baseUrl_ + QLatin1String("/api") + path);
    if (query) {
        QUrlQuery q;
        for (const auto& [k, v] : *query)
            q.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(k)),
                           QString::fromLatin1(QUrl::toPercentEncoding(v)));
        url.setQuery(q.query(QUrl::FullyEncoded), QUrl::StrictMode);
    }
    if (!url.isValid() || url.host().isEmpty()) return fail(ApiException(0, kConnectMessage));
    // A token, password or code travels in clear only to this machine itself.
    const bool secret = !token_.isEmpty() || carriesSecret(body);
    if (secret && url.scheme() != QLatin1String("https") && !isLoopback(url))
        return fail(ApiException(0, kTlsMessage));

    QNetworkRequest request(url);
    request.setRawHeader("accept", "application/json");
    // Set here, so Qt neither offers its other encodings nor inflates: the client
    // inflates gzip itself, within the body cap.
    request.setRawHeader("accept-encoding", "gzip");
    if (!token_.isEmpty()) request.setRawHeader("authorization", "Bearer " + token_.toUtf8());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Left idle this long, the kept-alive connection the request leaves is closed (Qt's
    // own default keeps it much longer, past what most servers allow).
    request.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute,
                         int(g_timeouts.idle.count()));
    QByteArray bytes;
    if (body) {
        bytes = QByteArray::fromStdString(body->dump(-1, ' ', false, Json::error_handler_t::replace));
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/json; charset=utf-8"));
        request.setHeader(QNetworkRequest::ContentLengthHeader, bytes.size());
    }
    if (!file.isEmpty()) {
        if (!QFile(file).open(QIODevice::ReadOnly))
            return fail(ApiException(0, QStringLiteral("The upload could not be read.")));
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/json; charset=utf-8"));
        request.setHeader(QNetworkRequest::ContentLengthHeader, QFileInfo(file).size());
        // Read as it goes out, from the start on every try; each try's reply owns its file.
        const auto send = [request, method, file] {
            auto* source = new QFile(file);
            source->open(QIODevice::ReadOnly);
            QNetworkReply* reply = network().sendCustomRequest(request, method, source);
            source->setParent(reply);
            return reply;
        };
        bind(new Call(send, promise), scope_.data());
        return future;
    }
    // A POST without body still says so: a server would otherwise read to the end of
    // the connection for a body.
    if (!body && method != "GET") request.setHeader(QNetworkRequest::ContentLengthHeader, 0);
    const bool hasBody = body.has_value();
    const auto send = [request, method, bytes, hasBody] {
        return hasBody ? network().sendCustomRequest(request, method, bytes)
                       : network().sendCustomRequest(request, method);
    };
    bind(new Call(send, promise, std::move(raw)), scope_.data());
    return future;
}

qint64 ApiClient::maxBodyBytes() {
    return g_maxBody;
}

void ApiClient::setTimeoutsForTest(const Timeouts& t) {
    g_timeouts = t;
}

void ApiClient::setMaxBodyBytesForTest(qint64 bytes) {
    g_maxBody = bytes;
}

}  // namespace tankora
