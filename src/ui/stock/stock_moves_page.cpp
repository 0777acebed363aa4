/*
 * Shows the latest stock moves through an AsyncView that loads up to kLimit moves on the worker
 * and then shows either the painted MovesList in a scroll area or an empty state. MovesList keeps
 * one MoveLine per move, plus the raw kg and full deltas that decide the colours. It paints only
 * the rows inside the exposed rectangle, at a fixed row height. The export button loads its own,
 * much larger batch when it is used, separately from the list.
 */
#include "ui/stock/stock_moves_page.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/strings.h"
#include "core/theme.h"
#include "data/repo.h"
#include "services/export_cols.h"
#include "ui/export_ui.h"
#include "widgets/cards.h"
#include "widgets/fields.h"
#include "widgets/page_chrome.h"
#include "widgets/paint_util.h"

namespace tankora {

namespace {

constexpr QRgb kUp = theme::green;
constexpr QRgb kDown = theme::errorRed;
constexpr QRgb kEmpty = 0xFFE09A00;
constexpr int kPadH = 16;
constexpr int kChangesWidth = 130;

}  // namespace

MovesList::MovesList(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("movesList"));
    // The height is fixed from the row count in setMoves, so the scroll area scrolls the list
    // instead of squeezing it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void MovesList::setMoves(const QList<StockMove>& moves) {
    lines_.clear();
    kg_.clear();
    full_.clear();
    lines_.reserve(size_t(moves.size()));
    for (const StockMove& m : moves) {
        lines_.push_back(stock::moveLine(m));
        // The raw deltas are kept beside the texts, so paintEvent can pick green or red from the
        // sign of the number.
        kg_.push_back(m.kgDelta);
        full_.push_back(m.fullDelta);
    }
    // At least one row high, so an empty list still takes up space; for example, 3 moves give 204
    // pixels.
    setFixedHeight(std::max(1, count()) * kRowHeight);
    update();
}

QSize MovesList::sizeHint() const {
    return {600, count() * kRowHeight};
}

void MovesList::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont title = theme::font(theme::listTitle);
    const QFont sub = theme::font(theme::listSubtitle);
    const QFont strong = paint::font(13.5, QFont::ExtraBold);
    const QFont emptyFont = paint::font(12, QFont::Bold);
    // Only the rows the exposed rectangle touches are painted. For example, a rectangle from y 100
    // to 250 covers rows 1 to 3 at 68 pixels a row. The last row is clamped to count() - 1, so an
    // empty list paints nothing.
    const int first = std::max(0, e->rect().top() / kRowHeight);
    const int last = std::min(count() - 1, e->rect().bottom() / kRowHeight);
    const double w = width();
    for (int i = first; i <= last; ++i) {
        const stock::MoveLine& l = lines_[size_t(i)];
        const QRectF row(0, i * kRowHeight, w, kRowHeight);
        p.fillRect(row, Qt::white);
        // A one-pixel separator at the top of every row except the first.
        if (i > 0) p.fillRect(QRectF(0, row.top(), w, 1), theme::color(theme::line));
        // The changes that are not 0, stacked and centred on the row.
        struct Change {
            QString text;
            QFont font;
            QColor color;
        };
        std::vector<Change> changes;
        if (!l.kg.isEmpty())
            changes.push_back({l.kg, strong, theme::color(kg_[size_t(i)] > 0 ? kUp : kDown)});
        if (!l.full.isEmpty())
            changes.push_back({l.full, strong, theme::color(full_[size_t(i)] >= 1 ? kUp : kDown)});
        if (!l.empty.isEmpty()) changes.push_back({l.empty, emptyFont, theme::color(kEmpty)});
        const double lineH = 18;
        // The stack is centred on the row: two changes of 18 each start 18 above the centre.
        double y = row.center().y() - changes.size() * lineH / 2;
        const QRectF right(w - kPadH - kChangesWidth, 0, kChangesWidth, lineH);
        for (const Change& c : changes) {
            paint::fitted(p, right.translated(0, y), c.text, c.font, c.color,
                          Qt::AlignRight | Qt::AlignVCenter);
            y += lineH;
        }
        // The title column gives up the changes column plus a 12-pixel gap, but only when the row
        // has changes to show.
        const double textW = w - 2 * kPadH - (changes.empty() ? 0 : kChangesWidth + 12);
        const double subH = paint::linesHeight(l.subtitle, sub, textW, 2);
        // 20 for the one-line title, 2 for the gap, then the subtitle's height for at most two
        // lines; the block is centred vertically, like the changes.
        const double block = 20 + 2 + subH;
        const double top = row.center().y() - block / 2;
        paint::lines(p, QRectF(kPadH, top, textW, 20), l.title, title, theme::color(theme::ink), 1);
        paint::lines(p, QRectF(kPadH, top + 22, textW, subH), l.subtitle, sub, theme::color(theme::muted), 2,
                     Qt::AlignLeft | Qt::AlignTop);
    }
}

StockMovesPage::StockMovesPage(QWidget* parent) : SectionPage(Bar::back, "stock_history", parent) {
    setObjectName(QStringLiteral("stockMovesPage"));
    common::usePageBackground(this);
    export_ = new ExportButton;
    export_->setSource<StockMove>(strings::t("stock_history"), &export_ui::moveCols,
                                  [] { return Repo::run([] { return Repo::stockMoves(kExportLimit); }); });
    appBar()->addAction(export_);

    list_ = new MovesList;
    QScrollArea* scroll = common::scrollArea();
    scroll->setObjectName(QStringLiteral("movesScroll"));
    auto* inner = new QWidget;
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(0, 0, 0, common::bottomGap(this));
    col->setSpacing(0);
    col->addWidget(list_);
    col->addStretch(1);
    scroll->setWidget(inner);
    listPage_ = AsyncViewBase::keep(scroll);
    empty_ = AsyncViewBase::keep(new EmptyState(icons::history, strings::t("no_stock_moves")));
    empty_->setObjectName(QStringLiteral("noMoves"));
    // Owned by the page until the view first shows one of them.
    for (QWidget* w : {listPage_, empty_}) {
        w->setParent(this);
        w->hide();
    }

    view_ = new AsyncView<QList<StockMove>>(
        AsyncView<QList<StockMove>>::onWorker([] { return Repo::stockMoves(kLimit); }),
        [this](const QList<StockMove>& moves) -> QWidget* {
            // An empty result shows the empty state and leaves the list's previous rows as they
            // were.
            if (moves.isEmpty()) return empty_;
            // The rows are filled before the list page is returned, so the page appears with the
            // new moves already in place.
            list_->setMoves(moves);
            return listPage_;
        });
    view_->setObjectName(QStringLiteral("movesView"));
    setBody(view_);
}

}  // namespace tankora
