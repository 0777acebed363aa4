#pragma once
// The rules of the update check and download that need no network: reading a manifest,
// when the automatic check is due and what it offers, the installer's file name and
// the checks a downloaded file must pass before anything starts it.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace tankora {

// The update manifest: the newest build the update server publishes.
struct UpdateInfo {
    QString version;
    int build = 0;
    QString url;
    qint64 size = 0;
    QString sha256;  // lower case
    QString notes;
    int minBuild = 0;
};

// A failed check or download; its message is shown as it is.
class UpdateError : public std::runtime_error {
  public:
    explicit UpdateError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// What differs between the platforms: the manifest's name on the update server, the
// installer's file name and how it is started.
struct UpdateTarget {
    QString manifest;
    QString filePrefix;
    QString fileSuffix;
    // Empty: the file is a program, started with `arguments`. Else the program that is
    // given the file (after `arguments`) to install it.
    QString opener;
    QStringList arguments;

    // "latest-windows.json", "Tankora-Setup-v<version>.exe" started silently.
    static UpdateTarget windows();
    // "latest-linux.json", "tankora_<version>_amd64.deb" handed to the desktop's
    // package installer (xdg-open opens it there for the user to confirm).
    static UpdateTarget debian();
    // The one this build runs on.
    static UpdateTarget host();
};

namespace update_rules {

// The automatic check reads the manifest at most this often.
inline constexpr qint64 kCheckEverySecs = 6 * 60 * 60;

extern const QString kNotComplete;  // size check failed, or the transfer stalled
extern const QString kDamaged;      // checksum check failed
extern const QString kNotSecure;    // an installer address that is not https
extern const QString kBadVersion;   // a version text unfit for a file name
extern const QString kBadManifest;  // no JSON object, or not UTF-8
extern const QString kTimeout;      // the manifest's server did not answer in time

// The manifest in `body` (UTF-8 JSON object); a relative "url" gets `serverBase` put
// directly in front of it. Throws UpdateError(kBadManifest).
UpdateInfo parseManifest(const QByteArray& body, const QString& serverBase);

bool isNewer(const UpdateInfo& m, int appBuild);
bool isRequired(const UpdateInfo& m, int appBuild);

// The time of the last successful manifest read as stored in `update_checked`, and
// read back (none when it does not parse).
QString checkedText(const QDateTime& t);
std::optional<QDateTime> parseChecked(const QString& text);

// Whether the automatic check reads the manifest now: not when `update_auto` is "0",
// nor within 6 hours after `update_checked`. A stored time ahead of `now` counts as
// stale, so a clock once set ahead cannot silence the check for good.
bool checkDue(const QString& updateAuto, const QString& updateChecked, const QDateTime& now);
// Whether the automatic check offers `m`: a newer build, unless it is optional and the
// one in `update_skip`.
bool shouldOffer(const UpdateInfo& m, const QString& updateSkip, int appBuild);

// Letters, digits, dots, dashes and underscores, without "..": safe inside a file name.
bool safeVersionText(const QString& version);
// The installer's file name, or empty for an unsafe version text.
QString installerName(const UpdateTarget& target, const QString& version);

// The download's checks: `written` bytes must equal the manifest's size (known and
// above 0); `sha256Hex` must equal its 64-digit checksum.
bool sizeMatches(const UpdateInfo& m, qint64 written);
bool hashMatches(const UpdateInfo& m, const QByteArray& sha256Hex);

}  // namespace update_rules
}  // namespace tankora
