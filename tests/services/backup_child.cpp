// A second process for the backup tests, on the shop file of TANKORA_DATA_DIR:
//
//   backup_child restore <a> <b>   restores backup a, then b, then a again... until killed,
//                                  printing "ready" first and "error <text>" (exit 1) on a
//                                  failure.
//
// Every line goes out in one write(), so a kill never leaves half a line behind.
#include <QCoreApplication>
#include <QString>

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <exception>
#include <string>

#include "services/backup.h"

using namespace tankora;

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

}  // namespace

int main(int argc, char** argv) {
    // Never outlives the test that started it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4 || args.at(1) != QLatin1String("restore")) {
        say("error usage: backup_child restore <a> <b>");
        return 2;
    }
    say("ready");
    try {
        for (int i = 0;; ++i) Backup::restoreNow(args.at(2 + i % 2));
    } catch (const std::exception& e) {
        say(std::string("error ") + e.what());
        return 1;
    }
}
