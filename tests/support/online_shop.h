#pragma once
// A shop on the online service for sync and screen tests: the service pointed at, a new
// online shop signed up by its owner, more logins added to a shop, and the waits on the
// engine's futures those tests share. Header only: it is for tests that link the sync
// layer.
#include <QFuture>
#include <QString>
#include <QtTest>

#include <stdexcept>

#include "support/test_server.h"
#include "sync/api_client.h"
#include "sync/sync_service.h"

namespace tankora::testing {

// How long a request or a join may take under a loaded machine.
inline constexpr int kOnlineWaitMs = 180000;

// "" when `f` succeeded, else its failure's message; "still running" when it did not end
// in time.
template <typename T>
QString failureOf(QFuture<T> f) {
    if (!QTest::qWaitFor([&] { return f.isFinished(); }, kOnlineWaitMs)) return QStringLiteral("still running");
    try {
        f.waitForFinished();
    } catch (const ApiException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// The value of `f` once it ends; throws its failure, or when it did not end in time.
template <typename T>
T valueOf(QFuture<T> f) {
    if (!QTest::qWaitFor([&] { return f.isFinished(); }, kOnlineWaitMs)) throw std::runtime_error("still running");
    return f.result();
}

// Starts `s` and points the app's online service (TANKORA_SERVICE_URL) at it.
inline bool startOnline(TestServer& s) {
    if (!s.start()) return false;
    qputenv("TANKORA_SERVICE_URL", s.base().toUtf8());
    return true;
}

// A new online shop on the service pointed at: signed up by its owner "Noor" with the
// password "secret1", no e-mail. Throws when the service refuses.
inline OnlineAccount signUpShop(const char* phone, const char* shop = "Noor Gas") {
    return valueOf(SyncService::instance().signup(QString(), QString(), QStringLiteral("Noor"),
                                                  QStringLiteral("secret1"), QLatin1String(phone),
                                                  QLatin1String(shop)));
}

// Another login of the online shop numbered `shop`: "Sam" with `role` and the password
// "userpass". False when the service's tool refused it.
inline bool addShopUser(const TestServer& s, const char* phone, const char* role, const char* shop = "1") {
    int rc = -1;
    s.cli({QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("--shop"), QLatin1String(shop),
           QStringLiteral("--name"), QStringLiteral("Sam"), QStringLiteral("--phone"), QLatin1String(phone),
           QStringLiteral("--role"), QLatin1String(role)},
          "userpass\n", &rc);
    return rc == 0;
}

}  // namespace tankora::testing
