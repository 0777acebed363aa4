#pragma once
// The desk table of every list screen: a header band with the column labels over a
// scrolling list of clickable rows. Model-based: cells are described by DeskCell
// values made when a row is painted, so lists of many thousands of rows stay cheap.
// A click anywhere in a row reports that row; an in-cell button reports only itself.
// From the keyboard the table takes the focus like any control: Up/Down, Page Up/Down,
// Home and End move the current row (drawn in the focus colour while the table has the
// focus), Enter or Space opens it; Right and Left move onto and off the row's in-cell
// buttons, and Enter or Space then presses the button instead. No selection, sorting,
// resizing or paging.
#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "widgets/icons.h"

class QKeyEvent;
class QTableView;

namespace tankora {

// What one cell shows.
struct DeskCell {
    enum class Kind { text, name, tag, balance, button };
    Kind kind = Kind::text;
    QString text;  // text, name, tag or button label
    QString sub;   // name and text: the grey line under it (the text then keeps to one line)
    QColor color;  // text/tag/name/button colour (text: overrides muted)
    bool bold = false;
    bool muted = false;
    double size = 13.5;
    double amount = 0;      // balance
    bool showWord = false;  // balance
    icons::Icon icon = icons::none;
    std::function<void()> onClick;  // button
};

namespace common {
struct CellTextOptions {
    bool bold = false;
    QColor color;
    bool muted = false;
    double size = 13.5;
};
// The standard text cell: "-" for an empty text, at most 2 lines.
DeskCell cellText(const QString& text, const CellTextOptions& options = {});
// Initials box (34) in `color`, the name and, when not empty, `sub` under it.
DeskCell cellName(const QString& name, const QColor& color, const QString& sub = {});
// The same with an icon box (34, icon 19) in `color` in place of the initials.
DeskCell cellIconName(icons::Icon icon, const QColor& color, const QString& title, const QString& sub = {});
DeskCell cellTag(const QString& text, const QColor& color);
DeskCell cellBalance(double amount, double size = 14, bool showWord = true);
// An outlined button inside the cell; a click on it does not open the row.
DeskCell cellButton(const QString& label, const QColor& color, std::function<void()> onClick,
                    icons::Icon icon = icons::none);
}  // namespace common

// The width rule of the columns: fixed widths first, the rest shared by flex.
struct DeskSlotSpec {
    int flex = 2;
    std::optional<double> width;
};
std::vector<double> deskSlotWidths(const std::vector<DeskSlotSpec>& cols, double total);

template <class T>
struct DeskCol {
    DeskCol(QString label, std::function<DeskCell(const T&)> cell, int flex = 2,
            std::optional<double> width = std::nullopt, bool numeric = false)
        : label(std::move(label)), cell(std::move(cell)), flex(flex), width(width), numeric(numeric) {}

    QString label;  // already translated; "" leaves the header slot blank
    std::function<DeskCell(const T&)> cell;
    int flex = 2;
    std::optional<double> width;
    bool numeric = false;  // right-aligned header and cells
};

class DeskTableBase : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kRowHeight = 54;
    static constexpr int kTailSpace = 24;

    explicit DeskTableBase(QWidget* parent = nullptr);
    ~DeskTableBase() override;

    int rowCount() const { return rows_; }
    int columnCount() const { return int(specs_.size()); }
    QString headerLabel(int col) const;
    // The cell's text as shown (tests and accessibility).
    QString cellTextAt(int row, int col) const;
    // The slot widths in use, left to right.
    std::vector<double> slotWidths() const;
    // Where the slot of cell (row, col) lies in the viewport's coordinates. The row's
    // band reaches a further edge inset beyond the first and the last slot.
    QRect cellRect(int row, int col) const;
    // Where an in-cell button of (row, col) lies, or an empty rect.
    QRect buttonRect(int row, int col) const;
    QTableView* view() const { return view_; }
    int hoveredRow() const { return hovered_; }
    // The row the keyboard is on, or -1.
    int currentRow() const { return current_; }
    void setCurrentRow(int row);
    // The column of the in-cell button the keyboard is on, or -1 (the row itself).
    int buttonColumn() const { return buttonCol_; }

