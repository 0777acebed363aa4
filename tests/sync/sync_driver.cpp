// One computer of a shop in its own process, for comparing two of them side by side:
//
//   sync_driver <data folder> <service address>
//
// reads one command a line from standard input and prints "ok" (with what it made) or
// "error <text>" for each, stopping at the first error (exit 1):
//
//   signup <phone> <password>     a new online shop; this computer is its owner's
//   login <phone> <password>      joins an existing shop (by download, the folder is new)
//   stock <type> <full>           a cylinder type of 11.8 kg with that many full
//   customer <name>               a new customer
//   sell <customer|-> <type> <qty> <paid>
//   pay <customer> <amount>
//   rename <customer> <new name>
//   delete <customer>
//   sync                          one sync run (push, then pull)
//   dump <file>                   the canonical dump of this computer's shop
//
// The sign-in token is kept in <data folder>/token between processes. Names hold no
// blanks, except a rename's new name, which is the rest of its line.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "data/app_state.h"
#include "data/db.h"
#include "data/repo.h"
#include "support/sale_builder.h"
#include "support/shop_builder.h"
#include "sync/api_client.h"
#include "sync/sync_service.h"
#include "sync_dump.h"

using namespace tankora;
using json = nlohmann::ordered_json;

namespace {

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

template <typename T>
T wait(QFuture<T> f, int ms = 120000) {
    if (!QTest::qWaitFor([&] { return f.isFinished(); }, ms)) throw Failure("still running");
    if constexpr (std::is_void_v<T>) {
        f.waitForFinished();
    } else {
        return f.result();
    }
}

qint64 idByName(const char* table, const QString& name) {
    SQLite::Statement q(AppDb::db(), std::string("SELECT id FROM ") + table + " WHERE name = ? ORDER BY id LIMIT 1");
    q.bind(1, name.toStdString());
    if (!q.executeStep()) throw Failure(std::string("no ") + table + " named " + name.toStdString());
    return q.getColumn(0).getInt64();
}

class Driver {
  public:
    Driver(QString folder, QString base) : folder_(std::move(folder)), base_(std::move(base)) {
        AppDb::setFolder(folder_);
        app_ = std::make_unique<AppState>();
        app_->loadNow();
        SyncService& engine = SyncService::instance();
        engine.setTokenSource([this] { return token(); });
        // No timers of its own: runs happen only when asked.
        engine.setTimer([](QObject* ctx, int, std::function<void()>) { return new QObject(ctx); });
        if (!token().isEmpty()) goOnline(QString());
    }

    std::string run(const QStringList& w, const QString& line) {
        const QString cmd = w.value(0);
        const auto need = [&](int n) {
            if (w.size() < n + 1) throw Failure("usage: " + line.toStdString());
        };
        if (cmd == QLatin1String("signup") || cmd == QLatin1String("login")) {
            need(2);
            json body = {{"password", w[2].toStdString()}, {"client", "desktop"}};
            if (cmd == QLatin1String("signup")) {
                body.update(json{{"mode", "online"}, {"shop_name", "Shop"}, {"owner_name", "Owner"},
                                 {"phone", w[1].toStdString()}});
            } else {
                body["login"] = w[1].toStdString();
            }
            const json r = wait(ApiClient(base_).post(QStringLiteral("/auth/") + cmd, body));
            QFile f(QDir(folder_).filePath(QStringLiteral("token")));
            if (!f.open(QIODevice::WriteOnly)) throw Failure("cannot keep the token");
            f.write(QByteArray::fromStdString(r["token"].get<std::string>()));
            f.close();
            goOnline(QString::fromStdString(r["user"]["role"].get<std::string>()));
            return r["user"]["role"].get<std::string>();
        }
        if (cmd == QLatin1String("stock")) {
            need(2);
            return std::to_string(testing::addCylType(w[1], 11.8, 3000, 2900, w[2].toLongLong()));
        }
        if (cmd == QLatin1String("customer")) {
            need(1);
            return std::to_string(testing::addCustomer(w[1]));
        }
        if (cmd == QLatin1String("sell")) {
            need(4);
            std::optional<qint64> customer;
            if (w[1] != QLatin1String("-")) customer = idByName("customers", w[1]);
            testing::SaleOpts o;
            o.paid = w[4].toDouble();
            return std::to_string(testing::sell(
                customer, {testing::cylLine(idByName("cylinder_types", w[2]), w[3].toLongLong())}, o));
        }
        if (cmd == QLatin1String("pay")) {
            need(2);
            return std::to_string(Repo::addPayment(idByName("customers", w[1]), QDateTime::currentDateTime(),
                                                   QStringLiteral("cash"), QString(), w[2].toDouble()));
        }
        if (cmd == QLatin1String("rename")) {
            need(2);
            Customer c = *Repo::customer(idByName("customers", w[1]));
            c.name = line.section(QLatin1Char(' '), 2).trimmed();
            Repo::saveCustomer(c);
            return {};
        }
        if (cmd == QLatin1String("delete")) {
            need(1);
            if (!Repo::deleteCustomer(idByName("customers", w[1]))) throw Failure("not deleted");
            return {};
        }
        if (cmd == QLatin1String("sync")) {
            const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
            wait(SyncService::instance().sync(true));
            return std::to_string(QDateTime::currentMSecsSinceEpoch() - t0) + " ms, " +
                   std::to_string(SyncService::instance().pending()) + " pending";
        }
        if (cmd == QLatin1String("dump")) {
            need(1);
            QFile f(w[1]);
            if (!f.open(QIODevice::WriteOnly)) throw Failure("cannot write " + w[1].toStdString());
            f.write(QByteArray::fromStdString(testing::syncDump()));
            return {};
        }
        throw Failure("unknown command " + cmd.toStdString());
    }

  private:
    QString token() const {
        QFile f(QDir(folder_).filePath(QStringLiteral("token")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll().trimmed()) : QString();
    }

    void goOnline(const QString& role) {
        // Offline while the engine takes the settings, so no run starts on its own.
        app_->saveNow({{QStringLiteral("sync_mode"), QString()}});
        wait(SyncService::instance().init(app_.get()));
        if (!role.isEmpty()) app_->saveNow({{QStringLiteral("sync_role"), role}});
        app_->saveNow({{QStringLiteral("sync_mode"), QStringLiteral("online")}});
        Repo::setServerNumbering(true);
    }

    QString folder_, base_;
    std::unique_ptr<AppState> app_;
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: sync_driver <data folder> <service address>\n");
        return 2;
    }
    qputenv("TANKORA_SERVICE_URL", argv[2]);
    try {
        Driver d(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
        std::string line;
        while (std::getline(std::cin, line)) {
            const QString l = QString::fromStdString(line).trimmed();
            if (l.isEmpty()) continue;
            try {
                const std::string out = d.run(l.split(QLatin1Char(' '), Qt::SkipEmptyParts), l);
                std::printf("ok%s%s\n", out.empty() ? "" : " ", out.c_str());
            } catch (const ApiException& e) {
                std::printf("error %s\n", e.message().toStdString().c_str());
                return 1;
            } catch (const std::exception& e) {
                std::printf("error %s\n", e.what());
                return 1;
            }
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::printf("error %s\n", e.what());
        return 1;
    }
    return 0;
}
