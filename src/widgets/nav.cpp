#include "widgets/nav.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <deque>
#include <memory>

#include "widgets/guard.h"
#include "widgets/key_button.h"
#include "widgets/unsaved_guard.h"

namespace tankora {
namespace {

constexpr const char* kFirstFocus = "tankoraFirstFocus";
constexpr const char* kFocusKey = "tankoraFocusKey";

bool focusable(const QWidget* w) {
    return w->isVisibleTo(w->window()) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
           !w->focusProxy();
}

// The widgets inside `root` that Tab visits, in focus-chain order.
QList<QWidget*> tabChain(QWidget* root) {
    QList<QWidget*> out;
    QWidget* w = root;
    for (int guard = 0; guard < 10000; ++guard) {
        w = w->nextInFocusChain();
        if (!w || w == root) break;
        if (root->isAncestorOf(w) && focusable(w) && w->isVisible()) out.push_back(w);
    }
    return out;
}

bool focusFirstIn(QWidget* root) {
    const QList<QWidget*> chain = tabChain(root);
    if (chain.isEmpty()) return false;
    chain.first()->setFocus(Qt::TabFocusReason);
    return true;
}

// Tab and Backtab inside `root`: the next or previous of its stops in focus-chain order,
// from the last round to the first; the first stop when the focus is not on one.
void cycleFocus(QWidget* root, bool next) {
    const QList<QWidget*> chain = tabChain(root);
    if (chain.isEmpty()) return;
    const int at = chain.indexOf(QApplication::focusWidget());
    const int to = at < 0 ? 0 : (at + (next ? 1 : -1) + int(chain.size())) % int(chain.size());
    QWidget* w = chain[to];
    w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // Come round from the far end of the page, the stop may lie in a column scrolled
    // away from it: each scroller around it brings it into view, as Tab inside one does.
    for (QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(p)) scroll->ensureWidgetVisible(w);
}

// The control named `name` in `host` that can take the focus: the one of that `key`
// (nav::setFocusKey), else the first; `pending` (when given) set when there is one
// just made, which its layout shows on the next round.
QWidget* namedIn(const QWidget* host, const QString& name, const QVariant& key, bool* pending) {
    if (name.isEmpty()) return nullptr;
    QWidget* first = nullptr;
    for (QWidget* w : host->findChildren<QWidget*>(name)) {
        if (focusable(w) && w->isVisible()) {
            if (w->property(kFocusKey) == key) return w;
            if (!first) first = w;
        } else if (pending && w->isEnabled() && !w->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
            *pending = true;
        }
    }
    return first;
}

// A page or dialog that named its first focus (nav::setFirstFocus) gets it, rather than
// its first control (an update offer's main button, not its Skip).
bool focusStart(QWidget* root) {
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (w->property(kFirstFocus).toBool() && w->isVisible() && w->isEnabled()) {
            w->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return focusFirstIn(root);
}

// The white frame of a modal route. It takes every mouse press that reaches it, so
// a click on the frame's own surface never counts as a click outside.
class ModalFrame : public QWidget {
  public:
    ModalFrame(QWidget* content, int radius, QWidget* parent) : QWidget(parent), radius_(radius) {
        setObjectName(QStringLiteral("modalFrame"));
        setAttribute(Qt::WA_StyledBackground, false);
        auto* lay = new QVBoxLayout(this);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->setSpacing(0);
        // The layer sizes the frame; the content's own minimum must not push it past the window.
        lay->setSizeConstraint(QLayout::SetNoConstraint);
        lay->addWidget(content);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(rect(), radius_, radius_);
    }
    void resizeEvent(QResizeEvent*) override {
        // Clip the content to the rounded frame (a content's own header band must not
        // poke out of the corners).
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), radius_, radius_);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }

  private:
    int radius_;
};

// The leaving page's picture: it fades out while it grows a little (a page opening on
// top) or shrinks a little (the page closing), over the live page now under it. A
// picture, not the page itself, so the frame rate never depends on what a page draws.
class PageTransition : public QWidget {
  public:
    static constexpr int kDurationMs = 220;

