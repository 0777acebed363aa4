#include "ui/desktop_shell.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"
#include "core/version.h"
#include "data/app_state.h"
#include "services/support_info.h"
#include "sync/sync_service.h"
#include "ui/lock_page.h"
#include "ui/pages.h"
#include "ui/shared.h"
#include "ui/sync/sync_chip.h"
#include "ui/sync/sync_rules.h"
#include "ui/updates/updates_ui.h"
#include "widgets/button.h"
#include "widgets/click.h"
#include "widgets/guard.h"
#include "widgets/logo.h"
#include "widgets/nav.h"
#include "widgets/page_chrome.h"
#include "widgets/paint_util.h"
#include "widgets/text_label.h"
#include "widgets/toast.h"
#include "widgets/ui_clock.h"

namespace tankora {
namespace desktop_shell {
namespace {

constexpr int kSidebarWidth = 248;
constexpr int kTopBarHeight = 60;
constexpr int kContentMargin = 12;
constexpr int kRowHeight = 42;
constexpr int kPageRadius = 12;

using HB = TabPage::HeaderButton;

std::vector<Section> makeSections() {
    return {
        {QStringLiteral("home"), icons::space_dashboard, "dashboard", QString(), false,
         [] { return new TabPage("dashboard", pages::dashboard()); }},
        {QStringLiteral("customers"), icons::people_outline, "customers", QString(), false,
         [] {
             return new TabPage("customers", pages::customers(false),
                                {HB{icons::person_add_alt, "add_customer",
                                    [](QWidget* b) { nav::push(b, pages::customerForm()); }}});
         }},
        {QStringLiteral("sales"), icons::receipt_long, "sales", QString(), false,
         [] { return new TabPage("sales", pages::sales(false)); }},
        {QStringLiteral("udhaar"), icons::account_balance_wallet, "udhaar_payments", QString(), false,
         [] {
             return new TabPage("udhaar_payments", pages::payments(false),
                                {HB{icons::payments, "receive_payment",
                                    [](QWidget* b) { nav::push(b, pages::receivePayment()); }}});
         }},
        {QStringLiteral("stock"), icons::propane_tank, "stock_cylinders", QStringLiteral("inventory"), true,
         [] { return pages::stock(); }},
        {QStringLiteral("purchases"), icons::local_shipping, "purchases", QStringLiteral("inventory"), true,
         [] { return pages::purchases(); }},
        {QStringLiteral("suppliers"), icons::factory, "suppliers", QStringLiteral("inventory"), true,
         [] { return pages::suppliers(); }},
        {QStringLiteral("prices"), icons::sell, "prices", QStringLiteral("inventory"), true,
         [] { return pages::prices(); }},
        {QStringLiteral("sync"), icons::cloud_sync, "online_sync", QStringLiteral("more"), false,
         [] { return pages::syncPage(false, false); }},
        {QStringLiteral("settings"), icons::settings, "settings", QStringLiteral("more"), false,
         [] { return pages::settings(); }},
    };
}

// The frame's own page sits in a box whose corners are cut round.
class RoundClip : public QWidget {
  public:
    explicit RoundClip(QWidget* child) {
        auto* lay = new QVBoxLayout(this);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(child);
    }

