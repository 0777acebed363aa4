// Cell values, CSV, file names, the clock and the save step of the exporter.
#include "services/exporter.h"

#include "core/strings.h"
#include "data/fault.h"
#include "data/on_ui.h"
#include "services/disk.h"
#include "services/exporter_out.h"

#include <QDir>
#include <QException>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <mutex>
#include <stdexcept>

namespace tankora::exporter {

namespace {

bool isNumericType(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Double:
        case QMetaType::Float:
            return true;
        default:
            return false;
    }
}

}  // namespace

ExportCell cellOf(const QVariant& v, ExportKind kind) {
    if (!v.isValid() || v.isNull()) return QString();
    // A text is looked at where it is held, not copied out to be looked at.
    const QString* text =
        v.typeId() == QMetaType::QString ? static_cast<const QString*>(v.constData()) : nullptr;
    if (text && text->isEmpty()) return QString();
    if (kind == ExportKind::text) return text ? *text : v.toString();

    double d = 0;
    if (isNumericType(v)) {
        d = v.toDouble();
    } else {
        // C-locale parse: blanks at the ends are allowed, grouping signs are not.
        bool ok = false;
        d = (text ? *text : v.toString()).trimmed().toDouble(&ok);
        if (!ok) return QString();
    }
    // A spreadsheet cannot hold infinity or NaN; such a value is no number.
    if (!std::isfinite(d)) return QString();
    double r = std::round(d * 100.0) / 100.0;
    if (r == 0) r = 0;  // no negative zero
    if (!std::isfinite(r)) return QString();
    return r;
}

qsizetype out::numChars(double x, char* buf) {
    if (x == 0) {
        buf[0] = '0';
        return 1;
    }
    // The shortest round trip of std::to_chars is the one Qt's "shortest" gives; the
    // far ends (and what is no number at all) still go through Qt.
    const double a = std::fabs(x);
    const bool whole = x == std::round(x);
    if (a < 1e15 && (whole || a >= 1e-5)) {
        const std::to_chars_result r = whole ? std::to_chars(buf, buf + kNumMax, qint64(x))
                                             : std::to_chars(buf, buf + kNumMax, x, std::chars_format::fixed);
        if (r.ec == std::errc()) return r.ptr - buf;
    }
    const QByteArray q =
        (whole ? QString::number(x, 'f', 0) : QString::number(x, 'f', QLocale::FloatingPointShortest))
            .toLatin1();
    const qsizetype n = std::min(q.size(), kNumMax);
    std::memcpy(buf, q.constData(), size_t(n));
    return n;
}

QString num(double x) {
    char b[out::kNumMax];
    return QString::fromLatin1(b, out::numChars(x, b));
}

QString cellText(const ExportCell& c) {
    if (const double* d = std::get_if<double>(&c)) return num(*d);
    return std::get<QString>(c);
}

namespace {

bool csvQuoted(QStringView s) {
    if (s.isEmpty()) return false;
    if (s.front().isSpace() || s.back().isSpace()) return true;
    for (const QChar ch : s) {
        const char16_t u = ch.unicode();
        if (u == '"' || u == ',' || u == '\r' || u == '\n') return true;
    }
    return false;
}

void csvText(out::Bytes& o, QStringView s) {
    if (!csvQuoted(s)) {
        o.utf8(s);
        return;
    }
    o.lit("\"");
    o.utf8(s, u'"');
    o.lit("\"");
}

void csvField(out::Bytes& o, const ExportCell& c) {
    // A number's text never needs quotes.
    if (const double* d = std::get_if<double>(&c))
        o.number(*d);
    else
        csvText(o, std::get<QString>(c));
}

}  // namespace

QString csvCell(const QString& s) {
    if (!csvQuoted(s)) return s;
    QString q = s;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString csvCell(const ExportCell& c) {
    return csvCell(cellText(c));
}

QByteArray toCsv(const Table& t) {
    constexpr qsizetype kSampleRows = 500;  // their size foretells the whole file's
    QByteArray file;
    out::Bytes o(file);
    o.lit("\xEF\xBB\xBF");  // byte-order mark
    for (qsizetype c = 0; c < t.headers.size(); ++c) {
        if (c) o.lit(",");
        csvText(o, t.headers[c]);
    }
    o.lit("\r\n");
    const qsizetype head = o.size();
    for (qsizetype r = 0; r < t.rows; ++r) {
        if (r == kSampleRows) o.reserveTotal(o.size() + (o.size() - head) / r * (t.rows - r) * 11 / 10);
        for (qsizetype c = 0; c < t.headers.size(); ++c) {
            if (c) o.lit(",");
            csvField(o, t.cell(r, c));
        }
        o.lit("\r\n");
    }
    o.finish();
    return file;
}

// ---- Byte writer ----------------------------------------------------------------

void out::Bytes::growTo(qsizetype capacity) {
    const qsizetype used = size();
    buf_.resize(capacity);
    base_ = buf_.data();
    p_ = base_ + used;
    end_ = base_ + capacity;
}

void out::Bytes::integer(qint64 v) {
    need(24);
    p_ = std::to_chars(p_, p_ + 24, v).ptr;
}

void out::Bytes::utf8(QStringView text, char16_t quote) {
    // At most 3 bytes a unit (a pair's 4 come from 2 units), 2 for a doubled quote.
    need(text.size() * 3);
    const char16_t* s = text.utf16();
    const qsizetype n = text.size();
    char* p = p_;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = s[i];
        if (u < 0x80) {
            *p++ = char(u);
            if (u == quote && quote) *p++ = char(u);
        } else if (isHighSurrogate(u) && i + 1 < n && isLowSurrogate(s[i + 1])) {
            p = putPair(p, u, s[i + 1]);
            ++i;
        } else if (isHighSurrogate(u) || isLowSurrogate(u)) {
            *p++ = kBadUnit;
        } else {
            p = putUnit(p, u);
        }
    }
    p_ = p;
}

