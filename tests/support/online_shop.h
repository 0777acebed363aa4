#pragma once
// A shop on the online service for sync and screen tests: the service pointed at, a new
// online shop signed up by its owner, more logins added to a shop, and the waits on the
// engine's futures those tests share. Header only: it is for tests that link the sync
// layer.
#include <QDateTime>
#include <QFuture>
#include <QString>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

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

// `n` customers ("Customer 0"...) pushed by `owner` in pushes of 700, each push one write
// of the service's; false when a push was not taken whole.
inline bool pushCustomers(const TestServer& s, const OnlineAccount& owner, int n) {
    using json = nlohmann::ordered_json;
    const qint64 t = QDateTime::currentMSecsSinceEpoch();
    for (int from = 0; from < n; from += 700) {
        json rows = json::array();
        for (int i = from; i < std::min(n, from + 700); ++i) {
            char uid[40];
            std::snprintf(uid, sizeof uid, "d%031d", i + 1);
            rows.push_back({{"uid", uid},
                            {"updated_at", t},
                            {"name", "Customer " + std::to_string(i)},
                            {"phone", nullptr},
                            {"address", nullptr},
                            {"type", "retail"},
                            {"opening_balance", 0.0},
                            {"note", nullptr},
                            {"active", 1},
                            {"created_at", "2026-01-01 10:00:00"},
                            {"deleted", 0}});
        }
        const json reply = valueOf(ApiClient(s.base(), owner.token)
                                       .post(QStringLiteral("/sync/push"),
                                             json{{"client_now", t}, {"changes", {{"customers", rows}}}}));
        if (reply.value("accepted", 0) != int(rows.size())) return false;
    }
    return true;
}

}  // namespace tankora::testing