  protected:
    void resizeEvent(QResizeEvent*) override {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kPageRadius, kPageRadius);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
};

// One sidebar row: icon and label; the selected row bold white on white 14 %, the
// others white at 78 % (icon at 70 %), a white 7 % hover.
class NavItem : public QAbstractButton {
  public:
    NavItem(icons::Icon icon, const QString& text) : icon_(icon) {
        setText(text);
        setFixedHeight(kRowHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        // Tab reaches the rows; a click does not leave a focus ring behind.
        setFocusPolicy(Qt::TabFocus);
    }
    void setSelected(bool on) {
        selected_ = on;
        update();
    }
    bool selected() const { return selected_; }
    QSize sizeHint() const override { return {200, kRowHeight}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect());
        if (selected_ || hover_) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, selected_ ? 36 : 18));
            p.drawRoundedRect(r, 10, 10);
        }
        const QColor iconColor = selected_ ? QColor(Qt::white) : QColor(255, 255, 255, 178);
        const QColor textColor = selected_ ? QColor(Qt::white) : QColor(255, 255, 255, 199);
        icons::paint(p, QRectF(12, (height() - 19) / 2.0, 19, 19), icon_, iconColor, 19);
        p.setPen(textColor);
        const QFont f = theme::font(14, selected_ ? QFont::Bold : QFont::Medium);
        p.setFont(f);
        const QRectF textBox(12 + 19 + 12, 0, width() - (12 + 19 + 12) - 10, height());
        p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(f).elidedText(text(), Qt::ElideRight, int(textBox.width())));
        if (focus_look::showRing(this)) {
            // The desktop theme's focus colour, and the kit's ring so it shows on navy.
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 26));
            p.drawRoundedRect(r, 10, 10);
            focus_look::paintRing(p, r, 10, theme::color(theme::navy));
        }
    }
    void focusInEvent(QFocusEvent* e) override {
        focus_look::note(this, e);
        // A row reached by the keys below the fold scrolls into view.
        for (QWidget* w = parentWidget(); w; w = w->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(w)) {
                area->ensureWidgetVisible(this, 0, 8);
                break;
            }
        QAbstractButton::focusInEvent(e);
    }
    void focusOutEvent(QFocusEvent* e) override {
        focus_look::note(this, e);
        QAbstractButton::focusOutEvent(e);
    }
    void keyPressEvent(QKeyEvent* e) override {
        switch (e->key()) {
            case Qt::Key_Down:
            case Qt::Key_Up:
                moveFocus(e->key() == Qt::Key_Down);
                return;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                click();
                return;
            default:
                QAbstractButton::keyPressEvent(e);  // Space clicks
        }
    }
    void enterEvent(QEnterEvent*) override {
        hover_ = true;
        update();
    }
    void leaveEvent(QEvent*) override {
        hover_ = false;
        update();
    }

  private:
    // Up and Down walk the shown rows of the list, without leaving it.
    void moveFocus(bool down) {
        QList<NavItem*> rows;
        for (QObject* o : parentWidget()->children())
            if (auto* r = dynamic_cast<NavItem*>(o); r && r->isVisibleTo(parentWidget())) rows << r;
        const qsizetype i = rows.indexOf(this);
        const qsizetype j = down ? i + 1 : i - 1;
        if (i >= 0 && j >= 0 && j < rows.size()) rows[j]->setFocus(Qt::TabFocusReason);
    }

    icons::Icon icon_;
    bool selected_ = false;
    bool hover_ = false;
};

// A fade over the bottom of the sidebar's list, with a chevron, while rows lie below.
class ScrollHint : public QWidget {
  public:
    explicit ScrollHint(QScrollArea* area) : QWidget(area), area_(area) {
        setObjectName(QStringLiteral("sidebarMore"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedHeight(28);
        area->viewport()->installEventFilter(this);
        connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { place(); });
        connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { place(); });
    }

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Resize) place();
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, theme::color(theme::navy, 0));
        g.setColorAt(0.7, theme::color(theme::navy));
        p.fillRect(rect(), g);
        icons::paint(p, QRectF(0, height() - 20, width(), 18), icons::expand_more, QColor(255, 255, 255, 150), 18);
    }

  private:
    void place() {
        const QScrollBar* bar = area_->verticalScrollBar();
        const QRect vp = area_->viewport()->geometry();
        setGeometry(vp.left(), vp.bottom() - height() + 1, vp.width(), height());
        setVisible(bar->value() < bar->maximum());
        raise();
    }
    QScrollArea* area_;
};

QLabel* groupLabel() {
    common::LabelOptions o;
    o.wrap = false;
    o.letterSpacing = 1.2;
    o.color = QColor(255, 255, 255, 97);
    QLabel* l = common::label(QString(), 11, QFont::Black, theme::white, o);
    l->setContentsMargins(12, 16, 0, 6);
    return l;
}

// The navy panel behind the sidebar.
class SidebarPanel : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), theme::color(theme::navy));
    }
};

