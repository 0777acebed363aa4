#include "ui/dashboard/dashboard_page.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"
#include "data/app_state.h"
#include "data/data_bus.h"
#include "data/repo.h"
#include "ui/dashboard/dashboard_figures.h"
#include "ui/dashboard/dashboard_parts.h"
#include "ui/pages.h"
#include "ui/sales/sale_tile.h"
#include "ui/shared.h"
#include "ui/sync/sync_chip.h"
#include "widgets/button.h"
#include "widgets/cards.h"
#include "widgets/click.h"
#include "widgets/click_row.h"
#include "widgets/labels.h"
#include "widgets/nav.h"
#include "widgets/page_chrome.h"
#include "widgets/paint_util.h"
#include "widgets/section_page.h"
#include "widgets/text_label.h"
#include "widgets/ui_clock.h"

namespace tankora {
namespace {

using namespace dashboard;

constexpr QRgb kLowFill = 0xFFFDECEC;
constexpr int kGap = 14;

// What a layout is built from besides the figures.
struct Ctx {
    QWidget* page;  // where screens are opened from
    bool canManage;
    QString owner;
    QDate today;
};

void open(QWidget* from, QWidget* page) {
    nav::push(from, page);
}
// An action kept for managers: nothing for anyone else (the role is read again when
// pressed, since the server may have changed it since the page was built).
std::function<void()> managers(const Ctx& c, std::function<QWidget*()> page) {
    if (!c.canManage) return {};
    QWidget* from = c.page;
    return [from, page = std::move(page)] {
        if (shared::requireManager(from)) open(from, page());
    };
}
std::function<void()> anyone(const Ctx& c, std::function<QWidget*()> page) {
    QWidget* from = c.page;
    return [from, page = std::move(page)] { open(from, page()); };
}

QLabel* text(const QString& s, double size, QFont::Weight weight, QRgb color, bool wrap = false) {
    common::LabelOptions o;
    o.wrap = wrap;
    return common::label(s, size, weight, color, o);
}

// The navy ground of the header: a gradient card (wide) or a band across (narrow).
class Navy : public QWidget {
  public:
    explicit Navy(bool rounded) : rounded_(rounded) { setObjectName(QStringLiteral("hero")); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, theme::color(theme::navy));
        g.setColorAt(1, QColor(0x1B, 0x17, 0x6B));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        const double r = rounded_ ? 16 : 0;
        p.drawRoundedRect(QRectF(rect()), r, r);
    }

