/*
 * Shows the logged price changes of one type or of all types: a chip row of the types with an
 * export button, above a scrolled list that PriceHistoryList paints. The tab keeps the chosen type
 * in filter_. setFilter updates the chips and changes the list view's reload key, and the view's
 * loader reads filter_ to fetch the rows. PriceHistoryList turns the rows into day headers and
 * change rows through prices::historyItems, caches each item's top, sizes itself to their total
 * height and paints only the items that meet the exposed rect. The view's builder hands back
 * either the kept scroll area or the kept empty state.
 */
#include "ui/prices/price_history_tab.h"

#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"
#include "data/repo.h"
#include "ui/export_ui.h"
#include "widgets/cards.h"
#include "widgets/choosers.h"
#include "widgets/click_row.h"
#include "widgets/fields.h"
#include "widgets/icons.h"
#include "widgets/list_view.h"
#include "widgets/paint_util.h"
#include "widgets/section_page.h"

namespace tankora {

namespace {

constexpr int kSide = 16;  // the tiles' inset at left and right

}  // namespace

// ---- The painted list ------------------------------------------------------------------

PriceHistoryList::PriceHistoryList(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("historyList"));
    // paintEvent fills the whole exposed rect with the page colour first, so Qt need not clear the
    // background before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PriceHistoryList::setRows(QList<PriceChange> rows) {
    rows_ = std::move(rows);
    // Items refer to changes by index into rows_, so rows_ is kept alongside them. items_ and
    // tops_ are rebuilt together, so tops_[i] is always the y of items_[i].
    items_ = prices::historyItems(rows_);
    tops_.clear();
    tops_.reserve(items_.size());
    // Worked example: a header and then two rows give tops 0, 46 and 108, and a content height of
    // 170.
    int y = 0;
    for (const prices::HistoryItem& it : items_) {
        tops_ << y;
        y += it.header ? kHeaderHeight : kRowHeight;
    }
    // The fixed height is what the scroll area scrolls over, plus the gap that common::bottomGap
    // gives for this widget.
    setFixedHeight(y + common::bottomGap(this));
    update();
}

QRect PriceHistoryList::itemRect(int i) const {
    // An index out of range gives an empty rect. The height follows the item's kind, so each rect
    // ends where the next top starts.
    if (i < 0 || i >= items_.size()) return {};
    return QRect(0, tops_[i], width(), items_[i].header ? kHeaderHeight : kRowHeight);
}

void PriceHistoryList::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    p.fillRect(e->rect(), theme::color(theme::page));
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Only the items in the exposed band: the first one reaching into it by binary search.
    const int top = e->rect().top();
    // upper_bound finds the first top past the exposed top, and the item before it is the one that
    // starts above the band and reaches into it. With tops 0, 46, 108 and an exposed top of 50,
    // upper_bound gives 2, so painting starts at item 1. A result of -1 is clamped to 0.
    int i = int(std::upper_bound(tops_.begin(), tops_.end(), top) - tops_.begin()) - 1;
    // The loop stops at the first item whose top lies below the exposed bottom.
    for (i = std::max(i, 0); i < items_.size() && tops_[i] <= e->rect().bottom(); ++i) {
        const QRect box = itemRect(i);
        if (items_[i].header) {
            // The day text is placed 18 px below the header's top and 14 px in from the left.
            const QRectF text(14, box.top() + 18, box.width() - 22, box.height() - 26);
            paint::fitted(p, text, items_[i].day, paint::font(15, QFont::ExtraBold, -0.1),
                          theme::color(theme::ink));
        } else {
            // For a change row, items_[i].row indexes rows_.
            paintRow(p, box, rows_[items_[i].row]);
        }
    }
}