// The white top bar with a divider under it.
class TopBarPanel : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.fillRect(QRect(0, height() - 1, width(), 1), theme::color(theme::line));
    }
};

// The owner's initials in white on a navy circle.
class Avatar : public QWidget {
  public:
    Avatar() { setFixedSize(38, 38); }
    void setInitials(const QString& s) {
        initials_ = s;
        update();
    }
    QString initials() const { return initials_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(theme::color(theme::navy));
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        p.setPen(Qt::white);
        p.setFont(theme::font(14, QFont::Bold));
        p.drawText(rect(), Qt::AlignCenter, initials_);
    }

  private:
    QString initials_;
};

// One line; `elide` cuts a long text with "…" at the label's width (a shop name).
QLabel* plain(double size, QFont::Weight weight, const QColor& color, bool elide = false) {
    common::LabelOptions o;
    o.wrap = false;
    o.color = color;
    o.elide = elide;
    return common::label(QString(), size, weight, theme::ink, o);
}

}  // namespace

WordMark::WordMark(QWidget* parent) : QWidget(parent), font_(theme::font(18, QFont::Black)) {
    setObjectName(QStringLiteral("sidebarProduct"));
    setAccessibleName(QStringLiteral("Tankora"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize WordMark::sizeHint() const {
    const QFontMetrics m(font_);
    return {m.horizontalAdvance(QStringLiteral("Tankora")), m.height()};
}

void WordMark::paintEvent(QPaintEvent*) {
    // Two runs of one line: a rich-text label would build a text document for them,
    // which cost the first frame some 3 ms.
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font_);
    const QFontMetrics m(font_);
    const QString first = QStringLiteral("Tank");
    const int base = (height() - m.height()) / 2 + m.ascent();
    p.setPen(Qt::white);
    p.drawText(0, base, first);
    p.setPen(theme::color(theme::accentOrange));
    p.drawText(m.horizontalAdvance(first), base, QStringLiteral("ora"));
}

const std::vector<Section>& sections() {
    static const std::vector<Section> list = makeSections();
    return list;
}

QStringList visibleKeys(bool canManage) {
    QStringList out;
    for (const Section& s : sections())
        if (!s.managerOnly || canManage) out << s.key;
    return out;
}

QString languageName(const QString& lang) {
    return lang == QLatin1String("ur") ? QStringLiteral("Roman Urdu") : QStringLiteral("English");
}

TabPage::TabPage(const char* titleKey, QWidget* page, std::vector<HeaderButton> buttons, QWidget* parent)
    : QWidget(parent), title_(strings::t(titleKey)), page_(page) {
    setObjectName(QStringLiteral("tab_") + QString::fromLatin1(titleKey));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, kContentMargin);
    lay->setSpacing(0);
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("tabHeader"));
    bar->setFixedHeight(64);
    auto* barLay = new QHBoxLayout(bar);
    barLay->setContentsMargins(4, 0, 8, 0);
    barLay->setSpacing(8);
    auto* title = plain(20, QFont::ExtraBold, theme::color(theme::ink));
    title->setObjectName(QStringLiteral("tabTitle"));
    title->setText(title_);
    barLay->addWidget(title, 1);
    for (HeaderButton& hb : buttons) {
        Button* b = headerAction(hb.icon, strings::t(hb.labelKey), nullptr);
        b->setObjectName(QStringLiteral("header_") + QString::fromLatin1(hb.labelKey));
        b->setEnabled(true);
        common::onClick(b, b, [b, action = std::move(hb.action)] { action(b); });
        barLay->addWidget(b);
    }
    lay->addWidget(bar);
    lay->addWidget(new RoundClip(page), 1);
}

}  // namespace desktop_shell

using desktop_shell::Section;

namespace {
// How long after the shell's first show the support contact is asked of the service.
constexpr int kSupportRefreshDelayMs = 2000;
}  // namespace