    PageTransition(QPixmap picture, bool forward, QWidget* parent)
        : QWidget(parent), picture_(std::move(picture)), forward_(forward) {
        setObjectName(QStringLiteral("pageTransition"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        anim_.setStartValue(0.0);
        anim_.setEndValue(1.0);
        anim_.setDuration(kDurationMs);
        anim_.setEasingCurve(QEasingCurve::OutCubic);
        QObject::connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            t_ = v.toDouble();
            update();
        });
        QObject::connect(&anim_, &QVariantAnimation::finished, this, &QObject::deleteLater);
        anim_.start();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setOpacity(1.0 - t_);
        const double scale = forward_ ? 1.0 + 0.04 * t_ : 1.0 - 0.04 * t_;
        const QSizeF size = QSizeF(picture_.deviceIndependentSize()) * scale;
        const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        p.drawPixmap(target, picture_, QRectF(picture_.rect()));
    }

  private:
    QPixmap picture_;
    bool forward_;
    double t_ = 0;
    QVariantAnimation anim_;
};

}  // namespace

namespace {

// Whether `w` is shown on top of every navigator around it: each one's top route holds
// it (no page and no dialog over it), so the keys of its window are meant for it.
bool onTop(const QWidget* w) {
    if (!w->isVisible()) return false;
    for (Navigator* n = Navigator::of(w); n; n = Navigator::of(n))
        if (n->indexOf(w) != n->depth() - 1) return false;
    return true;
}

// The keys of windows whose screen is not ready yet (nav::setReady). An application
// filter, so that it sees a key before any control or shortcut of the window does.
class KeyHold : public QObject {
  public:
    static KeyHold* get() {
        static QPointer<KeyHold> one;
        if (!one && qApp) {
            one = new KeyHold(qApp);
            qApp->installEventFilter(one);
        }
        return one;
    }

    void setReady(QWidget* w, bool ready) {
        notReady_.removeAll(nullptr);
        const bool listed = notReady_.contains(w);
        if (!ready && !listed) {
            notReady_.push_back(w);
            connect(w, &QObject::destroyed, this, &KeyHold::schedule, Qt::UniqueConnection);
        } else if (ready && listed) {
            notReady_.removeAll(w);
            // Ready is said last, once the screen has put its focus: the keys go now, so
            // a key typed next comes after them without waiting for the event loop;
            // unless the control given the focus is only shown on the next round.
            const QWidget* f = w->window()->focusWidget();
            if (!f || f->isVisible()) {
                flush();
                return;
            }
        }
        schedule();
    }
    bool ready(const QWidget* w) const {
        for (const QPointer<QWidget>& p : notReady_)
            if (p.data() == w) return false;
        return true;
    }
    int held() const { return int(queue_.size()); }

    // Something may have become ready or gone away: deliver what waits, after the
    // handler that changed it has finished (a screen's load puts its focus first).
    void schedule() {
        if (queue_.empty() || scheduled_) return;
        scheduled_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                scheduled_ = false;
                flush();
            },
            Qt::QueuedConnection);
    }

  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        const QEvent::Type t = e->type();
        if (t != QEvent::KeyPress && t != QEvent::KeyRelease && t != QEvent::ShortcutOverride) return false;
        if (replaying_ > 0 || !o->isWidgetType()) return false;
        // Keys a control sends on by code (a sheet that hands typing to its search box)
        // follow the key that made them; only the keyboard's own are held.
        if (t != QEvent::ShortcutOverride && !e->spontaneous()) return false;
        QWidget* window = static_cast<QWidget*>(o)->window();
        // Nothing overtakes a held key: while some wait, every later one waits behind
        // them. Those that no longer need to wait (their screen went away, and the
        // flush has not come round yet) go first.
        if (!queue_.empty() && !holdingIn(window)) flush();
        if (queue_.empty() && !holdingIn(window)) return false;
        e->accept();
        // The shortcut's question comes before its press: no shortcut acts now, and the
        // press itself, when its turn comes, asks again.
        if (t == QEvent::ShortcutOverride) return true;
        queue_.push_back({window, std::unique_ptr<QEvent>(e->clone())});
        schedule();
        return true;
    }

  private:
    using QObject::QObject;

    struct Held {
        QPointer<QWidget> window;
        std::unique_ptr<QEvent> event;
    };

    // A control of `window` that is not ready and shown on top: inside a route opened
    // over another (the first route, a section's page or the shell itself, keeps its
    // keys: F2 and the sidebar work while the dashboard loads), or a navigator itself,
    // for what comes over all of it.
    QWidget* holdingIn(const QWidget* window) const {
        for (const QPointer<QWidget>& p : notReady_) {
            if (!p || p->window() != window || !onTop(p)) continue;
            const Navigator* n = Navigator::of(p);
            if (qobject_cast<const Navigator*>(p.data()) || (n && (n->indexOf(p) > 0 || n->topIsModal())))
                return p;
        }
        return nullptr;
    }

    // Where the window itself would send a key now: a grabber, an open popup (a
    // combo box's list), else the focused control.
    static QWidget* target(QWidget* window) {
        if (QWidget* g = QWidget::keyboardGrabber()) return g;
        if (QWidget* p = QApplication::activePopupWidget()) return p->focusWidget() ? p->focusWidget() : p;
        QWidget* f = QApplication::focusWidget();
        if (!f || f->window() != window) f = window->focusWidget();
        return f ? f : window;
    }

    void flush() {
        if (replaying_ > 0) return;
        while (!queue_.empty()) {
            Held& h = queue_.front();
            if (!h.window) {
                queue_.pop_front();
                continue;
            }
            // A key delivered before may have opened a screen that is not ready: the
            // rest waits for that one.
            if (holdingIn(h.window)) return;
            Held next = std::move(h);
            queue_.pop_front();
            // Not spontaneous: the application then asks the shortcuts first, as it does
            // for a key from the keyboard.
            ++replaying_;
            common::guard(next.window.data(),
                          [&] { QApplication::sendEvent(target(next.window), next.event.get()); });
            --replaying_;
        }
    }

    QList<QPointer<QWidget>> notReady_;
    std::deque<Held> queue_;
    bool scheduled_ = false;
    int replaying_ = 0;
};