// ---- Clock ------------------------------------------------------------------

namespace {
std::mutex g_clockMutex;
std::function<QDateTime()> g_clock;
}  // namespace

QDateTime now() {
    std::function<QDateTime()> clock;
    {
        std::lock_guard lock(g_clockMutex);
        clock = g_clock;
    }
    return clock ? clock() : QDateTime::currentDateTime();
}

void setClock(std::function<QDateTime()> clock) {
    std::lock_guard lock(g_clockMutex);
    g_clock = std::move(clock);
}

// ---- File names ---------------------------------------------------------------

QString safeFileName(const QString& title) {
    static const QRegularExpression refused(QStringLiteral("[\\\\/:*?\"<>|\\x{0}-\\x{1f}]+"));
    // Unicode white space too (no-break and wide spaces), as trimmed() sees it.
    static const QRegularExpression blanks(QStringLiteral("\\s+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    QString s = title;
    s.replace(refused, QStringLiteral(" "));
    s.replace(blanks, QStringLiteral(" "));
    return s.trimmed();
}

QString exportFileName(const QString& title, const QString& extension) {
    const QDate today = now().date();
    return QStringLiteral("Tankora ") + safeFileName(title) + QLatin1Char(' ') +
           QString::number(today.year()) + QLatin1Char('-') +
           QStringLiteral("%1").arg(today.month(), 2, 10, QLatin1Char('0')) + QLatin1Char('-') +
           QStringLiteral("%1").arg(today.day(), 2, 10, QLatin1Char('0')) + QLatin1Char('.') + extension;
}

// ---- Saving -----------------------------------------------------------------

void writeDurably(const QString& path, const std::function<void(QFile&)>& fill) {
    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    const QString shown = QDir::toNativeSeparators(folder);
    if (!QFileInfo(folder).isDir())
        throw FolderError(strings::t("export_folder_missing", {{"folder", shown}}));
    // A name of its own beside the target: the rename stays on one file system.
    QFile part;
    for (int attempt = 0;; ++attempt) {
        part.setFileName(path + QLatin1Char('.') +
                         QString::number(QRandomGenerator::global()->generate(), 36) +
                         QStringLiteral(".part"));
        if (part.open(QIODevice::WriteOnly | QIODevice::NewOnly)) break;
        const int code = errno;
        if (part.exists() && attempt < 8) continue;
        if (fault::ofErrno(code) == fault::Kind::readOnly || !QFileInfo(folder).isWritable())
            throw FolderError(strings::t("export_folder_read_only", {{"folder", shown}}));
        throw FileError(path, part.errorString(), code);
    }
    Disk& disk = Disk::current();
    try {
        // The replaced file's permissions carry over, as to a file saved in place.
        if (target.exists()) part.setPermissions(QFile::permissions(path));
        fill(part);
        if (!part.flush()) throw FileError(path, part.errorString(), errno);
        part.close();
        if (part.error() != QFileDevice::NoError) throw FileError(path, part.errorString(), errno);
        // A sync the disk refuses (a failing drive, a full USB stick) means the bytes may
        // never arrive: the file is not saved, whatever the writes said.
        disk.sync(part.fileName());
        disk.rename(part.fileName(), path);
    } catch (...) {
        part.close();
        QFile::remove(part.fileName());
        throw;
    }
    disk.syncFolder(folder);
}

void writeFile(const QString& path, const QByteArray& bytes) {
    writeDurably(path, [&](QFile& f) {
        if (f.write(bytes) != bytes.size()) throw FileError(path, f.errorString(), errno);
    });
}

QFuture<bool> saveTable(QObject* context, const QString& title, Table t, bool xlsx,
                        std::shared_ptr<SaveTarget> target) {
    const QString ext = xlsx ? QStringLiteral("xlsx") : QStringLiteral("csv");
    const QString name = exportFileName(title, ext);
    // The whole file is built before the dialog opens, off the UI thread, in the
    // language of this moment: a value function may still look up a text (a move's
    // reason, a ledger line's kind).
    QFuture<QByteArray> bytes =
        QtConcurrent::run([title, t = std::move(t), xlsx, lang = strings::currentLang()] {
            strings::LangScope scope(lang);
            return xlsx ? toXlsx(title, t) : toCsv(t);
        });
    return async::thenOnUi(context, bytes,
                           [context, target, name, ext](QFuture<QByteArray> built) {
                               const QByteArray data = built.result();
                               return async::thenOnUi(context, target->choosePath(context, name, ext),
                                                      [data](QFuture<QString> chosen) -> QFuture<bool> {
                                                          const QString path = chosen.result();
                                                          if (path.isEmpty())
                                                              return QtFuture::makeReadyFuture(false);
                                                          return QtConcurrent::run([data, path] {
                                                              writeFile(path, data);
                                                              return true;
                                                          });
                                                      })
                                   .unwrap();
                           })
        .unwrap();
}

QString failureText(const std::exception_ptr& e) {
    return fault::userText(e);
}

}  // namespace tankora::exporter