DesktopShell::DesktopShell(AppState* app, QWidget* parent) : QWidget(parent), app_(app) {
    setObjectName(QStringLiteral("desktopShell"));
    if (!app_) app_ = shared::appState(this);

    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // ---- Sidebar ----
    auto* side = new desktop_shell::SidebarPanel;
    side->setObjectName(QStringLiteral("sidebar"));
    side->setFixedWidth(desktop_shell::kSidebarWidth);
    auto* sideLay = new QVBoxLayout(side);
    sideLay->setContentsMargins(0, 0, 0, 0);
    sideLay->setSpacing(0);

    auto* brand = new QWidget;
    auto* brandLay = new QHBoxLayout(brand);
    brandLay->setContentsMargins(18, 18, 14, 14);
    brandLay->setSpacing(10);
    brandLay->addWidget(new TankLogo(38, true), 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    names->addWidget(new desktop_shell::WordMark);
    brandShop_ = desktop_shell::plain(12, QFont::Normal, QColor(255, 255, 255, 153), true);
    brandShop_->setObjectName(QStringLiteral("sidebarShop"));
    names->addWidget(brandShop_);
    brandLay->addLayout(names, 1);
    sideLay->addWidget(brand);

    QScrollArea* scroll = common::scrollArea();
    rows_ = new QWidget;
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(12, 4, 12, 8);
    rowsLayout_->setSpacing(2);
    scroll->setWidget(rows_);
    new desktop_shell::ScrollHint(scroll);
    sideLay->addWidget(scroll, 1);

    // Every row is made once and shown or hidden as the role and the PIN change, so a
    // row's own click never deletes it.
    QString group;
    for (const Section& s : desktop_shell::sections()) {
        if (s.group != group && !s.group.isEmpty()) {
            QLabel* caption = desktop_shell::groupLabel();
            caption->setObjectName(QStringLiteral("caption_") + s.group);
            rowsLayout_->addWidget(caption);
        }
        group = s.group;
        auto* row = new desktop_shell::NavItem(s.icon, QString());
        row->setObjectName(QStringLiteral("nav_") + s.key);
        const QString key = s.key;
        common::onClick(row, this, [this, key] { open(key); });
        rowsLayout_->addWidget(row);
        navRows_.emplace_back(key, row);
    }
    auto* help = new desktop_shell::NavItem(icons::support_agent, QString());
    help->setObjectName(QStringLiteral("nav_help"));
    common::onClick(help, this, [this] { showHelp(); });
    rowsLayout_->addWidget(help);
    navRows_.emplace_back(QStringLiteral("help"), help);
    auto* lock = new desktop_shell::NavItem(icons::lock_outline, QString());
    lock->setObjectName(QStringLiteral("nav_lock"));
    common::onClick(lock, this, [this] { lockNow(); });
    rowsLayout_->addWidget(lock);
    navRows_.emplace_back(QStringLiteral("lock"), lock);
    rowsLayout_->addStretch(1);

    auto* bottom = new QWidget;
    auto* bottomLay = new QHBoxLayout(bottom);
    bottomLay->setContentsMargins(12, 8, 16, 14);
    bottomLay->setSpacing(6);
    auto* toggle = new Button(Button::Kind::text, QString(), icons::translate);
    toggle->setObjectName(QStringLiteral("languageToggle"));
    toggle->setColor(QColor(255, 255, 255, 215));
    toggle->setFocusPolicy(Qt::TabFocus);
    toggle->setOnDark(true);
    common::onClick(toggle, this, [this] { toggleLanguage(); });
    langToggle_ = toggle;
    bottomLay->addWidget(toggle);
    bottomLay->addStretch(1);
    auto* versionText = desktop_shell::plain(11.5, QFont::Medium, QColor(255, 255, 255, 97));
    versionText->setObjectName(QStringLiteral("versionText"));
    versionText->setText(QLatin1Char('v') + QLatin1StringView(version::name()));
    bottomLay->addWidget(versionText);
    sideLay->addWidget(bottom);
    root->addWidget(side);

    // ---- Top bar and content ----
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new desktop_shell::TopBarPanel;
    top->setObjectName(QStringLiteral("topBar"));
    top->setFixedHeight(desktop_shell::kTopBarHeight);
    auto* topLay = new QHBoxLayout(top);
    topLay->setContentsMargins(20, 0, 16, 0);
    topLay->setSpacing(12);
    auto* who = new QVBoxLayout;
    who->setSpacing(1);
    who->addStretch();
    topShop_ = desktop_shell::plain(15.5, QFont::ExtraBold, theme::color(theme::ink), true);
    topShop_->setObjectName(QStringLiteral("topShop"));
    topShop_->setMinimumWidth(80);
    topShop_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    who->addWidget(topShop_);
    topDate_ = desktop_shell::plain(12, QFont::Normal, theme::color(theme::muted));
    topDate_->setObjectName(QStringLiteral("topDate"));
    who->addWidget(topDate_);
    who->addStretch();
    topLay->addLayout(who, 1);
    topLay->addWidget(new SyncChip(false));
    auto* sale = new Button(Button::Kind::filled, QString(), icons::add_shopping_cart);
    sale->setObjectName(QStringLiteral("newSaleButton"));
    sale->setColor(theme::color(theme::accentOrange));
    sale->setMinHeight(42);
    sale->setFocusPolicy(Qt::TabFocus);
    common::onClick(sale, this, [this] { newSale(); });
    newSale_ = sale;
    topLay->addWidget(sale);
    auto* avatar = new desktop_shell::Avatar;
    avatar->setObjectName(QStringLiteral("avatar"));
    avatar_ = avatar;
    topLay->addWidget(avatar);
    column->addWidget(top);

    auto* area = new QWidget;
    auto* areaLay = new QVBoxLayout(area);
    areaLay->setContentsMargins(desktop_shell::kContentMargin, 0, desktop_shell::kContentMargin, 0);
    areaLay->setSpacing(0);
    content_ = new Navigator;
    content_->setObjectName(QStringLiteral("contentNavigator"));
    // Until a download join has brought the whole shop, this computer holds part of one
    // (bills whose items or payments are still to come): the area says it is being
    // downloaded instead of showing it, and when a run stopped, why, with Try again.
    areaStack_ = new QStackedWidget;
    areaStack_->addWidget(content_);
    downloadPanel_ = new QWidget;
    downloadPanel_->setObjectName(QStringLiteral("downloadingPanel"));
    auto* dl = new QVBoxLayout(downloadPanel_);
    dl->addStretch(1);
    auto* spinner = new Spinner;
    spinner->setDisc(true);
    downloadSpinner_ = spinner;
    dl->addWidget(spinner, 0, Qt::AlignHCenter);
    dl->addSpacing(14);
    downloadText_ = desktop_shell::plain(16, QFont::Bold, theme::color(theme::ink));
    downloadText_->setObjectName(QStringLiteral("downloadingText"));
    downloadText_->setAlignment(Qt::AlignHCenter);
    dl->addWidget(downloadText_);
    dl->addSpacing(8);
    common::LabelOptions reasonOpts;
    reasonOpts.align = Qt::AlignHCenter;
    downloadReason_ = common::label(QString(), 13.5, QFont::Normal, theme::errorRed, reasonOpts);
    downloadReason_->setObjectName(QStringLiteral("downloadingReason"));
    // Across the area, so that long words wrap onto lines of their own.
    dl->addWidget(downloadReason_);
    dl->addSpacing(12);
    auto* retry = new Button(Button::Kind::filled, strings::t("try_again"), icons::refresh);
    retry->setObjectName(QStringLiteral("downloadRetry"));
    retry->setMinHeight(44);
    common::onClick(retry, this, [] { (void)SyncService::instance().sync(); });
    downloadRetry_ = retry;
    dl->addWidget(retry, 0, Qt::AlignHCenter);
    dl->addStretch(2);
    areaStack_->addWidget(downloadPanel_);
    areaLay->addWidget(areaStack_);
    column->addWidget(area, 1);
    root->addLayout(column, 1);

    content_->push(section(current_)->page());

    // F2 without modifiers, repeats included, wherever the focus lies inside the shell;
    // a dialog, the lock or a screen over the whole window is outside it.
    auto* f2 = new QShortcut(QKeySequence(Qt::Key_F2), this);
    f2->setContext(Qt::WidgetWithChildrenShortcut);
    f2->setAutoRepeat(true);
    connect(f2, &QShortcut::activated, this, [this] { common::guard(this, [&] { newSale(); }); });

    if (app_) connect(app_, &AppState::changed, this, &DesktopShell::refresh);
    connect(&SyncService::instance(), &SyncService::updated, this, &DesktopShell::showDownload);
    // While the panel shows, the control the focus went to may be hidden in turn (Try
    // again while a run goes on): where it goes on to is still no choice of the user's.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (beforeDownload_.taken && old && old == movedByDownload_.data() && !old->isVisible())
            movedByDownload_ = now;
    });
    connect(&SyncService::instance(), &SyncService::updated, this, &DesktopShell::warnClock);
    refresh();
    // A shell made after setup joined by download comes up while the shop is filled.
    showDownload();
    // A window left open overnight shows the new day's date.
    ui_clock::onEachNewDay(this, [this] { refreshTopBar(); });

    // The support contact cached by an earlier run at once; the service's own once the
    // shell has shown (see showEvent).
    (void)SupportInfo::loadCache();
}