int g_firstLoadDelayMs = 0;

}  // namespace

// A modal route: the scrim over the whole navigator with the frame centred on it.
class ModalLayer : public QWidget {
  public:
    ModalLayer(QWidget* content, const Navigator::ModalOptions& o, Navigator* nav)
        : QWidget(nav), opts_(o), content_(content), nav_(nav) {
        setObjectName(QStringLiteral("modalLayer"));
        frame_ = new ModalFrame(content, o.radius, this);
        content->installEventFilter(this);
        setFocusPolicy(Qt::NoFocus);
    }

    QWidget* content() const { return content_; }
    QWidget* frame() const { return frame_; }

    void relayout() {
        const int availW = std::max(0, width() - 2 * opts_.marginX);
        const int availH = std::max(0, height() - 2 * opts_.marginY);
        const int maxH = std::min(availH, int(height() * opts_.maxHeightFactor));
        const QSize hint =
            content_->sizeHint().expandedTo(content_->minimumSizeHint()).expandedTo(content_->minimumSize());
        int w = std::clamp(hint.width(), std::min(opts_.minWidth, availW), std::min(opts_.maxWidth, availW));
        int h = content_->hasHeightForWidth()
                    ? std::max(content_->heightForWidth(w), content_->minimumHeight())
                    : hint.height();
        h = std::clamp(h, 0, maxH);
        frame_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
        update();
    }

    void dismiss() {
        if (opts_.dismissible && nav_) nav_->pop(content_);
    }

  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == content_ && e->type() == QEvent::LayoutRequest) relayout();
        return QWidget::eventFilter(o, e);
    }
    void resizeEvent(QResizeEvent*) override { relayout(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 102));
        // A soft shadow under the frame, in a few widening rings.
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF f = frame_->geometry();
        for (int i = 1; i <= 8; ++i) {
            p.setBrush(QColor(0, 0, 0, 6));
            p.drawRoundedRect(f.adjusted(-i, -i + 4, i, i + 4), opts_.radius + i, opts_.radius + i);
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        e->accept();
        if (!frame_->geometry().contains(e->position().toPoint())) dismiss();
    }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
    void wheelEvent(QWheelEvent* e) override { e->accept(); }
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape) {
            e->accept();
            dismiss();
            return;
        }
        // Keys nobody inside used stop here: the screens under the scrim are not live.
        e->accept();
    }
    bool focusNextPrevChild(bool next) override {
        cycleFocus(frame_, next);
        return true;
    }

  private:
    Navigator::ModalOptions opts_;
    QWidget* content_;
    ModalFrame* frame_;
    QPointer<Navigator> nav_;
};

