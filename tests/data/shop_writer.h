#pragma once
// The writer of the reliability tests: sales (some on account, some with loose gas),
// payments, purchases (now and then at a new price), sales taken back and gas fills,
// through the repository, picked at random from a seed. Each write that returned is
// reported as one line: "sale 12", "payment 4", "purchase 3", "unsale 7", "fill", or
// "refused <what>" for a write the repository turned down; a sale about to be taken back
// is announced first ("unsaling 7").
#include <QDateTime>
#include <QList>
#include <QRandomGenerator>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/models.h"
#include "data/repo.h"

namespace tankora::testing {

struct ShopWriter {
    QRandomGenerator rng;
    QList<CylType> cylinders;
    std::optional<CylType> gas;
    QList<qint64> customers;
    std::optional<qint64> supplier;
    std::vector<qint64> ownSales;
    std::function<void(const std::string&)> say;

    ShopWriter(quint32 seed, std::function<void(const std::string&)> report)
        : rng(seed), say(std::move(report)) {
        for (const CylType& t : Repo::types()) {
            if (t.byKg())
                gas = t;
            else
                cylinders.append(t);
        }
        for (const Customer& c : Repo::customers()) customers.append(*c.id);
        const QList<Supplier> s = Repo::suppliers();
        if (!s.isEmpty()) supplier = s.first().id;
    }

    int upTo(int n) { return int(rng.bounded(n + 1)); }

    void sale() {
        QList<SaleLine> lines;
        const int n = 1 + upTo(1);
        for (int i = 0; i < n && !cylinders.isEmpty(); ++i) {
            SaleLine l;
            l.type = cylinders.at(upTo(int(cylinders.size()) - 1));
            l.price = l.type.price;
            l.qty = 1 + upTo(1);
            l.emptyQty = upTo(2);
            lines.append(l);
        }
        if (gas && upTo(2) == 0) {
            SaleLine g;
            g.type = *gas;
            g.price = gas->price;
            g.kg = 0.5 + upTo(5) * 0.25;
            lines.append(g);
        }
        std::optional<qint64> customer;
        if (!customers.isEmpty() && upTo(3) > 0) customer = customers.at(upTo(int(customers.size()) - 1));
        double total = 0;
        for (const SaleLine& l : lines) total += l.amount() + l.depositAmt(customer.has_value());
        const double paid = std::vector<double>{0, total, total / 2}.at(size_t(upTo(2)));
        try {
            const qint64 id =
                Repo::createSale(customer, QDateTime::currentDateTime(), lines, QStringLiteral("cash"),
                                 QStringLiteral("crash test"), 0, paid, upTo(1) == 0);
            ownSales.push_back(id);
            say("sale " + std::to_string(id));
        } catch (const RepoError&) {
            say("refused sale");
        }
    }

    void payment() {
        if (customers.isEmpty()) return;
        const qint64 id =
            Repo::addPayment(customers.at(upTo(int(customers.size()) - 1)), QDateTime::currentDateTime(),
                             QStringLiteral("cash"), QStringLiteral("on account"), 100 + upTo(900));
        say("payment " + std::to_string(id));
    }

    void purchase() {
        QList<PurchaseLine> lines;
        for (const CylType& t : cylinders) {
            if (upTo(1) == 0) continue;
            PurchaseLine l;
            l.type = t;
            l.qty = 1 + upTo(4);
            l.emptySent = upTo(1);
            // Now and then a new price, so the price log is written in the same transaction.
            l.price = t.purchasePrice + (upTo(4) == 0 ? upTo(50) : 0);
            lines.append(l);
        }
        if (lines.isEmpty()) return;
        double total = 0;
        for (const PurchaseLine& l : lines) total += double(l.qty) * l.price;
        const qint64 id = Repo::createPurchase(QDateTime::currentDateTime(), lines, QStringLiteral("cash"),
                                               QStringLiteral("restock"), supplier, upTo(1) ? total : 0);
        say("purchase " + std::to_string(id));
    }

    void unsale() {
        if (ownSales.empty()) return;
        const size_t at = size_t(upTo(int(ownSales.size()) - 1));
        const qint64 id = ownSales.at(at);
        ownSales.erase(ownSales.begin() + std::ptrdiff_t(at));
        // Said first: a sale found missing after a stop is lost unless it was being taken back.
        say("unsaling " + std::to_string(id));
        Repo::deleteSale(id);
        say("unsale " + std::to_string(id));
    }

    void fill() {
        if (!gas || cylinders.isEmpty()) return;
        try {
            Repo::fillGas(*gas->id, *cylinders.first().id, 1, QStringLiteral("crash test"));
            say("fill");
        } catch (const RepoError&) {
            say("refused fill");
        }
    }

    void step() {
        const int pick = upTo(99);
        if (pick < 45)
            sale();
        else if (pick < 65)
            payment();
        else if (pick < 85)
            purchase();
        else if (pick < 95)
            unsale();
        else
            fill();
    }
};

}  // namespace tankora::testing
