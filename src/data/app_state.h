#pragma once
// AppState: the shop's settings in memory (every row of the `settings` table as text
// pairs) plus the start-of-app lock. Offers one typed getter per setting, saves through
// the repository, applies the language and the currency symbol to the translation table
// and the money formatter, and keeps the PIN as a salted digest.
//
// Lives in the data layer (not core) because it loads and saves through Repo.
// All members run on the UI thread (the thread the object lives on).
#include <QFuture>
#include <QMap>
#include <QObject>
#include <QString>

namespace tankora {

class AppState : public QObject {
    Q_OBJECT
  public:
    using Settings = QMap<QString, QString>;

    // Empty settings, not locked.
    explicit AppState(QObject* parent = nullptr);

    // Every stored setting. The sync engine reads it directly.
    const Settings& settings() const { return settings_; }
    // The value of any key; empty when missing.
    QString setting(const QString& key) const;

    // The start-of-app lock: set by load() when a PIN is set, cleared only by
    // unlockStart(); save() never touches it.
    bool locked() const { return locked_; }
    void unlockStart();

    // ---- Loading and saving -----------------------------------------------------
    // The app uses the asynchronous forms: the database work runs on the database
    // worker (through Repo::run), and the map, the language, the currency symbol and
    // the `changed` signal follow on this object's thread once it has completed, in the
    // order the calls were made. The returned future finishes after that; it carries the
    // database error when the work failed, in which case nothing here changed and
    // nobody is notified. Do not block the UI thread on these futures (their last step
    // runs on it): continue them with `async::onUi` or `async::thenOnUi` (data/on_ui.h), or in tests spin the event
    // loop (QTRY_VERIFY(f.isFinished())).

    // Reads every setting, sets `locked` to pinEnabled(), applies, notifies.
    QFuture<void> load();
    // Stores the pairs (insert or replace, all or none), merges them into the map,
    // applies, notifies. Settings are not shop records: no change hook.
    QFuture<void> save(const Settings& pairs);
    // A fresh salt and the PIN's digest, saved together in one save().
    QFuture<void> setPin(const QString& pin);
    // One save() of an empty salt and digest.
    QFuture<void> clearPin();

    // Synchronous forms of load() and save() for tests and tools only: they run the
    // database work on the calling thread, which the app forbids for the UI thread
    // (AppDb's worker-only guard then throws DbThreadError). Errors pass on unchanged.
    void loadNow();
    void saveNow(const Settings& pairs);
    // Pairs the caller has already stored, in a transaction of its own (the sync engine
    // saves its cursor with the rows of a page): merged into the map, applied and
    // notified as save() does after its write.
    void takeStored(const Settings& pairs);

    // False without a PIN; else whether `pin` matches the stored digest.
    bool checkPin(const QString& pin) const;

    // ---- Typed getters, computed from the map at the time of the call -----------
    QString lang() const;         // `lang`; "en" when missing (an empty value stays empty)
    QString currencySym() const;  // `currency`; "Rs" when missing or empty
    QString shopName() const;
    QString ownerName() const;
    QString phone() const;
    QString address() const;
    QString receiptNote() const;
    bool setupDone() const;   // `setup_done` is exactly "1"
    bool pinEnabled() const;  // `pin_hash` is non-empty
    bool isOnline() const;    // `sync_mode` is "online"
    QString role() const;     // `sync_role` when online and set, else "owner"
    bool isOwner() const;
    bool canManage() const;       // role is not "salesman"
    QString displayShop() const;  // shopName, else "Tankora"

  signals:
    // Settings were loaded or saved, or the start-up lock was cleared.
    void changed();
    // The settings were read afresh from the file (after `changed`): the shop under the
    // app may be another one (a restore, a deletion), so nothing shown before is current.
    void reloaded();

  private:
    void takeLoaded(Settings loaded);
    void takeSaved(const Settings& pairs);
    // Language to the translation table, currency symbol to the money formatter.
    void apply();

    // SHA-256 of UTF-8 "salt:pin", 64 lower-case hex digits.
    static QString hash(const QString& salt, const QString& pin);
    // 16 secure random bytes, URL-safe Base64 with padding (24 characters).
    static QString newSalt();

    Settings settings_;
    bool locked_ = false;
};

}  // namespace tankora