Navigator::Navigator(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("navigator"));
    held_keys::install();
    // A screen that came on top or went away may let held keys go.
    connect(this, &Navigator::stackChanged, KeyHold::get(), &KeyHold::schedule);
    connect(qApp, &QApplication::focusChanged, this, &Navigator::onFocusChanged);
}

Navigator::~Navigator() {
    // Going away with the tree: pending callbacks complete nothing.
    dying_ = true;
    // The children are deleted after this body: a focused one clears its focus then,
    // and the application's focus signal must not reach this half-destroyed object.
    disconnect(qApp, nullptr, this, nullptr);
    for (Route& r : routes_) disconnect(r.host, nullptr, this, nullptr);
    routes_.clear();
}

Navigator* Navigator::of(const QWidget* w) {
    for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto* n = qobject_cast<Navigator*>(p)) return n;
    return nullptr;
}

Navigator* Navigator::root(const QWidget* w) {
    Navigator* found = qobject_cast<Navigator*>(const_cast<QWidget*>(w));
    for (Navigator* n = of(w); n; n = of(n)) found = n;
    return found;
}

QWidget* Navigator::pageAt(int i) const {
    return i >= 0 && i < depth() ? routes_[size_t(i)].page : nullptr;
}

bool Navigator::isModalAt(int i) const {
    return i >= 0 && i < depth() && routes_[size_t(i)].modal;
}

int Navigator::indexOf(const QWidget* w) const {
    for (int i = depth() - 1; i >= 0; --i) {
        const QWidget* host = routes_[size_t(i)].host;
        if (w == host || host->isAncestorOf(w)) return i;
    }
    return -1;
}

void Navigator::add(Route r, int at) {
    r.host->setParent(this);
    r.host->setGeometry(rect());
    connect(r.host, &QObject::destroyed, this, &Navigator::onHostDestroyed);
    QWidget* host = r.host;
    if (at < 0 || at >= depth()) {
        routes_.push_back(std::move(r));
    } else {
        routes_.insert(routes_.begin() + at, std::move(r));
    }
    host->show();
    host->raise();
    for (size_t i = 0; i < routes_.size(); ++i) routes_[i].host->raise();
    // A dialog is never hidden behind a page's leaving picture.
    if (routes_.back().modal) finishTransition();
    if (transition_) transition_->raise();
    updateVisibility();
    if (auto* layer = dynamic_cast<ModalLayer*>(host)) layer->relayout();
    settleFocus(nullptr);
    emit stackChanged();
}

namespace {
// The control that has the keyboard focus in the window of `nav`. While the window is
// not active (shown again after it was hidden, another program in front) the
// application has no focus widget; the window still knows the control it will give it
// back to, and that is the one a route opened now must give it back to when it closes.
QWidget* focusIn(const QWidget* nav) {
    QWidget* f = QApplication::focusWidget();
    if (f && f->window() == nav->window()) return f;
    return nav->window()->focusWidget();
}

// The page of the innermost navigator route that holds `w`, or null.
QWidget* pageHolding(const QWidget* w) {
    Navigator* n = Navigator::of(w);
    const int i = n ? n->indexOf(w) : -1;
    return i >= 0 ? n->pageAt(i) : nullptr;
}

void noteFocus(const QWidget* w, QString* name, QVariant* key) {
    *name = w ? w->objectName() : QString();
    *key = w ? w->property(kFocusKey) : QVariant();
}
}  // namespace

void Navigator::push(QWidget* page, ResultFn done, QObject* ctx) {
    if (!page) return;
    startTransition(true);
    Route r;
    r.host = page;
    r.page = page;
    r.done = std::move(done);
    r.ctx = ctx;
    r.hasCtx = ctx != nullptr;
    r.focusBefore = focusIn(this);
    r.focusPage = pageHolding(r.focusBefore);
    noteFocus(r.focusBefore, &r.focusName, &r.focusKey);
    add(std::move(r));
}

void Navigator::pushModal(QWidget* content, const ModalOptions& options, ResultFn done, QObject* ctx) {
    if (!content) return;
    Route r;
    r.host = new ModalLayer(content, options, this);
    r.page = content;
    r.modal = true;
    r.done = std::move(done);
    r.ctx = ctx;
    r.hasCtx = ctx != nullptr;
    r.focusBefore = focusIn(this);
    r.focusPage = pageHolding(r.focusBefore);
    noteFocus(r.focusBefore, &r.focusName, &r.focusKey);
    add(std::move(r));
}