DesktopShell::~DesktopShell() {
    // The focus leaves the children as they go: the application's signal must not reach
    // this half-destroyed shell.
    disconnect(qApp, nullptr, this, nullptr);
}

const Section* DesktopShell::section(const QString& key) const {
    for (const Section& s : desktop_shell::sections())
        if (s.key == key) return &s;
    return &desktop_shell::sections().front();
}

QStringList DesktopShell::visibleSections() const {
    return desktop_shell::visibleKeys(!app_ || app_->canManage());
}

QAbstractButton* DesktopShell::navRow(const QString& key) const {
    for (const auto& [k, row] : navRows_)
        if (k == key) return row;
    return nullptr;
}

QStringList DesktopShell::groupCaptions() const {
    QStringList out;
    for (QLabel* l : rows_->findChildren<QLabel*>())
        if (l->objectName().startsWith(QLatin1String("caption_")) && !l->isHidden()) out << l->text();
    return out;
}

QString DesktopShell::shopText() const {
    return topShop_->toolTip();
}
QString DesktopShell::initials() const {
    return static_cast<desktop_shell::Avatar*>(avatar_)->initials();
}

void DesktopShell::open(const QString& key) {
    const Section* s = section(key);
    if (s->key != key) return;
    if (s->managerOnly && !shared::requireManager(this)) return;
    if (key == current_) {
        content_->popToFirst();
        return;
    }
    current_ = key;
    rebuildSidebar();
    // Whatever the content area held goes without asking its guards.
    content_->resetTo(s->page());
}

