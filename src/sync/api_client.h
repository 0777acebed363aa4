#pragma once
// ApiClient: the only road to the online service. One JSON request to base + "/api" +
// path, with an optional bearer token, over the process's one network manager. Every
// failure reaches the caller as an ApiException whose message a screen shows as it is.
#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace tankora {

class ApiException : public std::exception {
  public:
    ApiException(int statusCode, QString message, std::optional<QString> code = std::nullopt);
    // The HTTP status of a refusal; 0 for network, protocol and format failures.
    int statusCode() const { return statusCode_; }
    const QString& message() const { return message_; }
    // The server's machine code, compared with fixed codes; none when it gave none.
    const std::optional<QString>& code() const { return code_; }
    const char* what() const noexcept override { return what_.constData(); }

  private:
    int statusCode_;
    QString message_;
    std::optional<QString> code_;
    QByteArray what_;
};

class ApiClient {
  public:
    using Json = nlohmann::ordered_json;
    // Query pairs, sent in this order.
    using Query = QList<std::pair<QString, QString>>;

    // Opening the connection (look-up, TCP, TLS), then the answer's headers, then its
    // whole body must each finish within their limit.
    // The shared client's own limits: a connection (TCP, then TLS) must be up within
    // `connect`, and a kept-alive connection left idle for `idle` is closed.
    struct Timeouts {
        std::chrono::milliseconds open{12000};
        std::chrono::milliseconds headers{90000};
        std::chrono::milliseconds body{90000};
        std::chrono::milliseconds connect{10000};
        std::chrono::seconds idle{20};
        // A busy answer (503) is sent again this many times, after a pause that doubles
        // from `busyPause`, before it fails with the service's message.
        int busyTries = 4;
        std::chrono::milliseconds busyPause{1000};
    };

    // The fixed messages of the failures the client maps itself.
    static const QString kTimeoutMessage;
    static const QString kConnectMessage;
    static const QString kTlsMessage;
    static const QString kFormatMessage;
    // A request whose scope went before its answer came (see the constructor).
    static const QString kCancelledMessage;
    // A handshake refused because this computer does not trust the service's certificate
    // (self-signed, or signed by an authority not in the system store): what to install,
    // in the current language.
    static QString untrustedMessage();

    // Trimmed; "http://" in front unless a scheme is given; trailing "/" removed; one
    // trailing "/api" removed.
    static QString normalize(const QString& address);
    // The service's base address, normalised: TANKORA_SERVICE_URL from the environment
    // when set (a shop group's own service), else the one built in.
    static QString builtInBase();
    // The address built into this build (the CMake setting), normalised.
    static QString compiledBase();

    // With a `scope`, every request of this client is aborted when the scope is deleted,
    // and one started after that fails at once, both with kCancelledMessage.
    explicit ApiClient(QString baseUrl, QString token = QString(), QObject* scope = nullptr);

    // Decoded reply: the JSON value of a successful answer, null for an empty body.
    // Fails with ApiException. Call on the thread that owns the event loop.
    QFuture<Json> get(const QString& path, const std::optional<Query>& query = std::nullopt) const;
    // GET whose successful answer's body comes back as it is (inflated, within the cap),
    // for a large reply to be parsed off the UI thread; failures as for get().
    QFuture<QByteArray> getBytes(const QString& path, const std::optional<Query>& query = std::nullopt) const;
    QFuture<Json> post(const QString& path, const std::optional<Json>& body = std::nullopt) const;
    QFuture<Json> send(const QByteArray& method, const QString& path, const std::optional<Json>& body,
                       const std::optional<Query>& query) const;
    // POST with the JSON text of the file `file` as its body, read from the file as it is
    // sent (a whole shop's upload is never in memory). The file must stay until the
    // future ends.
    QFuture<Json> postFile(const QString& path, const QString& file) const;

    const QString& baseUrl() const { return baseUrl_; }
    const QString& token() const { return token_; }

    // Largest answer body accepted, after inflating; more is a format failure.
    static qint64 maxBodyBytes();

    // Test hooks: shorter limits, and a smaller body cap.
    static void setTimeoutsForTest(const Timeouts& t);
    static void setMaxBodyBytesForTest(qint64 bytes);

  private:
    QFuture<Json> start(const QByteArray& method, const QString& path, const std::optional<Json>& body,
                        const std::optional<Query>& query, const QString& file,
                        std::shared_ptr<QPromise<QByteArray>> raw = nullptr) const;

    QString baseUrl_;
    QString token_;
    QPointer<QObject> scope_;
    bool scoped_ = false;
};

}  // namespace tankora