bool Navigator::replace(QWidget* inRoute, QWidget* page, ResultFn done, QObject* ctx) {
    const int i = inRoute ? indexOf(inRoute) : depth() - 1;
    if (i < 0 || !page) return false;
    Route r;
    r.host = page;
    r.page = page;
    r.done = std::move(done);
    r.ctx = ctx;
    r.hasCtx = ctx != nullptr;
    r.focusBefore = routes_[size_t(i)].focusBefore;
    r.focusPage = routes_[size_t(i)].focusPage;
    r.focusName = routes_[size_t(i)].focusName;
    r.focusKey = routes_[size_t(i)].focusKey;
    if (i == depth() - 1) startTransition(true);
    // The new route goes in first, then the old one leaves: nothing between them
    // ever shows through.
    add(std::move(r), i + 1);
    removeAt(i, {});
    return true;
}

bool Navigator::pop(QWidget* inRoute, NavResult result) {
    const int i = indexOf(inRoute);
    if (i < 0) return false;
    if (i > 0) startTransition(false);
    while (depth() - 1 > i) removeAt(depth() - 1, {});
    removeAt(i, std::move(result));
    return true;
}

bool Navigator::popTop(NavResult result) {
    if (depth() <= 1) return false;
    startTransition(false);
    removeAt(depth() - 1, std::move(result));
    return true;
}

void Navigator::back(QWidget* inRoute) {
    const int i = inRoute ? indexOf(inRoute) : depth() - 1;
    if (i < 0) return;
    const Route& r = routes_[size_t(i)];
    if (!r.modal && i == 0) return;
    if (!r.modal) {
        QList<UnsavedGuard*> guards = r.page->findChildren<UnsavedGuard*>();
        if (auto* self = qobject_cast<UnsavedGuard*>(r.page)) guards.prepend(self);
        for (UnsavedGuard* g : guards) {
            if (Navigator::of(g) == this) {
                g->backRequested();
                return;
            }
        }
    }
    pop(r.page);
}

void Navigator::popToFirst() {
    while (depth() > 1) removeAt(depth() - 1, {});
}

void Navigator::resetTo(QWidget* page) {
    if (!page) return;
    // A section switch shows the new section at once.
    finishTransition();
    Route r;
    r.host = page;
    r.page = page;
    add(std::move(r));
    while (depth() > 1) removeAt(0, {});
}

void Navigator::removeAt(int i, const NavResult& result) {
    Route r = std::move(routes_[size_t(i)]);
    routes_.erase(routes_.begin() + i);
    disconnect(r.host, nullptr, this, nullptr);
    QWidget* fw = QApplication::focusWidget();
    const bool heldFocus = fw && (fw == r.host || r.host->isAncestorOf(fw));
    r.host->hide();
    // Handlers inside the page may still be running (a button that closed its page).
    r.host->deleteLater();
    updateVisibility();
    if (i == depth()) settleFocus(r.focusBefore, r.focusPage, heldFocus, r.focusName, r.focusKey);
    emit stackChanged();
    finish(std::move(r), result);
}

void Navigator::finish(Route r, const NavResult& result) {
    if (!r.done || (r.hasCtx && r.ctx.isNull())) return;
    QObject* ctx = r.hasCtx ? r.ctx.data() : this;
    common::guard(ctx, [&] { r.done(result); });
}

void Navigator::onHostDestroyed(QObject* host) {
    if (dying_) return;
    for (int i = 0; i < depth(); ++i) {
        if (routes_[size_t(i)].host != host) continue;
        Route r = std::move(routes_[size_t(i)]);
        routes_.erase(routes_.begin() + i);
        updateVisibility();
        emit stackChanged();
        finish(std::move(r), {});
        return;
    }
}

void Navigator::updateVisibility() {
    // From the top down every route shows until the first page route, which is opaque.
    bool covered = false;
    for (int i = depth() - 1; i >= 0; --i) {
        Route& r = routes_[size_t(i)];
        r.host->setVisible(!covered);
        if (!r.modal) covered = true;
    }
}

