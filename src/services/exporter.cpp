// Cell values, CSV, file names, the clock and the save step of the exporter.
#include "services/exporter.h"

#include "core/strings.h"
#include "services/on_ui.h"

#include <QException>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>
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
    if (v.typeId() == QMetaType::QString && v.toString().isEmpty()) return QString();
    if (kind == ExportKind::text) return v.toString();

    double d = 0;
    if (isNumericType(v)) {
        d = v.toDouble();
    } else {
        // C-locale parse: blanks at the ends are allowed, grouping signs are not.
        bool ok = false;
        d = v.toString().trimmed().toDouble(&ok);
        if (!ok) return QString();
    }
    // A spreadsheet cannot hold infinity or NaN; such a value is no number.
    if (!std::isfinite(d)) return QString();
    double r = std::round(d * 100.0) / 100.0;
    if (r == 0) r = 0;  // no negative zero
    if (!std::isfinite(r)) return QString();
    return r;
}

QString num(double x) {
    if (x == 0) return QStringLiteral("0");
    if (x == std::round(x)) return QString::number(x, 'f', 0);
    return QString::number(x, 'f', QLocale::FloatingPointShortest);
}

QString cellText(const ExportCell& c) {
    if (const double* d = std::get_if<double>(&c)) return num(*d);
    return std::get<QString>(c);
}

QString csvCell(const QString& s) {
    bool quote = !s.isEmpty() && (s.front().isSpace() || s.back().isSpace());
    for (qsizetype i = 0; !quote && i < s.size(); ++i) {
        const char16_t u = s.at(i).unicode();
        quote = u == '"' || u == ',' || u == '\r' || u == '\n';
    }
    if (!quote) return s;
    QString q = s;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString csvCell(const ExportCell& c) {
    return csvCell(cellText(c));
}

QByteArray toCsv(const Table& t) {
    static const QString eol = QStringLiteral("\r\n");
    QString out;
    out.reserve(64 + t.rows * t.headers.size() * 12);
    out += QChar(0xFEFF);
    for (qsizetype c = 0; c < t.headers.size(); ++c) {
        if (c) out += QLatin1Char(',');
        out += csvCell(t.headers[c]);
    }
    out += eol;
    for (qsizetype r = 0; r < t.rows; ++r) {
        for (qsizetype c = 0; c < t.headers.size(); ++c) {
            if (c) out += QLatin1Char(',');
            out += csvCell(t.cell(r, c));
        }
        out += eol;
    }
    return out.toUtf8();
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

void writeFile(const QString& path, const QByteArray& bytes) {
    // QSaveFile writes beside the target and renames over it only on commit, so
    // a full disk or a lost folder never leaves the old file cut short.
    QSaveFile file(path);
    const auto fail = [&](const QString& why) {
        file.cancelWriting();
        throw std::runtime_error(
            (QFileInfo(path).fileName() + QStringLiteral(": ") + why).toUtf8().toStdString());
    };
    if (!file.open(QIODevice::WriteOnly)) fail(file.errorString());
    if (file.write(bytes) != bytes.size()) fail(file.errorString());
    if (!file.commit()) fail(file.errorString());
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
    if (!e) return QString();
    try {
        std::rethrow_exception(e);
    } catch (const QUnhandledException& u) {
        if (u.exception()) return failureText(u.exception());
        return QString::fromUtf8(u.what());
    } catch (const std::exception& x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
        return QStringLiteral("?");
    }
}

}  // namespace tankora::exporter
