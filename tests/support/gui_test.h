#pragma once
// The shared start of every GUI test at the widgets layer and above: a window whose
// whole area is a root navigator, shown and active, in the app's style; lookups by
// object name that fail the test when the object is missing or not the only one; and
// the small acts GUI tests repeat (a screenshot once layouts settle, typing, clicking,
// keys to the focused widget, the toast on screen).
//
// ui/ tests build on it in support/ui_test.h (a shop's AppState published on the
// window), app/ tests in support/app_test.h (the program's real start-up).
#include <QFuture>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QtTest>

#include <memory>
#include <source_location>

#include "support/test_env.h"

class QLabel;

namespace tankora {
class Navigator;
class TxtField;
namespace common {
class Toast;
}
}  // namespace tankora

namespace tankora::testing {

// The size of the app's main window, which most screens are shot at.
inline constexpr QSize kWindowSize{1280, 800};

// Puts the app's look (widgets/style.h) on the application, once per program, so that
// what the tests measure and shoot looks as in the app.
void useAppStyle();

// A top-level window of `size` whose whole area is a root navigator (where dialogs,
// sheets and prompts open). Built hidden, so a fixture can publish what its pages need
// and build its first page; open() then shows it.
struct GuiWindow {
    explicit GuiWindow(QSize size = kWindowSize);
    virtual ~GuiWindow();
    GuiWindow(const GuiWindow&) = delete;
    GuiWindow& operator=(const GuiWindow&) = delete;

    // Pushes `first` as the root's first route, shows the window and waits until it is
    // the active window (the test fails when it never shows). Returns `first`.
    template <class Page>
    Page* open(Page* first) {
        openFirst(first);
        return first;
    }

    // A screenshot of the whole window (see snap()).
    void snap(const QString& name) const;
    // The toast on screen in this window, or null; its text, or an empty text.
    common::Toast* toast() const;
    QString toastText() const;

    std::unique_ptr<QWidget> win;
    Navigator* root = nullptr;

  private:
    void openFirst(QWidget* first);
};

// A GuiWindow opened on `home` (by default an empty page named "home").
struct HomeWindow : GuiWindow {
    explicit HomeWindow(QSize size = kWindowSize, QWidget* home = nullptr);
    QWidget* home = nullptr;
};

namespace detail {
void failLookup(const char* type, const QObject* root, const QString& name, qsizetype found,
                const std::source_location& at);
}

// The one T named `name` below `root` (not `root` itself). When there is none, or more
// than one, the test fails at the caller's line with what was looked for, and the
// answer is null: check it (QVERIFY) before going through it.
template <class T>
T* child(const QObject* root, const QString& name,
         std::source_location at = std::source_location::current()) {
    const QList<T*> found = root ? root->findChildren<T*>(name) : QList<T*>();
    if (found.size() == 1) return found.front();
    detail::failLookup(T::staticMetaObject.className(), root, name, found.size(), at);
    return nullptr;
}

// The text of the one QLabel named `name` below `root`; empty (and the test failed)
// when there is no such label.
QString textOf(const QObject* root, const QString& name,
               std::source_location at = std::source_location::current());

// Clicks the one widget named `name` below `root` with the left button, at its centre.
// False (and the test failed) when there is no such widget.
bool click(const QObject* root, const QString& name,
           std::source_location at = std::source_location::current());

// Gives `field`'s editor the keyboard focus and types `text` into it; nothing when
// `field` is null (a lookup that failed has already failed the test).
void typeInto(TxtField* field, const QString& text);
void typeInto(QWidget* editor, const QString& text);

// Presses `key` on the widget that has the keyboard focus; false (and the test failed)
// when no widget has it.
bool pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = {},
              std::source_location at = std::source_location::current());

// How the repeats of a held key reach the program: each marked as a repeat, or as the X
// server's come through the toolkit on xcb: every event stamped with its moment, each
// repeat a release and a press of the same moment, and every third pair not marked (it
// came in two reads, so the toolkit did not see the press behind the release).
enum class Repeats { marked, asX };

// Holds `key` down as a person does: the first press (shortcuts included), then
// `repeats` auto-repeated release and press pairs, 30 ms apart (QKeyEvent with autorep set, sent
// through the application to the widget that has the focus at that moment, so a dialog
// the first press opened gets them), then the last release. False (and the test failed)
// when no widget has the focus.
bool holdKey(Qt::Key key, int repeats = 12, Qt::KeyboardModifiers modifiers = {},
             Repeats how = Repeats::marked, std::source_location at = std::source_location::current());

// The widgets that Tab gives the focus to, one press at a time from the focused one,
// until `last` has it (included) or after `limit` presses.
QList<QWidget*> tabWalk(const QWidget* last, int limit = 80);

// `root` and the controls below it that Tab can reach now (shown, enabled, taking Tab
// focus), in the order a person reads them: top to bottom, then left to right.
QList<QWidget*> readingOrder(QWidget* root);

// Each widget named for a failure message: its own object name and that of its nearest
// named ancestor ("value < qtyRow").
QStringList namesOf(const QList<QWidget*>& widgets);

// Spins the event loop until `f` has finished, at most `timeoutMs`; false when it has
// not by then. Use as QVERIFY(finished(app->save(...))).
template <class T>
[[nodiscard]] bool finished(const QFuture<T>& f, int timeoutMs = 5000) {
    return QTest::qWaitFor([&] { return f.isFinished(); }, timeoutMs);
}

// A screenshot of `w` as <TANKORA_SHOTS>/<name>.png once pending layouts have settled;
// nothing without TANKORA_SHOTS.
void snap(QWidget* w, const QString& name);

// The texts of the non-empty QLabels below `w` that a person would see, in tree order.
QStringList visibleLabelTexts(const QWidget* w);

// Whether `label` shows its text (too wide for it) as a person would want a cut text:
// the label is one line high, and in its grab the ink lies on one line, whole (not
// clipped at the top or bottom), with an ellipsis (dots on the baseline) as the last
// thing at its right. Says what failed with a warning.
[[nodiscard]] bool showsOneElidedLine(QLabel* label);

}  // namespace tankora::testing

Q_DECLARE_METATYPE(tankora::testing::Repeats)
