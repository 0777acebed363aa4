#include "sync/token_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QRandomGenerator>
#include <QThreadPool>

#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "sync/secret_protector.h"

#ifdef _WIN32
#include <QSaveFile>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#ifdef TANKORA_HAVE_LIBSECRET
#include "sync/secret_service.h"
#endif

namespace tankora::token_store {
namespace {

using json = nlohmann::ordered_json;

std::mutex g_protectorMutex;
std::shared_ptr<const SecretProtector> g_protector;

std::shared_ptr<const SecretProtector> protector() {
    const std::lock_guard lock(g_protectorMutex);
    return g_protector;
}

std::runtime_error cannotStore() {
    return std::runtime_error("The sign-in could not be saved on this computer.");
}

std::optional<std::string> readBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    // A token file is a few hundred bytes; anything much larger is not ours.
    const QByteArray bytes = f.read(64 * 1024);
    return bytes.toStdString();
}

std::optional<json> objectOf(const std::string& bytes) {
    json j = json::parse(bytes, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

QString tokenOf(const json& obj) {
    const auto it = obj.find("token");
    if (it == obj.end() || it->is_null()) return {};
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump(-1, ' ', false, json::error_handler_t::replace));
}

std::string plainContent(const QString& token) {
    return json{{"token", token.toStdString()}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

#ifdef _WIN32

void writeAtomic(const QString& path, const std::string& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes beside the target, flushes it to disk and renames it over.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) throw cannotStore();
    if (f.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) throw cannotStore();
    if (!f.commit()) throw cannotStore();
}

#else

bool privateMode(const QString& path, bool folder) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
    if (st.st_uid != ::getuid()) return false;
    return folder ? (st.st_mode & 0777) == 0700 : (st.st_mode & 077) == 0;
}

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// A private file in a private folder: another account on the computer can neither read
// the token nor swap the file, and a crash leaves the old file or the new one whole.
void writeAtomic(const QString& path, const std::string& bytes) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) throw cannotStore();
    const QByteArray dir = QFile::encodeName(folder);
    if (::chmod(dir.constData(), 0700) != 0) throw cannotStore();
    QByteArray tmp = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());  // created with mode 0600
    if (fd < 0) throw cannotStore();
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    // Closed exactly once, whatever failed before.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(tmp.constData());
        throw cannotStore();
    }
    if (::rename(tmp.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(tmp.constData());
        throw cannotStore();
    }
    // The rename itself reaches the disk with the folder's entry.
    const int d = ::open(dir.constData(), O_RDONLY | O_DIRECTORY);
    if (d >= 0) {
        (void)::fsync(d);
        ::close(d);
    }
}

#endif

#ifdef TANKORA_HAVE_LIBSECRET
// The file's member naming the secret-service item that holds the token.
constexpr const char* kItemKey = "secret_service";

QString newItemId() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

std::optional<QString> itemIdOf(const json& obj) {
    const auto it = obj.find(kItemKey);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}
#endif

void writeProtected(const QString& path, const QString& token) {
    if (const auto p = protector()) {
        const auto blob = p->protect(plainContent(token));
        if (!blob) throw cannotStore();
        writeAtomic(path, *blob);
        return;
    }
#ifdef TANKORA_HAVE_LIBSECRET
    std::optional<QString> oldItem;
    if (const auto old = readBytes(path))
        if (const auto obj = objectOf(*old)) oldItem = itemIdOf(*obj);
    if (secret_service::available()) {
        const QString id = newItemId();
        if (secret_service::store(id, token)) {
            try {
                writeAtomic(path, json{{kItemKey, id.toStdString()}}.dump());
            } catch (...) {
                secret_service::clear(id);
                throw;
            }
            if (oldItem) secret_service::clear(*oldItem);
            return;
        }
    }
    writeAtomic(path, plainContent(token));
    if (oldItem) secret_service::clear(*oldItem);
#else
    writeAtomic(path, plainContent(token));
#endif
}

// The one thread every call of the keyring or the protector runs on. One thread at the
// most, so the calls run in the order asked and never side by side. Never destroyed: a
// call may still be on its way while the process winds down.
QThreadPool& storeThread() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setObjectName(QStringLiteral("token store"));
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

// `fn` on the store's thread. The future belongs to a promise of our own, not to
// QtConcurrent: waiting on a QtConcurrent future may run its job on the waiting thread,
// ahead of the calls before it.
template <typename F>
auto later(F fn) -> QFuture<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    auto promise = std::make_shared<QPromise<R>>();
    promise->start();
    QFuture<R> future = promise->future();
    storeThread().start([promise, fn = std::move(fn)]() mutable {
        try {
            if constexpr (std::is_void_v<R>)
                fn();
            else
                promise->addResult(fn());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

}  // namespace

QFuture<QString> readLater(const QString& path) {
    return later([path] { return read(path); });
}

QFuture<void> writeLater(const QString& path, const QString& token) {
    return later([path, token] { write(path, token); });
}

QFuture<QString> takeLater(const QString& path) {
    return later([path] {
        QString token;
        try {
            token = read(path);
            write(path, QString());
        } catch (const std::exception&) {
            // A file that cannot be deleted: the caller still logs the token out.
        }
        return token;
    });
}

void setProtector(std::shared_ptr<const SecretProtector> p) {
    const std::lock_guard lock(g_protectorMutex);
    g_protector = std::move(p);
}

Form currentForm() {
    if (protector()) return Form::systemProtector;
#ifdef TANKORA_HAVE_LIBSECRET
    if (secret_service::available()) return Form::secretService;
#endif
    return Form::file;
}

QString read(const QString& path) {
    const auto bytes = readBytes(path);
    if (!bytes) return {};
    const auto obj = objectOf(*bytes);
    QString token;
    if (const auto p = protector()) {
        if (!obj) {
            const auto plain = p->unprotect(*bytes);
            if (!plain) return {};
            const auto inner = objectOf(*plain);
            return inner ? tokenOf(*inner) : QString();
        }
        // A plain file of an older install: protected from now on.
        token = tokenOf(*obj);
    } else {
        if (!obj) return {};
#ifdef TANKORA_HAVE_LIBSECRET
        if (const auto item = itemIdOf(*obj)) return secret_service::lookup(*item).value_or(QString());
#endif
        token = tokenOf(*obj);
#ifdef _WIN32
        // No protector was given: the file form is all there is.
        return token;
#else
        // A file in the clear is protected at once: into the secret service when one
        // runs, else by the file's and folder's modes.
        const bool loose = !privateMode(path, false) || !privateMode(QFileInfo(path).absolutePath(), true);
        if (!loose && currentForm() == Form::file) return token;
#endif
    }
    if (!token.isEmpty()) {
        try {
            writeProtected(path, token);
        } catch (const std::exception&) {
            // The token still works from the old file; the next read tries again.
        }
    }
    return token;
}

void write(const QString& path, const QString& token) {
    if (!token.isEmpty()) {
        writeProtected(path, token);
        return;
    }
#ifdef TANKORA_HAVE_LIBSECRET
    if (const auto old = readBytes(path))
        if (const auto obj = objectOf(*old))
            if (const auto item = itemIdOf(*obj)) secret_service::clear(*item);
#endif
    if (QFileInfo::exists(path) && !QFile::remove(path)) throw cannotStore();
}

}  // namespace tankora::token_store