void DesktopShell::showDownload() {
    const SyncService& sync = SyncService::instance();
    const bool downloading = sync.downloading();
    downloadText_->setText(strings::t("working_download"));
    // A run under way turns; one that stopped says why and offers to go on.
    const bool running = sync.state() == SyncState::syncing;
    const QString reason = running ? QString() : sync.lastError();
    downloadSpinner_->setVisible(running);
    downloadReason_->setText(reason);
    downloadReason_->setVisible(!reason.isEmpty());
    downloadRetry_->setVisible(downloading && !running);
    QWidget* want = downloading ? downloadPanel_ : static_cast<QWidget*>(content_);
    if (areaStack_->currentWidget() == want) return;
    if (downloading) {
        beforeDownload_ = content_->focusNote();
        areaStack_->setCurrentWidget(want);
        movedByDownload_ = QApplication::focusWidget();
    } else {
        areaStack_->setCurrentWidget(want);
        // The page under the panel has the keys again, on the control that had them,
        // unless the user has put the focus somewhere meanwhile.
        QWidget* now = QApplication::focusWidget();
        if (!now || now == movedByDownload_.data() || downloadPanel_->isAncestorOf(now))
            content_->restoreFocus(beforeDownload_);
        beforeDownload_ = {};
        movedByDownload_.clear();
    }
    newSale_->setEnabled(!downloading);
}

void DesktopShell::warnClock() {
    const SyncService& sync = SyncService::instance();
    if (!sync.isOnline() || sync.state() == SyncState::syncing) return;
    const QDate today = ui_clock::wallNow().date();
    if (clockWarnedOn_ == today) return;
    const QString words = sync_rules::clockWarning(sync.clockOffset());
    if (words.isEmpty()) return;
    clockWarnedOn_ = today;
    common::showNotice(this, words);
}

