/*
 * Keeps the settings map in memory and sends every load and save through the same merge, apply and
 * notify steps. The asynchronous forms run the Repo work on the database worker and finish on this
 * object's thread through thenOnUi. The synchronous forms call the same takeLoaded and takeSaved
 * directly. The PIN itself is never kept: only a random salt and the SHA-256 digest of salt, colon
 * and PIN, written together in one save.
 */
#include "data/app_state.h"

#include "data/on_ui.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>

#include <array>
#include <cstring>

#include "core/fmt.h"
#include "core/strings.h"
#include "data/repo.h"

namespace tankora {

namespace {
const QString kLang = QStringLiteral("lang");
const QString kCurrency = QStringLiteral("currency");
const QString kPinSalt = QStringLiteral("pin_salt");
const QString kPinHash = QStringLiteral("pin_hash");
// Also the role returned whenever no sync role applies.
const QString kOwner = QStringLiteral("owner");

// Compares without stopping at the first difference, so the time taken says nothing
// about how much of a guessed digest was right.
bool sameText(const QString& a, const QString& b) {
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    // Only a difference in length returns early, so timing reveals the length and nothing about
    // the bytes.
    if (x.size() != y.size()) return false;
    unsigned char diff = 0;
    // The OR of every byte's XOR stays 0 only when all bytes match; one differing byte sets bits
    // that never clear.
    for (qsizetype i = 0; i < x.size(); ++i) diff |= static_cast<unsigned char>(x[i] ^ y[i]);
    return diff == 0;
}
}  // namespace

AppState::AppState(QObject* parent) : QObject(parent) {}

QString AppState::setting(const QString& key) const {
    return settings_.value(key);
}

void AppState::unlockStart() {
    locked_ = false;
    emit changed();
}

// ---- loading and saving ----------------------------------------------------------

QFuture<void> AppState::load() {
    // done.result() rethrows a failed read, so takeLoaded is skipped and the map, the lock and the
    // signals stay as they were.
    return async::thenOnUi(this, Repo::run([] { return Repo::getSettings(); }),
                           [this](QFuture<Settings> done) { takeLoaded(done.result()); });
}

QFuture<void> AppState::save(const Settings& pairs) {
    return async::thenOnUi(this, Repo::run([pairs] { Repo::saveSettings(pairs); }),
                           [this, pairs](QFuture<void> done) {
                               done.waitForFinished();  // rethrows a failed save
                               // Reached only after a successful write, so the map never holds
                               // pairs the file lacks.
                               takeSaved(pairs);
                           });
}

void AppState::loadNow() {
    // Runs on the calling thread; if Repo throws, takeLoaded never runs and nothing changes.
    takeLoaded(Repo::getSettings());
}

void AppState::saveNow(const Settings& pairs) {
    // The write comes first; if it throws, the map is not merged.
    Repo::saveSettings(pairs);
    takeSaved(pairs);
}

void AppState::takeStored(const Settings& pairs) {
    takeSaved(pairs);
}

void AppState::takeLoaded(Settings loaded) {
    settings_ = std::move(loaded);
    // A later load locks again after unlockStart() whenever a PIN is stored.
    locked_ = pinEnabled();
    apply();
    emit changed();
    emit reloaded();
}

void AppState::takeSaved(const Settings& pairs) {
    // Merged into the map as it is now, not as it was when the save was issued, so an
    // earlier save that completed in between is kept.
    for (auto it = pairs.cbegin(); it != pairs.cend(); ++it) settings_.insert(it.key(), it.value());
    apply();
    emit changed();
}

void AppState::apply() {
    // Runs after every load and save, even one touching neither key, so the global language and
    // symbol always follow the map.
    strings::setLang(lang());
    fmt::setCurrencySymbol(currencySym());
}

// ---- PIN -----------------------------------------------------------------------

QString AppState::hash(const QString& salt, const QString& pin) {
    // For example, salt "abc" and PIN "1234" hash the bytes "abc:1234"; a Base64url salt holds no
    // ':', so the split point is fixed.
    const QByteArray input = salt.toUtf8() + ':' + pin.toUtf8();
    // Thirty-two digest bytes give 64 ASCII hex characters, so Latin-1 decoding loses nothing.
    return QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex());
}

QString AppState::newSalt() {
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    QByteArray bytes(16, '\0');
    // The raw bytes of four 32-bit words, 16 in all.
    std::memcpy(bytes.data(), words.data(), 16);
    // Sixteen bytes encode to 22 characters plus "==" padding, 24 in all.
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
}

QFuture<void> AppState::setPin(const QString& pin) {
    const QString salt = newSalt();
    // Salt and digest are saved together, so no new salt is ever paired with an old digest.
    return save({{kPinSalt, salt}, {kPinHash, hash(salt, pin)}});
}

QFuture<void> AppState::clearPin() {
    // An empty digest turns pinEnabled() false; `locked` stays as it is until the next load.
    return save({{kPinSalt, QString()}, {kPinHash, QString()}});
}

bool AppState::checkPin(const QString& pin) const {
    // Without a PIN every entry fails, so a cleared PIN never matches.
    if (!pinEnabled()) return false;
    return sameText(hash(setting(kPinSalt), pin), setting(kPinHash));
}

// ---- getters -------------------------------------------------------------------

QString AppState::lang() const {
    // A stored empty value stays empty, unlike currencySym().
    return settings_.value(kLang, QStringLiteral("en"));
}

QString AppState::currencySym() const {
    const QString c = setting(kCurrency);
    return c.isEmpty() ? QStringLiteral("Rs") : c;
}

QString AppState::shopName() const {
    return setting(QStringLiteral("shop_name"));
}
QString AppState::ownerName() const {
    return setting(QStringLiteral("owner_name"));
}
QString AppState::phone() const {
    return setting(QStringLiteral("phone"));
}
QString AppState::address() const {
    return setting(QStringLiteral("address"));
}
QString AppState::receiptNote() const {
    return setting(QStringLiteral("receipt_note"));
}

bool AppState::setupDone() const {
    // Any other value, such as "true", counts as not done.
    return setting(QStringLiteral("setup_done")) == QLatin1String("1");
}
bool AppState::pinEnabled() const {
    return !setting(kPinHash).isEmpty();
}
bool AppState::isOnline() const {
    return setting(QStringLiteral("sync_mode")) == QLatin1String("online");
}

QString AppState::role() const {
    const QString r = setting(QStringLiteral("sync_role"));
    // Offline, the stored role is ignored and the user is the owner.
    return isOnline() && !r.isEmpty() ? r : kOwner;
}

bool AppState::isOwner() const {
    return role() == kOwner;
}
bool AppState::canManage() const {
    // Every role except "salesman", unknown ones included, may manage.
    return role() != QLatin1String("salesman");
}

QString AppState::displayShop() const {
    const QString name = shopName();
    // The product's name, the same in every language.
    return name.isEmpty() ? QStringLiteral("Tankora") : name;
}

}  // namespace tankora
