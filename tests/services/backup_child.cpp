// A second process for the backup tests, on the shop file of TANKORA_DATA_DIR:
//
//   backup_child restore <a> <b>   restores backup a, then b, then a again... until killed,
//                                  printing "ready" first and "error <text>" (exit 1) on a
//                                  failure.
//   backup_child delete <n> [slow] deletes all data, killing itself at its n-th file call
//                                  (copy, sync, rename, remove, create, folder sync), before
//                                  that call is made; 0: never. "slow" waits a little before
//                                  each call, for kills from outside at random moments.
//                                  Prints "ready", then "calls <count>" when it has returned,
//                                  or "error <text>" (exit 1).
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
#include "services/disk.h"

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

// The real disk's calls, counted; the process ends itself at call `killAt`.
class KillingDisk final : public Disk {
  public:
    KillingDisk(int killAt, bool slow) : killAt_(killAt), slow_(slow) {}
    int calls() const { return calls_; }

    void copy(const QString& from, const QString& to,
              const std::function<void(qint64, qint64)>& progress) override {
        at();
        Disk::copy(from, to, progress);
    }
    void sync(const QString& path) override {
        at();
        Disk::sync(path);
    }
    void rename(const QString& from, const QString& to) override {
        at();
        Disk::rename(from, to);
    }
    void remove(const QString& path) override {
        at();
        Disk::remove(path);
    }
    void create(const QString& path) override {
        at();
        Disk::create(path);
    }
    void syncFolder(const QString& folder) override {
        at();
        Disk::syncFolder(folder);
    }

  private:
    void at() {
        if (slow_) ::usleep(2000);
        if (++calls_ == killAt_) ::kill(::getpid(), SIGKILL);
    }
    int calls_ = 0;
    int killAt_;
    bool slow_;
};

int deleteMode(const QStringList& args) {
    KillingDisk disk(args.value(2).toInt(), args.value(3) == QLatin1String("slow"));
    Disk::setCurrent(&disk);
    say("ready");
    try {
        Backup::deleteAllNow();
    } catch (const std::exception& e) {
        say(std::string("error ") + e.what());
        return 1;
    }
    say("calls " + std::to_string(disk.calls()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Never outlives the test that started it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("delete")) return deleteMode(args);
    if (args.size() != 4 || args.at(1) != QLatin1String("restore")) {
        say("error usage: backup_child restore <a> <b> | delete <n> [slow]");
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
