/*
 * Holds the update rules that need no network: the platform targets, manifest parsing, when a
 * check is due, what is offered, the installer's name and the download checks. parseManifest
 * decodes strict UTF-8 and parses JSON without exceptions. It then reads each field leniently
 * through textOf and wholeOf, so a missing or odd-typed member becomes empty or 0 rather than an
 * error. The remaining functions compare the parsed numbers and texts against the running build,
 * the stored settings and the downloaded bytes.
 */
#include "sync/update_rules.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace tankora {

UpdateError::UpdateError(const QString& message) : std::runtime_error(message.toStdString()) {}

UpdateTarget UpdateTarget::windows() {
    // The opener is empty, so the downloaded file itself is started with these silent-install
    // flags.
    return {QStringLiteral("latest-windows.json"),
            QStringLiteral("Tankora-Setup-v"),
            QStringLiteral(".exe"),
            QString(),
            {QStringLiteral("/SILENT"), QStringLiteral("/SUPPRESSMSGBOXES"), QStringLiteral("/NORESTART"),
             QStringLiteral("/CLOSEAPPLICATIONS")}};
}

UpdateTarget UpdateTarget::debian() {
    // The file's path is handed to xdg-open with no arguments before it.
    return {QStringLiteral("latest-linux.json"),
            QStringLiteral("tankora_"),
            QStringLiteral("_amd64.deb"),
            QStringLiteral("xdg-open"),
            {}};
}

UpdateTarget UpdateTarget::host() {
#ifdef Q_OS_WIN
    return windows();
#else
    return debian();
#endif
}

namespace update_rules {

const QString kNotComplete = QStringLiteral("The download was not complete. Please try again.");
const QString kDamaged = QStringLiteral("The download is damaged. Please try again.");
const QString kNotSecure =
    QStringLiteral("The update address is not secure (https). Please try again later.");
const QString kBadVersion = QStringLiteral("The update's version is not valid. Please try again later.");
const QString kBadManifest = QStringLiteral("The update information is not valid.");
const QString kTimeout = QStringLiteral("The update server did not answer. Please try again.");

namespace {

using Json = nlohmann::json;

// Null gives empty text and a string gives its content. Any other value gives its compact JSON
// text (true gives "true"), with invalid UTF-8 replaced instead of thrown.
QString textOf(const Json& v) {
    if (v.is_null()) return QString();
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    return QString::fromStdString(v.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// A number is read through its text: 19 and "19" give 19, 19.0 gives 0.
qint64 wholeOf(const Json& v) {
    bool ok = false;
    const qint64 n = textOf(v).toLongLong(&ok);
    return ok ? n : 0;
}

// A huge build such as 5000000000 becomes 2147483647 instead of wrapping, so it stays newer than
// any app build.
int clampInt(qint64 n) {
    return int(std::clamp<qint64>(n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A missing key gives null, which textOf turns into empty text and wholeOf into 0.
Json member(const Json& o, const char* key) {
    const auto it = o.find(key);
    return it == o.end() ? Json() : *it;
}

}  // namespace

UpdateInfo parseManifest(const QByteArray& body, const QString& serverBase) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(body);
    if (utf8.hasError()) throw UpdateError(kBadManifest);
    // With exceptions off, a parse error yields a discarded value instead of throwing.
    const Json j = Json::parse(text.toStdString(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) throw UpdateError(kBadManifest);
    UpdateInfo m;
    m.version = textOf(member(j, "version"));
    m.build = clampInt(wholeOf(member(j, "build")));
    m.url = textOf(member(j, "url"));
    if (!m.url.startsWith(QLatin1String("http"))) m.url.prepend(serverBase);
    m.size = wholeOf(member(j, "size"));
    // Lowered to match the lower-case hex that hashMatches compares against.
    m.sha256 = textOf(member(j, "sha256")).toLower();
    m.notes = textOf(member(j, "notes")).trimmed();
    m.minBuild = clampInt(wholeOf(member(j, "min_build")));
    return m;
}

bool isNewer(const UpdateInfo& m, int appBuild) {
    return m.build > appBuild;
}

bool isRequired(const UpdateInfo& m, int appBuild) {
    return m.minBuild > appBuild;
}

QString checkedText(const QDateTime& t) {
    return t.toLocalTime().toString(Qt::ISODateWithMs);
}

std::optional<QDateTime> parseChecked(const QString& text) {
    QDateTime t = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!t.isValid()) return std::nullopt;
    return t;
}

bool checkDue(const QString& updateAuto, const QString& updateChecked, const QDateTime& now) {
    if (updateAuto == QLatin1String("0")) return false;
    const auto last = parseChecked(updateChecked);
    if (!last) return true;
    // Negative when the stored time lies after now.
    const qint64 since = last->secsTo(now);
    return since < 0 || since >= kCheckEverySecs;
}

bool shouldOffer(const UpdateInfo& m, const QString& updateSkip, int appBuild) {
    if (!isNewer(m, appBuild)) return false;
    // A skipped build 20 (update_skip "20") is still offered when its minBuild is above appBuild.
    if (!isRequired(m, appBuild) && updateSkip == QString::number(m.build)) return false;
    return true;
}

bool safeVersionText(const QString& version) {
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
    // The character class admits dots, so ".." is refused separately: "1.2.3" passes, "a..b" does
    // not.
    return allowed.match(version).hasMatch() && !version.contains(QLatin1String(".."));
}

QString installerName(const UpdateTarget& target, const QString& version) {
    if (!safeVersionText(version)) return QString();
    // For example windows() with "1.4.0" gives "Tankora-Setup-v1.4.0.exe".
    return target.filePrefix + version + target.fileSuffix;
}

bool sizeMatches(const UpdateInfo& m, qint64 written) {
    // A size of 0 means unknown and never matches.
    return m.size > 0 && written == m.size;
}

bool hashMatches(const UpdateInfo& m, const QByteArray& sha256Hex) {
    static const QRegularExpression hex64(QStringLiteral("^[0-9a-f]{64}$"));
    // A malformed or empty manifest checksum never matches, even an equally empty digest.
    return hex64.match(m.sha256).hasMatch() && m.sha256 == QString::fromLatin1(sha256Hex);
}

}  // namespace update_rules
}  // namespace tankora