    // The cell of row `row`, column `col`.
    virtual DeskCell cellAt(int row, int col) const = 0;
    bool isNumeric(int col) const;

  signals:
    void rowClicked(int row);

  protected:
    void setColumns(const QStringList& labels, const std::vector<DeskSlotSpec>& specs,
                    const std::vector<bool>& numeric);
    void setRowCount(int rows);
    // Puts the keyboard's row on `row` where the list now shows it, without scrolling.
    void keepCurrentAt(int row);
    virtual void tapRow(int row) = 0;
    bool eventFilter(QObject* o, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

  private:
    class Model;
    class Delegate;
    class Header;
    void applyWidths();
    bool keyPress(QKeyEvent* e);
    void openRow(int row);
    // The slot inside a column's cell rectangle: the outer columns give up the edge inset.
    QRect slotOf(const QRect& cell, int col) const;

    QStringList labels_;
    std::vector<DeskSlotSpec> specs_;
    std::vector<bool> numeric_;
    int rows_ = 0;
    int hovered_ = -1;
    int pressed_ = -1;
    int current_ = -1;
    int buttonCol_ = -1;
    Header* header_;
    QTableView* view_;
    Model* model_;
    Delegate* delegate_;
};

namespace desk_table {
// Which record a row shows (its id), to keep the keyboard's row on it when the rows are
// read again; nothing for rows without a stored id.
template <class T>
QVariant recordKey(const T& row) {
    if constexpr (requires { row.id.has_value(); }) {
        return row.id ? QVariant(qint64(*row.id)) : QVariant();
    } else if constexpr (requires { qint64(row.id); }) {
        return row.id ? QVariant(qint64(row.id)) : QVariant();
    } else {
        return QVariant();
    }
}
}  // namespace desk_table

template <class T>
class DeskTable : public DeskTableBase {
  public:
    DeskTable(std::vector<DeskCol<T>> cols, std::function<void(const T&)> onTap, QWidget* parent = nullptr)
        : DeskTableBase(parent), cols_(std::move(cols)), onTap_(std::move(onTap)) {
        QStringList labels;
        std::vector<DeskSlotSpec> specs;
        std::vector<bool> numeric;
        for (const DeskCol<T>& c : cols_) {
            labels << c.label;
            specs.push_back({c.flex, c.width});
            numeric.push_back(c.numeric);
        }
        setColumns(labels, specs, numeric);
    }

    void setRows(std::vector<T> rows) {
        // A reload (a record added above, one gone) keeps the keyboard on the record it
        // was on, wherever that now stands; Enter then opens that one, not its neighbour.
        const int at = currentRow();
        const QVariant key = at >= 0 && at < int(rows_.size()) ? desk_table::recordKey(rows_[size_t(at)]) : QVariant();
        rows_ = std::move(rows);
        setRowCount(int(rows_.size()));
        if (!key.isValid()) return;
        for (size_t i = 0; i < rows_.size(); ++i) {
            if (desk_table::recordKey(rows_[i]) == key) {
                keepCurrentAt(int(i));
                return;
            }
        }
    }
    void setRows(const QList<T>& rows) { setRows(std::vector<T>(rows.begin(), rows.end())); }
    const std::vector<T>& rows() const { return rows_; }

    DeskCell cellAt(int row, int col) const override {
        if (row < 0 || row >= int(rows_.size()) || col < 0 || col >= int(cols_.size()) ||
            !cols_[size_t(col)].cell)
            return {};
        return cols_[size_t(col)].cell(rows_[size_t(row)]);
    }

  protected:
    void tapRow(int row) override {
        if (onTap_ && row >= 0 && row < int(rows_.size())) onTap_(rows_[size_t(row)]);
    }

  private:
    std::vector<DeskCol<T>> cols_;
    std::function<void(const T&)> onTap_;
    std::vector<T> rows_;
};

}  // namespace tankora
