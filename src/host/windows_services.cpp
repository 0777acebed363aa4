#include "host/windows_services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

#include "app/window_call.h"
#include "host/win/dpapi.h"
#include "host/win/durable.h"
#include "host/win/held_file.h"
#include "services/disk.h"
#include "sync/secret_protector.h"
#include "sync/token_store.h"
#include "sync/updates.h"

namespace tankora::host {
namespace {

class UserDataProtection : public SecretProtector {
  public:
    std::optional<std::string> protect(std::string_view plain) const override {
        return win::protectForUser(plain);
    }
    std::optional<std::string> unprotect(std::string_view blob) const override {
        return win::unprotectForUser(blob);
    }
};

// Starts the checked installer from a hold on it (win/held_file.h): the download's writer
// is closed, the hold taken, the held bytes checked against the digest again (a file
// could have been put in its place between the writer's close and the hold), and the
// program started by the path the hold keeps for it.
class HeldInstaller : public Installer {
  public:
    bool start(QFile& verified, const QByteArray& sha256, const QString& program,
               const QStringList& arguments, QString* error) override {
        if (program != verified.fileName())
            return Installer::system().start(verified, sha256, program, arguments, error);
        // A program open for writing cannot be started, and the hold is refused while
        // any handle may still write to it.
        verified.close();
        win::HeldFile held(QDir::toNativeSeparators(program).toStdWString());
        if (!held.isOpen()) {
            *error = QString::fromStdString(win::errorText(held.openError()));
            return false;
        }
        if (sha256.isEmpty() || held.sha256Hex() != sha256.toStdString()) {
            *error = QStringLiteral("the file changed after its check");
            return false;
        }
        std::vector<std::wstring> args;
        for (const QString& a : arguments) args.push_back(a.toStdWString());
        if (const unsigned long e = held.start(args); e != 0) {
            *error = QString::fromStdString(win::errorText(e));
            return false;
        }
        return true;
    }
    void quit(int code) override { Installer::system().quit(code); }
};

// The backup's, restore's and delete-all's file calls made durable: on Windows a plain
// rename is a move the system may keep in memory, and a folder has no sync of its own.
class DurableDisk : public Disk {
  public:
    void sync(const QString& path) override { check(path, win::flushFile(native(path))); }
    void rename(const QString& from, const QString& to) override {
        check(to, win::moveDurably(native(from), native(to)));
    }
    // The write-through move has flushed its folder already; this is for the removals.
    // A file system that cannot flush a folder has nothing more to give.
    void syncFolder(const QString& folder) override { (void)win::flushFolder(native(folder)); }

  private:
    static std::wstring native(const QString& path) { return QDir::toNativeSeparators(path).toStdWString(); }
    static void check(const QString& path, unsigned long error) {
        if (error == 0) return;
        throw std::runtime_error(QFileInfo(path).fileName().toStdString() + ": " + win::errorText(error));
    }
};

}  // namespace

void giveWindowsServices() {
    static DurableDisk disk;
    Disk::setSystem(&disk);
    token_store::setProtector(std::make_shared<UserDataProtection>());
    static HeldInstaller installer;
    Updates::setInstaller(&installer);
    // A later start asks the running copy to show its window; only the process in front
    // may let another's window come forward.
    app::setBeforeAsking([] { ::AllowSetForegroundWindow(ASFW_ANY); });
}

}  // namespace tankora::host