  private:
    bool rounded_;
};

Tap* todayFigure(const DashStats& s, const Ctx& c) {
    auto* t = new Tap(Tap::Look::hero, anyone(c, [] { return pages::sales(true); }));
    t->setObjectName(QStringLiteral("todayFigure"));
    auto* lay = new QHBoxLayout(t);
    lay->setContentsMargins(10, 6, 12, 6);
    lay->setSpacing(12);
    auto* total = new FitLabel(fmt::money(s.todayTotal), 34, QFont::Black, Qt::white);
    total->setObjectName(QStringLiteral("todayTotal"));
    lay->addWidget(total, 1);
    QLabel* line = text(todayLine(s.todayCount, s.todayQty), 14, QFont::Bold, theme::white);
    paint::textColor(line, QColor(255, 255, 255, 200));
    line->setObjectName(QStringLiteral("todayLine"));
    lay->addWidget(line, 0, Qt::AlignBottom);
    return t;
}

QWidget* greetingLabel(const Ctx& c) {
    auto* g = new FitLabel(greeting(c.owner), 15, QFont::Bold, QColor(255, 255, 255, 220));
    g->setElide(true);
    g->setObjectName(QStringLiteral("greeting"));
    return g;
}

QLabel* caption(const char* key) {
    QLabel* l = text(strings::t(key), 12.5, QFont::DemiBold, theme::white);
    paint::textColor(l, QColor(255, 255, 255, 170));
    return l;
}

Tap* paymentsStat(const DashStats& s, const Ctx& c) {
    Tap* t = heroStat(icons::payments, theme::color(0xFF4CAF50), strings::t("today_payments"),
                      fmt::money(s.todayCollected), strings::t("cash_received"),
                      anyone(c, [] { return pages::payments(true, 1); }));
    t->setObjectName(QStringLiteral("todayPayments"));
    return t;
}
Tap* udhaarStat(const DashStats& s, const Ctx& c) {
    Tap* t = heroStat(icons::account_balance_wallet, theme::color(theme::accentOrange),
                      strings::t("total_outstanding"), fmt::money(s.udhaarTotal), owingLine(s.udhaarCount),
                      anyone(c, [] { return pages::payments(true, 0); }));
    t->setObjectName(QStringLiteral("totalUdhaar"));
    return t;
}

QWidget* actionRow(const Ctx& c, bool wide) {
    auto* row = new QWidget;
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(6);
    for (Action a : actions(wide, c.canManage)) {
        icons::Icon icon = icons::none;
        QColor color;
        std::function<void()> go;
        switch (a) {
            case Action::newSale:
                icon = icons::add_shopping_cart, color = theme::color(theme::accentOrange);
                go = anyone(c, [] { return pages::newSale(); });
                break;
            case Action::receivePayment:
                icon = icons::payments, color = theme::color(theme::green);
                go = anyone(c, [] { return pages::receivePayment(); });
                break;
            case Action::newPurchase:
                icon = icons::local_shipping, color = theme::color(theme::navy);
                go = managers(c, [] { return pages::newPurchase(); });
                break;
            case Action::sales:
                icon = icons::receipt_long, color = theme::color(theme::navy);
                go = anyone(c, [] { return pages::sales(true); });
                break;
            case Action::addCustomer:
                icon = icons::person_add_alt, color = theme::color(theme::purple);
                go = anyone(c, [] { return pages::customerForm(); });
                break;
            case Action::prices:
                icon = icons::sell, color = theme::color(0xFF00897B);
                go = managers(c, [] { return pages::prices(true); });
                break;
            case Action::udhaar:
                icon = icons::account_balance_wallet, color = theme::color(theme::errorRed);
                go = anyone(c, [] { return pages::payments(true, 0); });
                break;
        }
        Tap* b = actionButton(icon, strings::t(actionKey(a)), color, std::move(go));
        b->setObjectName(QStringLiteral("action_") + QString::fromLatin1(actionKey(a)));
        lay->addWidget(b, 1);
    }
    auto* card = new Panel(row, QMargins(8, 8, 8, 8), QMargins(0, 0, 0, 0));
    card->setObjectName(QStringLiteral("actions"));
    return card;
}

QWidget* header(const char* key, QWidget* trailing = nullptr) {
    auto* h = new SectionHeader(strings::t(key), trailing);
    h->setObjectName(QStringLiteral("header_") + QString::fromLatin1(key));
    return h;
}
QWidget* viewAll(const QString& name, std::function<void()> go) {
    if (!go) return nullptr;
    auto* b = new Button(Button::Kind::text, strings::t("view_all"));
    b->setObjectName(name);
    b->setMinHeight(34);
    b->setFocusPolicy(Qt::TabFocus);
    common::onClick(b, b, std::move(go));
    return b;
}

QWidget* stockTiles(const DashStats& s, const Ctx& c) {
    auto* row = new QWidget;
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    const auto go = managers(c, [] { return pages::stock(true); });
    struct T {
        const char* key;
        qint64 v;
        icons::Icon icon;
        QRgb color;
    };
    for (const T& t : {T{"full", s.fullTotal, icons::propane_tank, theme::green},
                       T{"empty", s.emptyTotal, icons::propane_tank, 0xFFB26A00},
                       T{"with_customers", s.heldTotal, icons::people_outline, theme::navy}}) {
        auto* tile =
            new StatTile(strings::t(t.key), fmt::num0(double(t.v)), t.icon, theme::color(t.color), go);
        tile->setObjectName(QStringLiteral("tile_") + QString::fromLatin1(t.key));
        lay->addWidget(tile, 1);
    }
    return row;
}

QWidget* lowStockCard(const DashStats& s, const Ctx& c, bool wide) {
    const QList<CylType> low = s.lowStock();
    auto* inside = new QWidget;
    auto* lay = new QHBoxLayout(inside);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(12);
    lay->addWidget(common::iconLabel(icons::warning_amber, 26, theme::color(theme::errorRed)), 0,
                   Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->setSpacing(3);
    col->addWidget(text(strings::t("low_stock"), 14, QFont::ExtraBold, theme::errorRed));
    // One line whatever the number of low types: the rest is cut, and the whole list
    // is in the tool tip.
    common::LabelOptions one;
    one.elide = true;
    QLabel* line = common::label(lowStockLine(low), 13, QFont::Medium, theme::ink, one);
    line->setObjectName(QStringLiteral("lowStockLine"));
    line->setToolTip(line->text());
    col->addWidget(line);
    const auto go = managers(c, [] { return pages::newPurchase(); });
    if (!wide) {
        QLabel* link =
            text(strings::t("new_purchase") + QStringLiteral("  \u2192"), 13, QFont::Bold, theme::errorRed);
        link->setObjectName(QStringLiteral("lowStockLink"));
        col->addWidget(link);
    }
    lay->addLayout(col, 1);
    QWidget* body = inside;
    if (wide) {
        if (go) {
            auto* b = new Button(Button::Kind::filled, strings::t("new_purchase"), icons::local_shipping);
            b->setObjectName(QStringLiteral("lowStockPurchase"));
            b->setColor(theme::color(theme::errorRed));
            b->setMinHeight(38);
            b->setFocusPolicy(Qt::TabFocus);
            common::onClick(b, b, go);
            lay->addWidget(b, 0, Qt::AlignVCenter);
        }
    } else {
        auto* tap = new Tap(Tap::Look::plain, go);
        tap->setObjectName(QStringLiteral("lowStockTap"));
        auto* tl = new QVBoxLayout(tap);
        tl->setContentsMargins(4, 4, 4, 4);
        tl->addWidget(inside);
        body = tap;
    }
    auto* card = new Panel(body, QMargins(14, 12, 14, 12), QMargins(0, 0, 0, 0), theme::color(kLowFill));
    card->setObjectName(QStringLiteral("lowStock"));
    return card;
}

QWidget* typeCard(const CylType& t, const Ctx& c) {
    auto* card = new TypeCard(t, managers(c, [] { return pages::stock(true); }));
    card->setObjectName(QStringLiteral("typeCard"));
    return card;
}

QWidget* weekCard(const DashStats& s) {
    auto* card = new Panel(new WeekBars(s.week), QMargins(16, 14, 16, 12), QMargins(0, 0, 0, 0));
    card->setObjectName(QStringLiteral("weekCard"));
    return card;
}

QWidget* saleRow(const Sale& sale) {
    auto* row = new SaleTile(sale);
    row->setObjectName(QStringLiteral("saleRow"));
    row->setProperty("saleId", sale.id);
    return row;
}

QWidget* recentCard(const DashStats& s, const Ctx& c, bool wide) {
    auto* inside = new QWidget;
    auto* lay = new QVBoxLayout(inside);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    if (s.recent.isEmpty()) {
        QWidget* button = nullptr;
        if (!wide) {
            auto* b = new Button(Button::Kind::filled, strings::t("new_sale"), icons::add_shopping_cart);
            b->setObjectName(QStringLiteral("emptyNewSale"));
            b->setColor(theme::color(theme::accentOrange));
            b->setFocusPolicy(Qt::TabFocus);
            common::onClick(b, b, anyone(c, [] { return pages::newSale(); }));
            button = b;
        }
        auto* empty = new EmptyState(icons::receipt_long, strings::t("no_sales_yet"), button);
        empty->setObjectName(QStringLiteral("noSalesYet"));
        lay->addWidget(empty);
    } else {
        bool first = true;
        for (const Sale& sale : s.recent) {
            if (!first) lay->addWidget(common::divider());
            first = false;
            lay->addWidget(saleRow(sale));
        }
    }
    auto* card = new Panel(inside, QMargins(8, 6, 8, 6), QMargins(0, 0, 0, 0));
    card->setObjectName(QStringLiteral("recentCard"));
    return card;
}

QWidget* gettingStartedCard(const DashStats& s, const Ctx& c, bool wide) {
    QWidget* from = c.page;
    return new GettingStarted(s, wide, [from](Step step) {
        switch (step) {
            case Step::stock:
                // A step of the checklist, not a refused action: the plain toast.
                if (shared::requireManager(from, false)) open(from, pages::newPurchase());
                return;
            case Step::customer:
                open(from, pages::customerForm());
                return;
            case Step::sale:
                open(from, pages::newSale());
                return;
        }
    });
}

QWidget* wideLayout(const DashStats& s, const Ctx& c) {
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("wideDash"));
    auto* lay = new QVBoxLayout(body);
    lay->setContentsMargins(4, 4, 4, 24);
    lay->setSpacing(kGap);

    auto* hero = new Navy(true);
    auto* hl = new QHBoxLayout(hero);
    hl->setContentsMargins(22, 20, 22, 20);
    hl->setSpacing(14);
    auto* first = new QVBoxLayout;
    first->setSpacing(6);
    first->addWidget(greetingLabel(c));
    first->addStretch(1);
    first->addWidget(caption("today_sales"));
    first->addWidget(todayFigure(s, c));
    hl->addLayout(first, 5);
    hl->addWidget(paymentsStat(s, c), 3);
    hl->addWidget(udhaarStat(s, c), 3);
    lay->addWidget(hero);

    lay->addWidget(actionRow(c, true));
    if (s.isNew()) lay->addWidget(gettingStartedCard(s, c, true));

    auto* columns = new QHBoxLayout;
    columns->setSpacing(18);
    auto* left = new QVBoxLayout;
    left->setSpacing(10);
    left->addWidget(header(
        "cylinders", viewAll(QStringLiteral("stockViewAll"), managers(c, [] { return pages::stock(true); }))));
    left->addWidget(stockTiles(s, c));
    if (!s.lowStock().isEmpty()) left->addWidget(lowStockCard(s, c, true));
    if (!s.types.isEmpty()) {
        left->addWidget(header("stock_by_type"));
        auto* flow = new FlowBox(10);
        flow->setObjectName(QStringLiteral("typeCards"));
        for (const CylType& t : s.types) flow->add(typeCard(t, c));
        left->addWidget(flow);
    }
    left->addWidget(header("last_7_days"));
    left->addWidget(weekCard(s));
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    right->setSpacing(10);
    right->addWidget(header("recent_sales", viewAll(QStringLiteral("salesViewAll"),
                                                    anyone(c, [] { return pages::sales(true); }))));
    right->addWidget(recentCard(s, c, true));
    right->addStretch(1);
    columns->addLayout(left, 3);
    columns->addLayout(right, 2);
    lay->addLayout(columns);
    lay->addStretch(1);
    return body;
}

QWidget* narrowLayout(const DashStats& s, const Ctx& c) {
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("narrowDash"));
    auto* lay = new QVBoxLayout(body);
    lay->setContentsMargins(0, 0, 0, 24);
    lay->setSpacing(0);

