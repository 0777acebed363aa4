#pragma once
// Lists taken out of the app as files: the column model every export sees its
// rows through, the CSV and XLSX writers (the XLSX container is our own small
// stored-only zip writer), the suggested file names, and the save step that
// builds the bytes off the UI thread and writes the chosen file safely.
#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <variant>

namespace tankora {

// How the writers treat a column's values.
enum class ExportKind {
    text,    // written as text, as it renders
    number,  // a count at 2 decimals; in XLSX shown through "#,##0"
    money,   // a number at 2 decimals; in XLSX shown through "#,##0.00"
    kg,      // kilograms at 2 decimals; in XLSX shown through "#,##0.0##", decimals kept
};

// One column of an export over rows of type T. `value` gives a text, a whole or
// a real number, or a null QVariant for "nothing".
template <typename T>
struct ExportCol {
    QString header;
    std::function<QVariant(const T&)> value;
    ExportKind kind = ExportKind::text;
};

// What the writers see of one cell: a text (maybe empty) or a number already
// brought to 2 decimals.
using ExportCell = std::variant<QString, double>;

namespace exporter {

// ---- Cell values ----------------------------------------------------------

// The cell of one value in a column of `kind`: nothing and the empty text give
// ""; a text column renders the value; a number or money column takes it as a
// real number (a text is parsed, blanks at the ends allowed, no thousands
// separators; no parse, or no finite number, gives "") at 2 decimals.
ExportCell cellOf(const QVariant& v, ExportKind kind);

template <typename T>
ExportCell cell(const ExportCol<T>& col, const T& row) {
    return cellOf(col.value ? col.value(row) : QVariant(), col.kind);
}

// Number text: whole numbers without a decimal point, otherwise the shortest
// text that reads back as the same number; "." as decimal point, no grouping,
// never "-0".
QString num(double x);

// A cell as text: the text itself, or num of the number.
QString cellText(const ExportCell& c);

// ---- The table the writers read -------------------------------------------

// A column set and its rows with the row type erased; copies share the rows.
struct Table {
    QStringList headers;
    QList<ExportKind> kinds;
    qsizetype rows = 0;
    std::function<ExportCell(qsizetype row, qsizetype col)> cell;
};

template <typename T>
Table table(QList<ExportCol<T>> cols, QList<T> rows) {
    Table t;
    for (const auto& c : cols) {
        t.headers << c.header;
        t.kinds << c.kind;
    }
    t.rows = rows.size();
    t.cell = [cols = std::move(cols), rows = std::move(rows)](qsizetype r, qsizetype c) {
        return exporter::cell(cols[c], rows[r]);
    };
    return t;
}

// ---- CSV --------------------------------------------------------------------

// One CSV field: quoted (inner quotes doubled) when it holds a double quote, a
// comma, a CR or an LF, or has white space at either end.
QString csvCell(const QString& s);
QString csvCell(const ExportCell& c);

// UTF-8 with byte-order mark, "," between fields, every line ended by CR LF.
QByteArray toCsv(const Table& t);
template <typename T>
QByteArray toCsv(const QList<ExportCol<T>>& cols, const QList<T>& rows) {
    return toCsv(table(cols, rows));
}

// ---- XLSX -------------------------------------------------------------------

// The worksheet's name for a list title: each of \ / ? * [ ] : becomes a blank,
// trimmed, "Sheet1" when nothing is left, at most 31 UTF-16 code units.
QString sheetName(const QString& title);
// Column letters of a 0-based index: 0 "A", 25 "Z", 26 "AA", 702 "AAA".
QString col(qsizetype i);
// Text made safe for XML content and attribute values.
QString x(const QString& text);
// The worksheet part (xl/worksheets/sheet1.xml).
QString sheet(const Table& t);
// The whole workbook: six parts in a stored zip container.
QByteArray toXlsx(const QString& title, const Table& t);
template <typename T>
QByteArray toXlsx(const QString& title, const QList<ExportCol<T>>& cols, const QList<T>& rows) {
    return toXlsx(title, table(cols, rows));
}

// ---- Zip container ----------------------------------------------------------

// The CRC-32 lookup table (ZIP's reflected polynomial 0xEDB88320), built once.
const std::array<quint32, 256>& crcTable();
quint32 crc32(const QByteArray& data);

struct ZipPart {
    QString name;
    QString text;
};
// A zip file holding the parts in order, stored uncompressed, UTF-8 names, every
// entry dated with one reading of the clock.
QByteArray zip(const QList<ZipPart>& parts);

// ---- Clock ------------------------------------------------------------------

// The local date and time the file names and zip entries carry; tests set it.
QDateTime now();
void setClock(std::function<QDateTime()> clock);  // an empty function restores the real one

// ---- File names ---------------------------------------------------------------

// A title made fit for a file name: every run of characters Windows file names
// refuse (\ / : * ? " < > | and control characters) becomes one blank, every
// run of white space one blank, the ends trimmed.
QString safeFileName(const QString& title);
// "Tankora " + the cleaned title + " " + today's yyyy-MM-dd + "." + extension.
QString exportFileName(const QString& title, const QString& extension);

// ---- Saving -----------------------------------------------------------------

// Where a file goes: the save-file dialog, or a fixed path in tests.
class SaveTarget {
  public:
    virtual ~SaveTarget() = default;
    // The chosen path for a file suggested as `name` (its `extension` added when
    // the user types a name without one); the empty text when cancelled. Called
    // on the UI thread; `context` is the control that asks.
    virtual QFuture<QString> choosePath(QObject* context, const QString& name, const QString& extension) = 0;
};

// Answers every request with `path` (the empty text: as if cancelled) and keeps
// what was asked; for tests, so no dialog ever shows.
class FixedPathTarget : public SaveTarget {
  public:
    explicit FixedPathTarget(QString p = {}) : path(std::move(p)) {}
    QFuture<QString> choosePath(QObject*, const QString& name, const QString& extension) override {
        asked.append({name, extension});
        return QtFuture::makeReadyFuture(path);
    }

