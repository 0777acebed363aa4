#pragma once
// The price history: every logged price change, newest first, for all types or one,
// grouped by day, with rises and falls in colour, and its export. It only reads.
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

#include "data/models.h"
#include "ui/prices/price_logic.h"
#include "widgets/async_view.h"

class QScrollArea;

namespace tankora {

class ChoiceChips;
class ExportButton;

// The changes as painted rows under day headers: up to 500 rows cost one widget, and
// only the rows in view are drawn. Rows react to no click.
class PriceHistoryList : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeaderHeight = 46;
    static constexpr int kRowHeight = 62;  // the divider under it included

    explicit PriceHistoryList(QWidget* parent = nullptr);
    void setRows(QList<PriceChange> rows);
    const QList<PriceChange>& rows() const { return rows_; }
    const QList<prices::HistoryItem>& items() const { return items_; }
    // Where item `i` lies.
    QRect itemRect(int i) const;

  protected:
    void paintEvent(QPaintEvent* e) override;

  private:
    void paintRow(QPainter& p, const QRect& box, const PriceChange& c) const;

    QList<PriceChange> rows_;
    QList<prices::HistoryItem> items_;
    QList<int> tops_;
};

class PriceHistoryTab : public QWidget {
    Q_OBJECT
  public:
    explicit PriceHistoryTab(QWidget* parent = nullptr);

    // The type shown (none: every type).
    std::optional<qint64> filter() const { return filter_; }
    void setFilter(std::optional<qint64> typeId);

    // The filter chips as last built (null until the types are loaded).
    ChoiceChips* chips() const;
    AsyncView<QList<CylType>>* typesView() const { return types_; }
    AsyncView<QList<PriceChange>>* listView() const { return view_; }
    PriceHistoryList* list() const { return list_; }
    QWidget* emptyState() const { return empty_; }
    ExportButton* exportButton() const { return export_; }

  private:
    QWidget* buildChips(const QList<CylType>& types);

    std::optional<qint64> filter_;
    QPointer<ChoiceChips> chips_;
    AsyncView<QList<CylType>>* types_;
    AsyncView<QList<PriceChange>>* view_;
    PriceHistoryList* list_;
    QScrollArea* scroll_;
    QWidget* empty_;
    ExportButton* export_;
};

}  // namespace tankora
