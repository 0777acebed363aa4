#pragma once
// The maker's support contact as the online service publishes it, the one
// process-wide holder of the contact known right now, and its cache file
// "tkr_support.json" beside the database, which lets the contact show offline.
#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>

#include <nlohmann/json.hpp>

namespace tankora {

class SupportInfoHolder;

// An immutable contact; every field is the empty text when the service gave none.
class SupportInfo {
  public:
    SupportInfo() = default;
    SupportInfo(QString company, QString phone, QString whatsapp, QString email, QString hours);

    const QString& company() const { return company_; }
    const QString& phone() const { return phone_; }
    // The chat number: digits only, in international form (support::waDigits).
    const QString& whatsapp() const { return whatsapp_; }
    const QString& email() const { return email_; }
    const QString& hours() const { return hours_; }
    bool isEmpty() const;
    bool operator==(const SupportInfo&) const = default;

    // All five fields empty.
    static const SupportInfo& empty();

    // From a JSON object: each value as its text (a number as its digits, null or a
    // missing key as ""), trimmed; the chat number from "whatsapp", else from "phone".
    // Anything but an object gives the empty contact.
    static SupportInfo fromMap(const nlohmann::ordered_json& map);
    // {"company", "phone", "whatsapp", "email", "hours"} in this order.
    nlohmann::ordered_json toMap() const;

    // The holder of the present contact; created on first use holding empty().
    static SupportInfoHolder& current();

    // The cache file: "tkr_support.json" in the folder of the database.
    static QString file();
    // Loads the cache file into current(). False, with current() untouched, when the
    // file is missing, unreadable, not JSON or not an object.
    static bool loadCache();
    // Replaces the cache file with `info` (UTF-8 JSON), flushed to disk. Throws
    // std::runtime_error when it cannot be written; the old file then stays whole.
    static void writeCache(const SupportInfo& info);

    // The request for the service's public config ("/public/config"), made by the
    // caller, which knows the service client.
    using ConfigFetch = std::function<QFuture<nlohmann::ordered_json>()>;
    // Loads the cache file, then refresh(fetch) without force. Never fails.
    static QFuture<void> init(const ConfigFetch& fetch);
    // Unless `force`, does nothing when a refresh succeeded less than 600 s ago in this
    // run. Otherwise fetches, takes the answer's "support" object (none or null: the
    // empty contact) into current() and the cache file. Every failure is dropped and
    // records no success. Call on the UI thread; the future ends when it is done.
    static QFuture<void> refresh(const ConfigFetch& fetch, bool force = false);
    // Test hooks: the monotonic clock in microseconds (empty: the real one), and
    // forgetting the last success.
    static void setClockForTest(std::function<qint64()> microseconds);
    static void forgetRefreshForTest();

  private:
    QString company_, phone_, whatsapp_, email_, hours_;
};

// The process-wide, change-notifying holder of the present contact. Every set()
// notifies, even with the same content. Readable from any thread.
class SupportInfoHolder : public QObject {
    Q_OBJECT
  public:
    SupportInfo value() const;
    void set(const SupportInfo& info);

  signals:
    void changed();

  private:
    friend class SupportInfo;
    SupportInfoHolder() = default;
    SupportInfo value_;
};

namespace support {

// Only the digits of `text`; one leading "0" (a national number) becomes "92".
QString waDigits(const QString& text);

}  // namespace support
}  // namespace tankora
