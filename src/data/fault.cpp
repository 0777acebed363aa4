#include "data/fault.h"

#include <QtCore/qexception.h>
#include <QFileInfo>
#include <QFuture>

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstring>

#include "core/strings.h"

namespace tankora {

FileError::FileError(const QString& path, const QString& why, int code)
    : std::runtime_error((QFileInfo(path).fileName() + QStringLiteral(": ") + why).toUtf8().toStdString()),
      code_(code) {}

namespace fault {

Kind ofSqlite(int code) {
    // The shop's file renamed over or removed while open: SQLite then refuses writes as
    // read-only, but no permission would mend it.
    if (code == SQLITE_READONLY_DBMOVED || code == SQLITE_IOERR_DELETE_NOENT) return Kind::gone;
    switch (code & 0xff) {
        case SQLITE_FULL:
            return Kind::diskFull;
        case SQLITE_READONLY:
        case SQLITE_PERM:
            return Kind::readOnly;
        case SQLITE_CANTOPEN:
            return Kind::gone;
        case SQLITE_IOERR:
        // A page that came back unreadable or garbled: the disk's fault, as the shop
        // writes every page through SQLite and checks them all at start.
        case SQLITE_CORRUPT:
            return Kind::io;
        default:
            return Kind::other;
    }
}

Kind ofErrno(int code) {
    switch (code) {
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return Kind::diskFull;
        case EROFS:
        case EACCES:
        case EPERM:
            return Kind::readOnly;
        // A missing file or folder the user chose (an export's) is said by the system's
        // words, which name it; the shop's own file gone is SQLite's to tell.
        case EIO:
            return Kind::io;
        default:
            return Kind::other;
    }
}

namespace {

bool says(const char* what, const char* words) {
    return std::strstr(what, words) != nullptr;
}

// The fixed English words of the engine and of the system (glibc's, which the app's own
// file errors carry when their number is lost), for failures that carry no code.
Kind ofWords(const char* what) {
    if (says(what, "database or disk is full") || says(what, "No space left on device") ||
        says(what, "Disk quota exceeded"))
        return Kind::diskFull;
    if (says(what, "readonly database") || says(what, "Read-only file system") ||
        says(what, "Permission denied") || says(what, "Operation not permitted"))
        return Kind::readOnly;
    if (says(what, "disk I/O error") || says(what, "Input/output error") ||
        says(what, "database disk image is malformed"))
        return Kind::io;
    return Kind::other;
}

}  // namespace

Kind of(const std::exception& e) {
    if (const auto* s = dynamic_cast<const SQLite::Exception*>(&e)) {
        const Kind k =
            ofSqlite(s->getExtendedErrorCode() > 0 ? s->getExtendedErrorCode() : s->getErrorCode());
        if (k != Kind::other) return k;
    }
    if (const auto* f = dynamic_cast<const FileError*>(&e)) {
        const Kind k = ofErrno(f->code());
        if (k != Kind::other) return k;
    }
    return ofWords(e.what());
}

QString text(Kind k) {
    switch (k) {
        case Kind::diskFull:
            return strings::t("fault_disk_full");
        case Kind::readOnly:
            return strings::t("fault_read_only");
        case Kind::gone:
            return strings::t("fault_file_gone");
        case Kind::io:
            return strings::t("fault_io");
        case Kind::other:
            break;
    }
    return {};
}

QString userText(std::exception_ptr e) {
    if (!e) return {};
    try {
        std::rethrow_exception(e);
    } catch (const QUnhandledException& u) {
        if (u.exception()) return userText(u.exception());
        return QString::fromUtf8(u.what());
    } catch (const std::exception& x) {
        return userText(x);
    } catch (...) {
    }
    return strings::t("unknown_error");
}

QString userText(const std::exception& e) {
    const QString said = text(of(e));
    if (said.isEmpty()) return QString::fromUtf8(e.what());
    qWarning("%s", e.what());
    return said;
}

}  // namespace fault
}  // namespace tankora
