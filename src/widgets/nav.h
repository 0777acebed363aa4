#pragma once
// Screen stacks. One Navigator widget serves both stacks of the window: the root one
// over the whole window (setup, lock, the shell, and every dialog and sheet) and the
// shell's content area (section pages and what they open).
//
// Page routes fill the navigator; the pages under the top one are hidden and keep
// their state. Modal routes (dialogs, sheets, prompts) are drawn inside the window
// over a scrim: a click on the scrim or Escape closes them without a result, and Tab
// stays inside them; so it does inside a page route opened over another. Everything
// goes away with its navigator, so a root rebuild never leaves a dialog behind.
// Nothing here runs a nested event loop: results come back through callbacks tied to a
// context object, which get nothing once their context is gone.
//
// A result is a std::any: empty means "closed without a value".
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <any>
#include <functional>
#include <optional>
#include <vector>

namespace tankora {

using NavResult = std::any;
using ResultFn = std::function<void(const NavResult&)>;

class Navigator : public QWidget {
    Q_OBJECT
  public:
    // Placement of a modal route's frame inside the navigator.
    struct ModalOptions {
        int marginX = 32;              // clear space kept at the left and right
        int marginY = 32;              // clear space kept at the top and bottom
        int minWidth = 0;              // the frame is at least this wide (when it fits)
        int maxWidth = 560;            // and at most this wide
        double maxHeightFactor = 1.0;  // and at most this share of the navigator's height
        int radius = 16;               // corner radius of the white frame
        bool dismissible = true;       // scrim click and Escape close it without a result
    };

    explicit Navigator(QWidget* parent = nullptr);
    ~Navigator() override;

    // The navigator whose route holds `w` (never `w` itself); null outside any.
    static Navigator* of(const QWidget* w);
    // The top-level navigator above `w` (dialogs, sheets and prompts open there);
    // `w` itself when it is a navigator with no navigator above it.
    static Navigator* root(const QWidget* w);

    // Puts `page` on top as a full page route; `done` gets the value it is closed
    // with, unless `ctx` is given and destroyed by then.
    void push(QWidget* page, ResultFn done = {}, QObject* ctx = nullptr);
    // Puts `content` on top as a modal route in a white frame over a scrim.
    void pushModal(QWidget* content, const ModalOptions& options, ResultFn done = {}, QObject* ctx = nullptr);
    // The route holding `inRoute` (the top route when null) makes way for a page route
    // showing `page`. The old route completes without a value and no guard is asked.
    bool replace(QWidget* inRoute, QWidget* page, ResultFn done = {}, QObject* ctx = nullptr);

    // Closes the route holding `inRoute` with `result` (routes above it close first,
    // without a value). False when no route of this navigator holds it.
    bool pop(QWidget* inRoute, NavResult result = {});
    // Closes the top route; false when only the first route is left.
    bool popTop(NavResult result = {});
    // A back request from inside a route: a page guarded by an UnsavedGuard asks its
    // guard, any other route closes without a value. The first route never closes.
    void back(QWidget* inRoute);

    // Closes every route above the first one, without values and without guards.
    void popToFirst();
    // Makes `page` the only route (the shell's section switch): every other route
    // closes without a value and without guards.
    void resetTo(QWidget* page);

    // Gives the keyboard focus back inside `window` after something outside the tree
    // had it (a file or print dialog of the system): to `preferred` when it can take it,
    // else to the top route of the innermost navigator shown, as when a route closes.
    // Nothing when the focus is already on a shown control of `window`.
    static void regainFocus(QWidget* window, QWidget* preferred = nullptr);

    // Something beside the navigator covers it for a while (the shell's download panel
    // over the content area). focusNote() is the control of the top route that has the
    // window's focus (empty when the focus lies elsewhere); restoreFocus() gives the focus
    // back to it once the cover has gone, or to the control made anew for it (same name
    // and key), else to the top route's first control.
    struct FocusNote {
        QPointer<QWidget> control;
        QString name;
        QVariant key;
        bool taken = false;
    };
    FocusNote focusNote() const;
    void restoreFocus(const FocusNote& note);

    // Ends a page transition that is still running (a screenshot wants the settled look).
    void finishTransition();
    bool transitionRunning() const { return !transition_.isNull(); }

    int depth() const { return int(routes_.size()); }
    // The page (or modal content) of route `i`, 0 = the first; null when out of range.
    QWidget* pageAt(int i) const;
    QWidget* top() const { return pageAt(depth() - 1); }
    bool isModalAt(int i) const;
    bool topIsModal() const { return isModalAt(depth() - 1); }
    // The index of the route holding `w`, or -1.
    int indexOf(const QWidget* w) const;

  signals:
    // After every change of the stack.
    void stackChanged();