    auto* hero = new Navy(false);
    auto* hl = new QVBoxLayout(hero);
    hl->setContentsMargins(18, 16, 18, 18);
    hl->setSpacing(8);
    auto* top = new QHBoxLayout;
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(greetingLabel(c));
    QLabel* date = text(fmt::fDay(c.today.startOfDay()), 12.5, QFont::Medium, theme::white);
    paint::textColor(date, QColor(255, 255, 255, 160));
    date->setObjectName(QStringLiteral("heroDate"));
    names->addWidget(date);
    top->addLayout(names, 1);
    top->addWidget(new SyncChip(true), 0, Qt::AlignTop);
    hl->addLayout(top);
    hl->addSpacing(6);
    hl->addWidget(caption("today_sales"));
    hl->addWidget(todayFigure(s, c));
    auto* stats = new QHBoxLayout;
    stats->setSpacing(12);
    stats->addWidget(paymentsStat(s, c), 1);
    stats->addWidget(udhaarStat(s, c), 1);
    hl->addLayout(stats);
    lay->addWidget(hero);

    if (s.isNew()) lay->addWidget(gettingStartedCard(s, c, false));
    auto* rest = new QVBoxLayout;
    rest->setContentsMargins(12, kGap, 12, 0);
    rest->setSpacing(10);
    rest->addWidget(actionRow(c, false));
    rest->addWidget(header(
        "cylinders", viewAll(QStringLiteral("stockViewAll"), managers(c, [] { return pages::stock(true); }))));
    rest->addWidget(stockTiles(s, c));
    if (!s.lowStock().isEmpty()) rest->addWidget(lowStockCard(s, c, false));
    rest->addWidget(header("stock_by_type"));
    auto* strip = new QScrollArea;
    strip->setObjectName(QStringLiteral("typeStrip"));
    strip->setFrameShape(QFrame::NoFrame);
    strip->setFixedHeight(146 + 16);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setWidgetResizable(true);
    strip->setFocusPolicy(Qt::NoFocus);
    auto* cards = new QWidget;
    common::usePageBackground(cards);
    auto* cl = new QHBoxLayout(cards);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(10);
    for (const CylType& t : s.types) cl->addWidget(typeCard(t, c), 0, Qt::AlignTop);
    cl->addStretch(1);
    strip->setWidget(cards);
    rest->addWidget(strip);
    rest->addWidget(header("last_7_days"));
    rest->addWidget(weekCard(s));
    rest->addWidget(header("recent_sales", viewAll(QStringLiteral("salesViewAll"),
                                                   anyone(c, [] { return pages::sales(true); }))));
    rest->addWidget(recentCard(s, c, false));
    lay->addLayout(rest);
    lay->addStretch(1);
    return body;
}

}  // namespace

