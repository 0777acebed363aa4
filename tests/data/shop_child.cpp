// A second process for the data tests, working on the shop file of TANKORA_DATA_DIR:
//
//   shop_child write <seed> [pause ms]
//                             records sales, payments, purchases and gas fills (and takes
//                             some sales back) through the repository in an endless loop,
//                             printing one line per write once it has returned, as
//                             shop_writer.h tells. "ready" comes first. A pause after
//                             each write lets another connection in between writes
//                             (SQLite's busy wait polls, and a writer in a tight loop
//                             can starve it on a loaded machine).
//   shop_child lock           holds an exclusive lock on the file until killed ("locked").
//   shop_child open           opens the file as the app does and prints "open" or
//                             "error <text>", exiting 0 or 1.
//   shop_child save           stores one setting through the repository and prints "saved",
//                             or "refused " and the words the user would read, exiting 0 or 1.
//   shop_child claim          claims the data folder as a running copy of the app does
//                             (one_copy) and holds it until killed, answering no call
//                             ("claimed", or "elsewhere" when another process holds it).
//
// Every line goes out in one write(), so a kill never leaves half a line behind.
#include <QCoreApplication>
#include <QDateTime>
#include <QRandomGenerator>

#include <SQLiteCpp/SQLiteCpp.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "data/db.h"
#include "data/fault.h"
#include "data/one_copy.h"
#include "data/repo.h"
#include "shop_writer.h"

using namespace tankora;
using tankora::testing::ShopWriter;

namespace {

void say(const std::string& line) {
    const std::string out = line + '\n';
    ssize_t done = 0;
    while (done < ssize_t(out.size())) {
        const ssize_t n = ::write(STDOUT_FILENO, out.data() + done, out.size() - size_t(done));
        if (n <= 0) std::_Exit(3);
        done += n;
    }
}

int openMode() {
    try {
        (void)AppDb::db();
        say("open");
        return 0;
    } catch (const DbError& e) {
        say(std::string("error ") + e.what());
        return 1;
    }
}

int saveMode() {
    try {
        Repo::saveSettings({{QStringLiteral("shop_name"), QStringLiteral("Written")}});
        say("saved");
        return 0;
    } catch (const std::exception& e) {
        say("refused " + fault::userText(e).toStdString());
        return 1;
    }
}

int claimMode() {
    if (one_copy::claim(AppDb::folder()) != one_copy::Claim::ours) {
        say("elsewhere");
        return 1;
    }
    say("claimed");
    for (;;) ::pause();
}

int lockMode() {
    SQLite::Database db(AppDb::filePath().toStdString(), SQLite::OPEN_READWRITE);
    db.exec("BEGIN EXCLUSIVE");
    say("locked");
    for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
    // Never outlive the test that started this process.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1) return 2;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    try {
        if (mode == QLatin1String("open")) return openMode();
        if (mode == QLatin1String("lock")) return lockMode();
        if (mode == QLatin1String("claim")) return claimMode();
        if (mode == QLatin1String("save")) return saveMode();
        if (mode == QLatin1String("write")) {
            ShopWriter w(args.value(2).toUInt(), say);
            const int pauseMs = args.value(3).toInt();
            say("ready");
            for (;;) {
                w.step();
                if (pauseMs > 0) ::usleep(useconds_t(pauseMs) * 1000);
            }
        }
    } catch (const std::exception& e) {
        say(std::string("failed ") + e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: shop_child write <seed> [pause ms] | lock | open | save | claim\n");
    return 2;
}