  protected:
    void resizeEvent(QResizeEvent* e) override;
    // Escape that nothing inside a page route used goes back, as its back arrow does.
    void keyPressEvent(QKeyEvent* e) override;
    // Tab stays inside a page route opened over another, going round its controls.
    bool focusNextPrevChild(bool next) override;

  private:
    struct Route {
        QWidget* host = nullptr;  // the page itself, or the modal layer
        QWidget* page = nullptr;  // what the caller gave
        bool modal = false;
        ResultFn done;
        QPointer<QObject> ctx;
        bool hasCtx = false;
        QPointer<QWidget> focusBefore;
        // The page that held focusBefore (in whichever navigator): its first control
        // takes the focus back when that control is gone by the time this route closes.
        QPointer<QWidget> focusPage;
        // focusBefore's name and key (nav::setFocusKey): the page built anew behind this
        // route (a reload) has made a new control for the same thing.
        QString focusName;
        QVariant focusKey;
    };

    void add(Route r, int at = -1);
    void finish(Route r, const NavResult& result);
    void removeAt(int i, const NavResult& result);
    void onHostDestroyed(QObject* host);
    void updateVisibility();
    // Puts the focus into the top route: on `preferred` when it is there, else, when
    // `force` (the closed route held the focus, which the toolkit has meanwhile moved
    // to any next control), on `page`'s first control, else on the route's first.
    // When `preferred` is gone or hidden, the control of its `name` and `key` in `page`.
    void settleFocus(QWidget* preferred, QWidget* page = nullptr, bool force = false,
                     const QString& name = {}, const QVariant& key = {});
    void onFocusChanged(QWidget* old, QWidget* now);
    // The focus was lost from the top route (its control deleted, a rebuilt card): back
    // to the control of the same name and key there, else as when a route closes.
    void refocusTop(const QString& name, const QVariant& key);
    // The page route on top, about to be covered or to leave, goes on as a picture
    // over the navigator that fades away; the live pages under it are already in place.
    void startTransition(bool forward);

    std::vector<Route> routes_;
    QPointer<QWidget> transition_;
    bool dying_ = false;
};

namespace nav {

// The value of a result when it holds a T.
template <class T>
std::optional<T> as(const NavResult& r) {
    if (const T* v = std::any_cast<T>(&r)) return *v;
    return std::nullopt;
}

// Opens `page` on the navigator nearest to `from` (inside the shell: the content
// area); `done` gets the value the page is closed with and is tied to `from`.
// Without a navigator the page is deleted and false returned.
bool push(QWidget* from, QWidget* page, ResultFn done = {});
template <class T>
bool push(QWidget* from, QWidget* page, std::function<void(std::optional<T>)> done) {
    return push(from, page, [done = std::move(done)](const NavResult& r) {
        if (done) done(as<T>(r));
    });
}

// Replaces the route holding `from` with `page` (the old route completes without a
// value, its guard is not asked). `done` is tied to `ctx`, by default `from`, which
// goes away with the old route: pass a longer-lived context to hear the new result.
bool replace(QWidget* from, QWidget* page, ResultFn done = {}, QObject* ctx = nullptr);

// Closes the route that holds `from` with `result`.
bool pop(QWidget* from, NavResult result = {});

// The control that takes the focus when the page or dialog holding it comes on top
// (instead of its first control in Tab order).
void setFirstFocus(QWidget* target);
// What tells `w` apart from the other controls of its name on its screen (a sale row's
// sale). A screen built anew while a dialog or a page covered it, or while it had the
// focus, makes its controls anew: the focus goes back to the new one of the same name
// and key, else to the first of that name.
void setFocusKey(QWidget* w, const QVariant& key);
// A back request (the back arrow): asks the page's UnsavedGuard first.
void back(QWidget* from);

// Keys typed ahead of a screen. A control that is not ready (a screen whose first load
// runs, one whose save will hand its place to the next screen) holds the keys meant
// for it: while it is shown on top of every navigator around it, each key press and
// release of its window is kept (shortcuts such as F2 and Ctrl+Enter too), and once
// nothing on top is still not ready they are delivered in order to the control that
// has the focus then, as if typed at that moment. A key that opens another screen
// which is not ready yet holds the rest for that one. Only keys from the keyboard are
// held; the mouse acts at once.
void setReady(QWidget* w, bool ready);
bool isReady(const QWidget* w);
// Keys held now, waiting for a screen (tests).
int heldKeys();

// An entry screen's first load (a new sale's, a new purchase's, a payment's customer)
// has its result: `apply` shows it (on `ctx`, nothing once `ctx` is gone). Tests hold
// those loads back by setFirstLoadDelay (ms) to type ahead of a slow computer's
// screens; 0, the default, applies at once.
void afterFirstLoad(QObject* ctx, std::function<void()> apply);
void setFirstLoadDelay(int ms);

}  // namespace nav
}  // namespace tankora