// Pull to refresh on the desktop: the wheel turned on upwards while the narrow layout is
// already at its top asks for fresh figures (DataBus bump), shown by a navy spinner on a
// white disc over the top until the read is back.
class PullToRefresh : public QObject {
  public:
    PullToRefresh(QScrollArea* area, std::function<void()> pull)
        : QObject(area), area_(area), pull_(std::move(pull)) {
        spinner_ = new Spinner(area);
        spinner_->setObjectName(QStringLiteral("pullSpinner"));
        // The list starts with the navy band: a bare navy arc would vanish on it.
        spinner_->setDisc(true);
        spinner_->hide();
        // The wheel reaches the viewport when nothing under the pointer took it.
        area->viewport()->installEventFilter(this);
    }
    void done() { spinner_->hide(); }
    static constexpr int kPull = 3 * 120;  // three notches of the wheel

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::Wheel) return false;
        const auto* w = static_cast<QWheelEvent*>(e);
        QScrollBar* bar = area_->verticalScrollBar();
        if (w->angleDelta().y() <= 0 || bar->value() > bar->minimum()) {
            pulled_ = 0;
            return false;
        }
        pulled_ += w->angleDelta().y();
        if (pulled_ >= kPull) {
            pulled_ = 0;
            spinner_->move((area_->width() - spinner_->width()) / 2, 10);
            spinner_->show();
            spinner_->raise();
            pull_();
        }
        return true;
    }

  private:
    QScrollArea* area_;
    std::function<void()> pull_;
    Spinner* spinner_;
    int pulled_ = 0;
};

