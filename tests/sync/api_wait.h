#pragma once
// Waiting on the client's futures in a test, with the event loop running.
#include "sync/api_client.h"

#include <QtTest>

namespace tankora::testing {

inline ApiClient::Json await(QFuture<ApiClient::Json> f, int ms = 30000) {
    (void)QTest::qWaitFor([&] { return f.isFinished(); }, ms);
    if (!f.isFinished()) throw std::runtime_error("request still running");
    return f.result();  // rethrows the request's failure
}

// The failure of a request that must fail; status -1 when it succeeded.
inline ApiException failure(QFuture<ApiClient::Json> f, int ms = 30000) {
    try {
        await(std::move(f), ms);
    } catch (const ApiException& e) {
        return e;
    }
    return ApiException(-1, QStringLiteral("no failure"));
}

}  // namespace tankora::testing