void Navigator::settleFocus(QWidget* preferred, QWidget* page, bool force, const QString& name,
                            const QVariant& key) {
    if (routes_.empty()) return;
    QWidget* host = routes_.back().host;
    if (!isVisible()) return;
    const auto inHost = [host](const QWidget* w) { return w && (w == host || host->isAncestorOf(w)); };
    // Hiding the closed route moved its focus to the next control of the window (the
    // sidebar's first row): that is no choice of the user's.
    if (!force && inHost(QApplication::focusWidget())) return;
    if (preferred && preferred->isVisible() && preferred->isEnabled() && inHost(preferred)) {
        preferred->setFocus(Qt::OtherFocusReason);
        return;
    }
    const bool pageShown = page && page->isVisible() && inHost(page);
    // The page was built anew while covered (its records changed, a sync, a rebuild in
    // the other layout): the control made for the same thing, not the page's first.
    if (pageShown) {
        if (QWidget* w = namedIn(page, name, key, nullptr)) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    if (pageShown && focusStart(page)) return;
    if (!focusStart(host)) host->setFocus(Qt::OtherFocusReason);
}

void Navigator::onFocusChanged(QWidget* old, QWidget* now) {
    // A control of the top route that goes away with the focus (a detail page rebuilding
    // its card after a dialog saved, a list hidden as its last row went) leaves the
    // focus nowhere, or wherever the toolkit passed it on (the sidebar): no choice of the
    // user's, and the keys lose their place (F2, Escape). The navigator nearest to it
    // puts it back, once the rebuild is done. (`old` may be in its destructor: only its
    // QWidget part is used.)
    const auto inTop = [this](const QWidget* w) {
        const QWidget* host = routes_.back().host;
        return w == host || host->isAncestorOf(w);
    };
    if (old && !dying_ && !routes_.empty() && (!now || (!old->isVisible() && !inTop(now))) && inTop(old) &&
        of(old) == this) {
        const QString name = old->objectName();
        const QVariant key = old->property(kFocusKey);
        QMetaObject::invokeMethod(
            this,
            [this, name, key, movedTo = QPointer<QWidget>(now)] {
                if (QApplication::focusWidget() == movedTo.data()) refocusTop(name, key);
            },
            Qt::QueuedConnection);
        return;
    }
    // Focus stays inside a modal route: anything under its scrim is not live.
    if (!now || !topIsModal() || !isAncestorOf(now)) return;
    QWidget* host = routes_.back().host;
    if (now == host || host->isAncestorOf(now)) return;
    if (!focusFirstIn(host)) host->setFocus(Qt::OtherFocusReason);
}

void Navigator::refocusTop(const QString& name, const QVariant& key) {
    if (routes_.empty() || !isVisible() || !window()->isActiveWindow()) return;
    bool pending = false;
    if (QWidget* w = namedIn(routes_.back().host, name, key, &pending)) {
        w->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Unless something took the focus meanwhile (the user, a control of the route).
    const auto settle = [this, name, key, at = QPointer<QWidget>(QApplication::focusWidget())] {
        if (routes_.empty() || QApplication::focusWidget() != at.data()) return;
        bool later = false;
        if (QWidget* w = namedIn(routes_.back().host, name, key, &later)) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
        settleFocus(nullptr, routes_.back().page, true);
    };
    if (pending) {
        QMetaObject::invokeMethod(this, settle, Qt::QueuedConnection);
    } else {
        settle();
    }
}

void Navigator::regainFocus(QWidget* window, QWidget* preferred) {
    if (!window || !window->isVisible()) return;
    if (!window->isActiveWindow()) window->activateWindow();
    QWidget* now = QApplication::focusWidget();
    if (now && now->isVisible() && now->window() == window) return;
    if (preferred && preferred->window() == window && preferred->isVisible() && preferred->isEnabled()) {
        preferred->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The innermost navigator shown: the content area inside the shell, unless a modal
    // route of the root one is on top.
    Navigator* inner = nullptr;
    for (Navigator* n : window->findChildren<Navigator*>()) {
        if (!n->isVisible() || n->routes_.empty()) continue;
        Navigator* up = of(n);
        const bool onTop = !up || (!up->topIsModal() && up->indexOf(n) == up->depth() - 1);
        if (onTop && (!inner || inner->isAncestorOf(n))) inner = n;
    }
    if (inner) inner->settleFocus(nullptr, inner->routes_.back().page, true);
}

Navigator::FocusNote Navigator::focusNote() const {
    FocusNote n;
    QWidget* f = focusIn(this);
    if (routes_.empty() || !f || !(f == routes_.back().host || routes_.back().host->isAncestorOf(f))) return n;
    n.control = f;
    noteFocus(f, &n.name, &n.key);
    n.taken = true;
    return n;
}

void Navigator::restoreFocus(const FocusNote& note) {
    if (!note.taken || routes_.empty()) return;
    settleFocus(note.control, routes_.back().page, true, note.name, note.key);
}

void Navigator::resizeEvent(QResizeEvent*) {
    finishTransition();
    for (Route& r : routes_) r.host->setGeometry(rect());
}

bool Navigator::focusNextPrevChild(bool next) {
    // A page opened over another (a form, a new sale, a detail) keeps Tab to itself, from
    // its last control round to its first, as a dialog does: what lies around it (the
    // sidebar, the top bar) is no part of the task, and which of those came next
    // depended on what the window had made since the page was (a late row, a toast).
    // The first route (a section's page) hands Tab on to the rest of the window.
    const QWidget* focus = QApplication::focusWidget();
    if (depth() > 1 && !topIsModal() && focus && routes_.back().host->isAncestorOf(focus) &&
        !tabChain(routes_.back().host).isEmpty()) {
        cycleFocus(routes_.back().host, next);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

void Navigator::keyPressEvent(QKeyEvent* e) {
    // Only the top page route's own keys: a modal route's layer keeps its keys, and the
    // first route has nowhere to go back to, so an outer navigator may take them.
    const QWidget* focus = QApplication::focusWidget();
    const bool fromTopPage = depth() > 1 && !topIsModal() && focus &&
                             (focus == routes_.back().host || routes_.back().host->isAncestorOf(focus));
    if (e->key() == Qt::Key_Escape && !(e->modifiers() & ~Qt::KeypadModifier) && fromTopPage) {
        e->accept();
        back(top());
        return;
    }
    QWidget::keyPressEvent(e);
}

void Navigator::startTransition(bool forward) {
    finishTransition();
    if (routes_.empty() || !isVisible() || width() <= 0 || height() <= 0) return;
    const Route& top = routes_.back();
    // Dialogs come and go over their scrim; only page routes move.
    if (top.modal || !top.host->isVisible()) return;
    auto* t = new PageTransition(top.host->grab(), forward, this);
    t->setGeometry(rect());
    t->show();
    t->raise();
    transition_ = t;
}

void Navigator::finishTransition() {
    delete transition_.data();
}

namespace nav {

bool push(QWidget* from, QWidget* page, ResultFn done) {
    Navigator* n = Navigator::of(from);
    if (!n) {
        qWarning("nav::push: no navigator above the caller");
        delete page;
        return false;
    }
    n->push(page, std::move(done), from);
    return true;
}

bool replace(QWidget* from, QWidget* page, ResultFn done, QObject* ctx) {
    Navigator* n = Navigator::of(from);
    if (!n || !n->replace(from, page, std::move(done), ctx ? ctx : from)) {
        qWarning("nav::replace: no route holds the caller");
        delete page;
        return false;
    }
    return true;
}

bool pop(QWidget* from, NavResult result) {
    Navigator* n = Navigator::of(from);
    return n && n->pop(from, std::move(result));
}

void back(QWidget* from) {
    if (Navigator* n = Navigator::of(from)) n->back(from);
}

void setFirstFocus(QWidget* target) {
    if (target) target->setProperty(kFirstFocus, true);
}

void setFocusKey(QWidget* w, const QVariant& key) {
    if (w) w->setProperty(kFocusKey, key);
}

void setReady(QWidget* w, bool ready) {
    if (KeyHold* k = KeyHold::get(); k && w) k->setReady(w, ready);
}

bool isReady(const QWidget* w) {
    KeyHold* k = KeyHold::get();
    return !k || k->ready(w);
}

int heldKeys() {
    KeyHold* k = KeyHold::get();
    return k ? k->held() : 0;
}

void afterFirstLoad(QObject* ctx, std::function<void()> apply) {
    if (!apply) return;
    if (g_firstLoadDelayMs <= 0 || !ctx) {
        apply();
        return;
    }
    QTimer::singleShot(g_firstLoadDelayMs, ctx, std::move(apply));
}

void setFirstLoadDelay(int ms) {
    g_firstLoadDelayMs = std::max(0, ms);
}

}  // namespace nav
}  // namespace tankora
