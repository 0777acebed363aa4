#pragma once
// Updates: the update check, download and installer start, as three operations on the
// update server (the online service's origin, files under "/downloads/"). The rules
// without network are in sync/update_rules.h.
#include <QFile>
#include <QFuture>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

#include "sync/update_rules.h"

namespace tankora {

class AppState;

// Starting the verified installer and ending the app: the system's by default; tests
// put one in that records instead of installing.
class Installer {
  public:
    virtual ~Installer() = default;
    // Starts `program` with `arguments` without waiting for it; false with the reason
    // in `error` when it could not be started. `verified` is the checked file, still
    // open on the handle its bytes were written and hashed through, and `sha256` the
    // digest it was checked against (64 lower-case hexadecimal digits). When `program`
    // is that file, a file put in its place after the check must not be what runs: what
    // starts is read through this handle, or through a new one that keeps the file
    // unchanged until it has started and whose content is checked against `sha256`
    // again. The installer may close `verified`.
    virtual bool start(QFile& verified, const QByteArray& sha256, const QString& program,
                       const QStringList& arguments, QString* error) = 0;
    // Ends the app with `code`.
    virtual void quit(int code) = 0;

    // The system's: on Linux the program started detached, from the handle where it is
    // the file. Where the host gives no such start (Windows: the host's own installer,
    // set at start through Updates::setInstaller), a program that is the file itself
    // is refused rather than started by its name.
    static Installer& system();
};

class Updates {
  public:
    struct Timeouts {
        std::chrono::milliseconds manifestOpen{10000};
        std::chrono::milliseconds manifestHead{15000};
        std::chrono::milliseconds downloadOpen{15000};
        // No byte for this long (after the head for the manifest, at any time for the
        // download) ends the transfer: a stalled connection otherwise never ends.
        std::chrono::milliseconds idle{30000};
    };

    // The update server: the online service's base address without its path.
    static QString serverBase();

    // Reads the manifest. Fails with UpdateError: "HTTP <status>", a time-out, the
    // transport's error text, or a body that is no JSON object.
    static QFuture<UpdateInfo> fetch();

    // The manifest to offer, or none: at most once in 6 hours, not when switched off,
    // not a skipped optional build. A successful read stores `update_checked` = `now`.
    // Never fails.
    static QFuture<std::optional<UpdateInfo>> autoCheck(AppState& app,
                                                        const QDateTime& now = QDateTime::currentDateTime());

    // Downloads the installer into a new "tankora_update_" folder of the temporary
    // folder, hashing it as it is written, checks size and SHA-256 against `m`, starts
    // it and ends the app (exit code 0) once it has started. `progress` gets a fraction
    // 0..1 on the calling thread when the length is known. Fails with UpdateError; a
    // file that fails a check is removed, and a body that runs past the manifest's size
    // fails the size check at once, without its rest being received.
    static QFuture<void> downloadAndInstall(const UpdateInfo& m, std::function<void(double)> progress);

    // The installer the next downloads hand their file to; null: the system's.
    static void setInstaller(Installer* installer);
    static void setTimeoutsForTest(const Timeouts& t);
    // The platform flow (manifest name, file name, start); none: the host's.
    static void setTargetForTest(std::optional<UpdateTarget> target);
    static UpdateTarget target();
};

}  // namespace tankora