void DesktopShell::newSale() {
    // No sale into a shop still being downloaded.
    if (SyncService::instance().downloading()) return;
    content_->push(pages::newSale());
}

void DesktopShell::refresh() {
    // A role that may no longer manage leaves a manager-only page at once.
    const Section* cur = section(current_);
    if (cur->managerOnly && app_ && !app_->canManage()) {
        current_ = QStringLiteral("home");
        content_->resetTo(section(current_)->page());
    }
    rebuildSidebar();
    refreshTopBar();
}

void DesktopShell::rebuildSidebar() {
    const QString shop = app_ ? app_->displayShop() : QStringLiteral("Tankora");
    brandShop_->setToolTip(shop);
    brandShop_->setText(shop);
    const QStringList visible = visibleSections();
    QStringList groupsShown;
    for (const Section& s : desktop_shell::sections()) {
        auto* row = static_cast<desktop_shell::NavItem*>(navRow(s.key));
        row->setText(strings::t(s.labelKey));
        row->setSelected(s.key == current_);
        row->setVisible(visible.contains(s.key));
        if (visible.contains(s.key) && !s.group.isEmpty() && !groupsShown.contains(s.group))
            groupsShown << s.group;
    }
    for (QLabel* l : rows_->findChildren<QLabel*>()) {
        if (!l->objectName().startsWith(QLatin1String("caption_"))) continue;
        const QString g = l->objectName().mid(8);
        l->setText(strings::t(g).toUpper());
        l->setVisible(groupsShown.contains(g));
    }
    navRow(QStringLiteral("help"))->setText(strings::t("help_support"));
    QAbstractButton* lock = navRow(QStringLiteral("lock"));
    lock->setText(strings::t("lock_now"));
    lock->setVisible(app_ && app_->pinEnabled());
    langToggle_->setText(desktop_shell::languageName(app_ ? app_->lang() : QStringLiteral("en")));
}

void DesktopShell::refreshTopBar() {
    const QString shop = app_ ? app_->displayShop() : QStringLiteral("Tankora");
    topShop_->setToolTip(shop);
    topShop_->setText(shop);
    topDate_->setText(fmt::fDay(ui_clock::wallNow()));
    const QString owner = app_ ? app_->ownerName().trimmed() : QString();
    static_cast<desktop_shell::Avatar*>(avatar_)->setInitials(fmt::initials(owner.isEmpty() ? shop : owner));
    newSale_->setText(strings::t("new_sale") + QStringLiteral("  (F2)"));
}

void DesktopShell::toggleLanguage() {
    if (!app_) return;
    const QString next = app_->lang() == QLatin1String("ur") ? QStringLiteral("en") : QStringLiteral("ur");
    // The root view rebuilds the whole app in the new language.
    common::await(this, app_->save({{QStringLiteral("lang"), next}}), [] {});
}

void DesktopShell::showHelp() {
    QWidget* ctx = content_->top() ? content_->top() : static_cast<QWidget*>(this);
    pages::showSupport(ctx);
}

void DesktopShell::lockNow() {
    LockScreen::show(Navigator::root(this));
}

void DesktopShell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), theme::color(theme::page));
}

void DesktopShell::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (focusedOnce_) return;
    focusedOnce_ = true;
    // Once per shell: a root rebuild makes a new shell, whose check the 6-hour rule
    // keeps from reading the manifest again.
    updates_ui::checkUpdatesOnStart(this);
    // Its first request loads the TLS library, tens of milliseconds on this thread: the
    // first frame and the first screen's figures do not wait for that.
    ui_clock::after(this, kSupportRefreshDelayMs, [] { (void)SupportInfo::refresh(pages::supportFetch()); });
    // The shell holds the keyboard focus from its first show, so F2 works at once.
    QWidget* now = QApplication::focusWidget();
    if (!now || !isAncestorOf(now)) setFocus(Qt::OtherFocusReason);
}

}  // namespace tankora
