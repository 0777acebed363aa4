// tankora_shopgen: fills a large shop for the benchmarks and the start-up measurement.
//   tankora_shopgen <data folder> [size factor, default 1]
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

#include "shop_gen.h"

int main(int argc, char** argv) {
    // Without TZ the C library looks at /etc/localtime again on every local time asked
    // for (each write's stamp, each sale's date); naming that same file lets it read it
    // once. The dates are the same either way.
    if (qEnvironmentVariableIsEmpty("TZ")) qputenv("TZ", ":/etc/localtime");
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: tankora_shopgen <data folder> [size factor]\n");
        return 2;
    }
    bool ok = true;
    const double factor = args.size() > 2 ? args[2].toDouble(&ok) : 1.0;
    if (!ok || !(factor > 0)) {
        std::fprintf(stderr, "the size factor must be a number above 0\n");
        return 2;
    }
    QTextStream out(stdout);
    const auto facts =
        tankora::bench::generateShop(args[1], factor, [&](const QString& line) { out << line << Qt::endl; });
    out << QStringLiteral("shop of factor %1: %2 customers, %3 suppliers, %4 sales, %5 purchases in %6 s")
               .arg(factor)
               .arg(facts.size.customers)
               .arg(facts.size.suppliers)
               .arg(facts.size.sales)
               .arg(facts.size.purchases)
               .arg(facts.seconds, 0, 'f', 1)
        << Qt::endl;
    return 0;
}