    QString path;
    QList<std::pair<QString, QString>> asked;  // (suggested name, extension) per request
};

// The folder of a file to be written is missing, or may not be written; what() is that
// folder's own reason in the user's language.
class FolderError : public std::runtime_error {
  public:
    explicit FolderError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// Writes `path` anew through a temporary file beside it that `fill` writes (open for
// writing, empty): flushed to the disk, then renamed over `path`, the folder synced. Only
// a file the disk has confirmed takes the name: a failed write or sync leaves the old
// file whole and no partial file behind, and throws (FolderError when the folder is
// missing or may not be written; FileError with the system's reason otherwise).
void writeDurably(const QString& path, const std::function<void(QFile&)>& fill);

// writeDurably with `bytes`.
void writeFile(const QString& path, const QByteArray& bytes);

// Builds the CSV or XLSX bytes off the calling thread, then asks `target` for a
// path (on `context`'s thread) and writes there. True when a file was written,
// false when cancelled; a failure is the future's exception. The chain stops
// (the future is cancelled) when `context` is destroyed.
QFuture<bool> saveTable(QObject* context, const QString& title, Table t, bool xlsx,
                        std::shared_ptr<SaveTarget> target);
template <typename T>
QFuture<bool> saveExport(QObject* context, const QString& title, const QList<ExportCol<T>>& cols,
                         const QList<T>& rows, bool xlsx, std::shared_ptr<SaveTarget> target) {
    return saveTable(context, title, table(cols, rows), xlsx, std::move(target));
}

// The text a failure shows: what() of the exception, unwrapped from the
// QUnhandledException a worker thread packs it in.
QString failureText(const std::exception_ptr& e);

}  // namespace exporter
}  // namespace tankora