void PriceHistoryList::paintRow(QPainter& p, const QRect& box, const PriceChange& c) const {
    // The row is white except for its last pixel line, which takes the divider colour; kRowHeight
    // counts that line.
    p.fillRect(box.adjusted(0, 0, 0, -1), Qt::white);
    p.fillRect(QRect(box.left(), box.bottom(), box.width(), 1), theme::color(theme::line));

    // The right column first: the texts at the left take what it leaves.
    const std::optional<prices::Difference> diff = prices::difference(c);
    const QFont newFont = paint::font(14.5, QFont::ExtraBold);
    const QFont oldFont = paint::font(13, QFont::DemiBold);
    const QFont diffFont = paint::font(11.5, QFont::ExtraBold);
    const QString newText = fmt::num0(c.price);
    // right is the row's right edge less the inset. Each piece is placed leftward from it, and
    // left tracks the leftmost x used, so the title and subtitle end 12 px before it.
    const double right = box.right() - kSide + 1;
    // With a difference, the prices sit on the top line and the difference sits below them.
    // Without one, the 22 px line is centred above the divider: for a 62 px row, (62 - 1 - 22) / 2
    // = 19.5.
    const double line1 = diff ? box.top() + 11 : box.top() + (box.height() - 1 - 22) / 2.0;
    double x = right - paint::textWidth(newText, newFont);
    double left = x;
    p.setFont(newFont);
    p.setPen(theme::color(theme::ink));
    p.drawText(QRectF(x, line1, right - x, 22), Qt::AlignRight | Qt::AlignVCenter, newText);
    if (diff) {
        const QString oldText = fmt::num0(c.oldPrice);
        const QColor grey = theme::color(theme::muted);
        // The arrow and then the old price go left of the new price, each after a 4 px gap: old,
        // 4, the 14 px arrow, 4, new.
        x -= 4 + 14;
        icons::paint(p, QRectF(x, line1 + 4, 14, 14), icons::arrow_forward, grey, 14);
        const double oldW = paint::textWidth(oldText, oldFont);
        x -= 4 + oldW;
        p.setFont(oldFont);
        p.setPen(grey);
        p.drawText(QRectF(x, line1, oldW, 22), Qt::AlignLeft | Qt::AlignVCenter, oldText);
        left = x;
        p.setFont(diffFont);
        p.setPen(QColor::fromRgba(diff->color));
        // The difference spans from the old price's left edge to the right edge and is
        // right-aligned under the prices.
        p.drawText(QRectF(left, line1 + 22, right - left, 18), Qt::AlignRight | Qt::AlignVCenter, diff->text);
        // A difference text wider than the prices above it moves left further, so the texts at the
        // left never run under it.
        left = std::min(left, right - paint::textWidth(diff->text, diffFont));
    }

    // The width is clamped at 0, so a very wide right column leaves the left texts with no room
    // instead of a negative width.
    const QRectF texts(box.left() + kSide, box.top() + 10, std::max(0.0, left - 12 - (box.left() + kSide)),
                       42);
    const QFont titleFont = paint::font(14, QFont::Bold);
    const QFont subFont = paint::font(12.5, QFont::Normal);
    p.setFont(titleFont);
    p.setPen(theme::color(theme::ink));
    const QFontMetricsF tm(titleFont);
    // The title and subtitle are elided at the right to the width that the prices leave.
    p.drawText(QRectF(texts.left(), texts.top(), texts.width(), 22), Qt::AlignLeft | Qt::AlignVCenter,
               tm.elidedText(prices::historyTitle(c), Qt::ElideRight, texts.width()));
    p.setFont(subFont);
    p.setPen(theme::color(theme::muted));
    const QFontMetricsF sm(subFont);
    p.drawText(QRectF(texts.left(), texts.top() + 22, texts.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
               sm.elidedText(prices::historySub(c), Qt::ElideRight, texts.width()));
}

// ---- The tab -------------------------------------------------------------------------

PriceHistoryTab::PriceHistoryTab(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("historyTab"));
    common::usePageBackground(this);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    auto* band = new QWidget;
    band->setObjectName(QStringLiteral("historyBand"));
    band->setAutoFillBackground(true);
    QPalette bp = band->palette();
    bp.setColor(QPalette::Window, Qt::white);
    band->setPalette(bp);
    auto* bandLay = new QHBoxLayout(band);
    bandLay->setContentsMargins(0, 8, 8, 8);
    bandLay->setSpacing(8);
    // The types load through the view's worker and become the chip row, so chips_ stays null until
    // that load has built it.
    types_ =
        new AsyncView<QList<CylType>>(AsyncView<QList<CylType>>::onWorker([] { return Repo::types(false); }),
                                      [this](const QList<CylType>& t) { return buildChips(t); });
    types_->setObjectName(QStringLiteral("historyTypes"));
    bandLay->addWidget(types_, 1);
    export_ = new ExportButton;
    export_->setObjectName(QStringLiteral("exportButton"));
    // The export loader may run after the tab is deleted, so it holds a QPointer and cancels
    // through common::throwCancelled when the tab is gone.
    QPointer<PriceHistoryTab> self(this);
    export_->setSource<PriceChange>(
        strings::t("history"), [] { return export_ui::priceHistoryCols(); },
        [self] {
            if (!self) common::throwCancelled();
            // The filter is copied here, so the function passed to Repo::run holds its own value
            // and does not read the tab.
            const std::optional<qint64> f = self->filter_;
            return Repo::run([f] { return Repo::priceHistory(ListViewBase::kExportLimit, f); });
        },
        [] { return Repo::run([] { return Repo::priceHistory(ListViewBase::kExportLimit); }); });
    bandLay->addWidget(export_, 0, Qt::AlignVCenter);
    lay->addWidget(band);
    lay->addWidget(common::divider());

    list_ = new PriceHistoryList;
    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("historyScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rows take no click, but the arrows and page keys scroll them.
    scroll_->setFocusPolicy(Qt::StrongFocus);
    auto* holder = new QWidget;
    auto* hl = new QVBoxLayout(holder);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->addWidget(list_);
    // The list has a fixed height, so the stretch fills the viewport below a short list.
    hl->addStretch(1);
    common::usePageBackground(holder);
    scroll_->setWidget(holder);
    empty_ = new EmptyState(icons::history, strings::t("no_price_changes"));
    // The builder below returns these same two widgets on every load rather than new ones, which
    // is why both are handed to AsyncViewBase::keep.
    AsyncViewBase::keep(scroll_);
    AsyncViewBase::keep(empty_);
    view_ = new AsyncView<QList<PriceChange>>(
        [this] {
            // filter_ is read when a load starts, so a load started after setFilter fetches the
            // new type.
            const std::optional<qint64> f = filter_;
            return Repo::run([f] { return Repo::priceHistory(ListViewBase::kViewLimit, f); });
        },
        [this](const QList<PriceChange>& rows) -> QWidget* {
            // With no rows the empty state is shown, and the list keeps its previous rows.
            if (rows.isEmpty()) return empty_;
            list_->setRows(rows);
            return scroll_;
        });
    view_->setObjectName(QStringLiteral("historyView"));
    // -1 stands for "all types", matching the value_or(-1) in setFilter.
    view_->setReloadKey(QVariant::fromValue(-1LL));
    lay->addWidget(view_, 1);
}

ChoiceChips* PriceHistoryTab::chips() const {
    return chips_;
}

QWidget* PriceHistoryTab::buildChips(const QList<CylType>& types) {
    // The first value, nullopt, is the "all" chip; after it comes one chip per type in the order
    // loaded.
    std::vector<std::optional<qint64>> values{std::nullopt};
    QHash<qint64, QString> names;
    for (const CylType& t : types) {
        values.push_back(t.id);
        // A type without an id is stored under 0.
        names.insert(t.id.value_or(0), t.name);
    }
    auto* row = new ChoiceRow<std::optional<qint64>>(
        std::move(values), filter_,
        [names](const std::optional<qint64>& v) { return v ? names.value(*v) : strings::t("all"); },
        [this](const std::optional<qint64>& v) { setFilter(v); }, QMargins(12, 0, 0, 0));
    row->setObjectName(QStringLiteral("historyChips"));
    chips_ = row;
    return row;
}

void PriceHistoryTab::setFilter(std::optional<qint64> typeId) {
    filter_ = typeId;
    // chips_ is null before the types load or after the chip row is destroyed. The cast holds
    // because buildChips is the only place that sets chips_.
    if (chips_) static_cast<ChoiceRow<std::optional<qint64>>*>(chips_.data())->setSelected(filter_);
    // The key follows the type, with -1 for all types, the same as the constructor's first key.
    view_->setReloadKey(QVariant::fromValue(filter_.value_or(-1)));
}

}  // namespace tankora
