#include "services/support_info.h"

#include "data/db.h"
#include "data/on_ui.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>

#include <unistd.h>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tankora {

namespace {

QMutex g_valueMutex;

// A fetch succeeded less than this long ago: no need to ask again.
constexpr qint64 kRefreshEveryUs = 600LL * 1000 * 1000;
std::function<qint64()> g_clock;
std::optional<qint64> g_lastSuccessUs;

qint64 nowUs() {
    if (g_clock) return g_clock();
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.nsecsElapsed() / 1000;
}

QFuture<void> done() {
    QPromise<void> p;
    p.start();
    p.finish();
    return p.future();
}

// The text rendering of a JSON value: a string as it is, null as "", anything
// else (a phone sent as a number) as its JSON text.
QString textOf(const nlohmann::ordered_json& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) return QString();
    if (it->is_string()) return QString::fromStdString(it->get<std::string>()).trimmed();
    return QString::fromStdString(it->dump()).trimmed();
}

}  // namespace

SupportInfo::SupportInfo(QString company, QString phone, QString whatsapp, QString email, QString hours)
    : company_(std::move(company)),
      phone_(std::move(phone)),
      whatsapp_(std::move(whatsapp)),
      email_(std::move(email)),
      hours_(std::move(hours)) {}

bool SupportInfo::isEmpty() const {
    return company_.isEmpty() && phone_.isEmpty() && whatsapp_.isEmpty() && email_.isEmpty() &&
           hours_.isEmpty();
}

const SupportInfo& SupportInfo::empty() {
    static const SupportInfo e;
    return e;
}

SupportInfo SupportInfo::fromMap(const nlohmann::ordered_json& map) {
    if (!map.is_object()) return {};
    const QString phone = textOf(map, "phone");
    const QString wa = textOf(map, "whatsapp");
    return SupportInfo(textOf(map, "company"), phone, support::waDigits(wa.isEmpty() ? phone : wa),
                       textOf(map, "email"), textOf(map, "hours"));
}

nlohmann::ordered_json SupportInfo::toMap() const {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["company"] = company_.toStdString();
    j["phone"] = phone_.toStdString();
    j["whatsapp"] = whatsapp_.toStdString();
    j["email"] = email_.toStdString();
    j["hours"] = hours_.toStdString();
    return j;
}

SupportInfoHolder& SupportInfo::current() {
    // Created on first use and kept until the process ends.
    static SupportInfoHolder* holder = new SupportInfoHolder;
    return *holder;
}

QString SupportInfo::file() {
    return QDir(AppDb::folder()).filePath(QStringLiteral("tkr_support.json"));
}

bool SupportInfo::loadCache() {
    QFile f(file());
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = f.readAll();
    const auto j = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return false;
    current().set(fromMap(j));
    return true;
}

void SupportInfo::writeCache(const SupportInfo& info) {
    const QString path = file();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    const auto fail = [&] {
        const std::string why = f.errorString().toStdString();
        f.cancelWriting();
        throw std::runtime_error("tkr_support.json: " + why);
    };
    if (!f.open(QIODevice::WriteOnly)) fail();
    const QByteArray bytes = QByteArray::fromStdString(info.toMap().dump());
    if (f.write(bytes) != bytes.size() || !f.flush()) fail();
    // On disk before the rename, so a power cut leaves the old cache or the new one.
    if (::fsync(f.handle()) != 0) fail();
    if (!f.commit()) fail();
}

QFuture<void> SupportInfo::init(const ConfigFetch& fetch) {
    (void)loadCache();
    return refresh(fetch);
}

QFuture<void> SupportInfo::refresh(const ConfigFetch& fetch, bool force) {
    if (!force && g_lastSuccessUs && nowUs() - *g_lastSuccessUs < kRefreshEveryUs) return done();
    QFuture<nlohmann::ordered_json> answer;
    try {
        answer = fetch();
    } catch (...) {
        return done();
    }
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    async::onUi(&current(), answer, [promise](QFuture<nlohmann::ordered_json> f) {
        // Housekeeping: a failure here (no network, a refusal, another shape, a failed
        // write) is dropped; what was done before it stays done.
        try {
            // A cancelled fetch (the client went, the request was aborted) finishes with
            // no answer at all: there is nothing to read. A failed one rethrows here.
            f.waitForFinished();
            if (f.resultCount() == 0) throw std::runtime_error("no answer");
            const nlohmann::ordered_json j = f.result();
            if (!j.is_object()) throw std::runtime_error("not an object");
            const auto it = j.find("support");
            const nlohmann::ordered_json support =
                (it == j.end() || it->is_null()) ? nlohmann::ordered_json::object() : *it;
            if (!support.is_object()) throw std::runtime_error("support is not an object");
            const SupportInfo info = fromMap(support);
            g_lastSuccessUs = nowUs();
            current().set(info);
            writeCache(info);
        } catch (...) {
        }
        promise->finish();
    });
    return promise->future();
}

void SupportInfo::setClockForTest(std::function<qint64()> microseconds) {
    g_clock = std::move(microseconds);
}

void SupportInfo::forgetRefreshForTest() {
    g_lastSuccessUs.reset();
}

SupportInfo SupportInfoHolder::value() const {
    QMutexLocker lock(&g_valueMutex);
    return value_;
}

void SupportInfoHolder::set(const SupportInfo& info) {
    {
        QMutexLocker lock(&g_valueMutex);
        value_ = info;
    }
    emit changed();
}

namespace support {

QString waDigits(const QString& text) {
    QString digits;
    for (QChar c : text)
        if (c >= u'0' && c <= u'9') digits.append(c);
    if (digits.startsWith(u'0')) digits.replace(0, 1, QStringLiteral("92"));
    return digits;
}

}  // namespace support
}  // namespace tankora