// The inside of a layout's scrolling area: as wide as the area's viewport and as high
// as its content wants at that width (at least the viewport), so the content scrolls
// instead of being squeezed into the viewport. The area itself would size the inside
// only down to its minimum height, which the stretching cards would then share.
class ScrollBody : public QWidget {
  public:
    explicit ScrollBody(QScrollArea* area) : area_(area) {
        common::usePageBackground(this);
        auto* lay = new QVBoxLayout(this);
        lay->setContentsMargins(0, 0, 0, 0);
        area->setWidgetResizable(false);
        area->setWidget(this);
        area->viewport()->installEventFilter(this);
    }
    // Sizes the inside for the viewport's width now.
    void fit() {
        const QSize view = area_->viewport()->size();
        QLayout* l = layout();
        const int want =
            l->hasHeightForWidth() ? l->totalHeightForWidth(view.width()) : l->totalSizeHint().height();
        const QSize size(view.width(), qMax(want, view.height()));
        if (size != this->size()) resize(size);
    }

  protected:
    bool event(QEvent* e) override {
        const bool done = QWidget::event(e);
        // The content asked for another size (a new body, a label that changed).
        if (e->type() == QEvent::LayoutRequest) fit();
        return done;
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == area_->viewport() && e->type() == QEvent::Resize) fit();
        return false;
    }

  private:
    QScrollArea* area_;
};

// The two layouts, each in a scrolling area of its own; a new read replaces the body of
// the layout shown and keeps where it was scrolled to.
class DashboardPage::Content : public QWidget {
  public:
    Content() {
        stack_ = new QStackedLayout(this);
        for (QScrollArea*& a : areas_) {
            a = new QScrollArea;
            a->setFrameShape(QFrame::NoFrame);
            a->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            // The keys go to the controls inside; the area follows the focus.
            a->setFocusPolicy(Qt::NoFocus);
            new ScrollBody(a);
            stack_->addWidget(a);
        }
        areas_[0]->setObjectName(QStringLiteral("wideScroll"));
        areas_[1]->setObjectName(QStringLiteral("narrowScroll"));
        pull_ = new PullToRefresh(areas_[1], [this] {
            if (DataBus* bus = shared::dataBus(this)) bus->bump();
        });
    }
    void pulled() { pull_->done(); }
    // A control reached by the keys below the fold scrolls into view.
    void follow(QWidget* now) {
        for (QScrollArea* a : areas_)
            if (a->isVisible() && a->widget()->isAncestorOf(now)) a->ensureWidgetVisible(now, 0, 24);
    }
    QScrollArea* area(bool wide) const { return areas_[wide ? 0 : 1]; }
    void show(bool wide, QWidget* body) {
        QScrollArea* a = area(wide);
        stack_->setCurrentWidget(a);
        const int at = a->verticalScrollBar()->value();
        QLayout* hl = a->widget()->layout();
        while (QLayoutItem* item = hl->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        hl->addWidget(body);
        // Shown now rather than when the layout gets round to it: a hidden body counts
        // for nothing in the height the holder is given.
        body->show();
        static_cast<ScrollBody*>(a->widget())->fit();
        // The holder has its new height already, so the bar takes its old place at once.
        a->verticalScrollBar()->setValue(at);
        stale_[wide ? 0 : 1] = false;
        stale_[wide ? 1 : 0] = true;
    }
    bool stale(bool wide) const { return stale_[wide ? 0 : 1]; }

  private:
    QStackedLayout* stack_;
    QScrollArea* areas_[2]{};
    PullToRefresh* pull_;
    bool stale_[2]{true, true};
};

std::optional<DashboardPage::Ahead>& DashboardPage::waitingAhead() {
    static std::optional<Ahead> waiting;
    return waiting;
}

void DashboardPage::readAhead(DataBus* bus) {
    const QDateTime now = ui_clock::wallNow();
    waitingAhead() = Ahead{RepoJobs::runFirst([now] { return Repo::dashboard(now); }), now.date(), bus,
                    bus ? bus->version() : 0};
}

void DashboardPage::dropReadAhead() {
    waitingAhead().reset();
}

DashboardPage::DashboardPage(QWidget* parent) : SectionPage(Bar::none, "dashboard", parent) {
    setObjectName(QStringLiteral("dashboardPage"));
    common::usePageBackground(this);
    app_ = shared::appState(this);
    today_ = ui_clock::wallNow().date();
    ahead_ = std::exchange(waitingAhead(), std::nullopt);
    content_ = new Content;
    // Owned by the page until the loader view shows it.
    content_->setParent(this);
    AsyncViewBase::keep(content_);
    view_ = new AsyncView<DashStats>([this] { return load(); }, [this](const DashStats&) { return content_; });
    // The figures are in the view's hands once the builder returns: lay out from there.
    connect(view_, &AsyncViewBase::applied, this, [this] {
        content_->pulled();
        if (view_->isLoaded() && view_->errorText().isEmpty()) rebuild();
    });
    view_->setReloadKey(today_);
    setBody(view_);
    if (app_) connect(app_, &AppState::changed, this, [this] { rebuild(); });
    ui_clock::onEachNewDay(this, [this] { newDay(); });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now) content_->follow(now);
    });
}

QFuture<DashStats> DashboardPage::load() {
    // The read ahead serves the first load only, and only while it shows what this load
    // would: the same day, and no change of the records since it was queued (a change
    // after that reloads the page anyway).
    if (const std::optional<Ahead> ahead = std::exchange(ahead_, std::nullopt)) {
        DataBus* bus = shared::dataBus(this);
        if (ahead->day == today_ && ahead->bus == bus && (!bus || bus->version() == ahead->version))
            return ahead->figures;
    }
    const QDateTime now = ui_clock::wallNow();
    return RepoJobs::run([now] { return Repo::dashboard(now); });
}

QScrollArea* DashboardPage::scrollArea() const {
    return content_->area(wide_);
}

void DashboardPage::newDay() {
    today_ = ui_clock::wallNow().date();
    // "Today" is another day now: read every figure again for it.
    view_->setReloadKey(today_);
}

void DashboardPage::rebuild() {
    if (!view_->data()) return;
    wide_ = dashboard::isWide(width());
    const Ctx c{this, !app_ || app_->canManage(), app_ ? app_->ownerName() : QString(), today_};
    (void)common::guard(this, [&] {
        content_->show(wide_, wide_ ? wideLayout(*view_->data(), c) : narrowLayout(*view_->data(), c));
    });
}

void DashboardPage::chooseLayout() {
    const bool wide = dashboard::isWide(width());
    if (wide == wide_ && !content_->stale(wide)) return;
    rebuild();
}

void DashboardPage::resizeEvent(QResizeEvent* e) {
    SectionPage::resizeEvent(e);
    if (view_->data() && dashboard::isWide(width()) != wide_) chooseLayout();
}

}  // namespace tankora
