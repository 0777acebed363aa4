/*
 * Builds the shared GUI test window: a hidden top-level widget whose only child is a root
 * Navigator, in the app's style, which open() shows and waits on. Lookups by object name go
 * through child(), which reports a missing or doubled object through failLookup at the caller's
 * source line and answers null. The helpers built on it then return false or empty instead of
 * crashing. Key helpers always address whichever widget has focus at that moment. snap() finishes
 * navigator transitions before shooting. showsOneElidedLine judges a label from its own pixels.
 */
#include "support/gui_test.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHash>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include "widgets/fields.h"
#include "widgets/nav.h"
#include "widgets/style.h"
#include "widgets/toast.h"

namespace tankora::testing {

void useAppStyle() {
    // A function-local flag, so later windows in the same test program skip style::apply.
    static bool applied = false;
    if (applied) return;
    applied = true;
    style::apply(*qApp);
}

GuiWindow::GuiWindow(QSize size) : win(std::make_unique<QWidget>()) {
    useAppStyle();
    win->resize(size);
    // Zero margins let the navigator fill the whole window; adding it to the layout parents it to
    // `win`, which therefore deletes it.
    auto* lay = new QVBoxLayout(win.get());
    lay->setContentsMargins(0, 0, 0, 0);
    root = new Navigator;
    lay->addWidget(root);
}

GuiWindow::~GuiWindow() = default;

void GuiWindow::openFirst(QWidget* first) {
    root->push(first);
    win->show();
    QApplication::setActiveWindow(win.get());
    (void)QTest::qWaitForWindowActive(win.get());
    // Activation may be refused on some platforms, so its result is ignored, but a window never
    // exposed fails the test here.
    QVERIFY2(QTest::qWaitForWindowExposed(win.get()), "the test window was never shown on the screen");
}

void GuiWindow::snap(const QString& name) const {
    testing::snap(win.get(), name);
}

common::Toast* GuiWindow::toast() const {
    return common::currentToast(win.get());
}

QString GuiWindow::toastText() const {
    common::Toast* t = toast();
    return t ? t->text() : QString();
}

HomeWindow::HomeWindow(QSize size, QWidget* page) : GuiWindow(size) {
    // With no page given, an empty widget named "home" is built, so lookups below `home` still
    // have a named root.
    if (!page) {
        page = new QWidget;
        page->setObjectName(QStringLiteral("home"));
    }
    home = open(page);
}

namespace detail {

// Builds the failure text from the root's class name plus its quoted object name, or "null". For
// example, found 2 gives "2 QLabel objects named "x" below QWidget "home", expected one". It
// reports through qFail at the caller's file and line, not this one.
void failLookup(const char* type, const QObject* root, const QString& name, qsizetype found,
                const std::source_location& at) {
    QString where = QStringLiteral("null");
    if (root) {
        where = QString::fromLatin1(root->metaObject()->className());
        if (!root->objectName().isEmpty()) where += QStringLiteral(" \"%1\"").arg(root->objectName());
    }
    const QString what =
        found == 0 ? QStringLiteral("no %1 named \"%2\" below %3").arg(QLatin1String(type), name, where)
                   : QStringLiteral("%1 %2 objects named \"%3\" below %4, expected one")
                         .arg(found)
                         .arg(QLatin1String(type), name, where);
    QTest::qFail(qPrintable(what), at.file_name(), int(at.line()));
}

}  // namespace detail

QString textOf(const QObject* root, const QString& name, std::source_location at) {
    auto* label = child<QLabel>(root, name, at);
    // child() has already failed the test, so a missing label only yields an empty text.
    return label ? label->text() : QString();
}

bool click(const QObject* root, const QString& name, std::source_location at) {
    auto* w = child<QWidget>(root, name, at);
    if (!w) return false;
    // QTest::mouseClick with no position clicks the widget's centre.
    QTest::mouseClick(w, Qt::LeftButton);
    return true;
}

void typeInto(QWidget* editor, const QString& text) {
    if (!editor) return;
    // Focus is given first, so the editor is the focus widget for anything that reads it during
    // typing.
    editor->setFocus();
    QTest::keyClicks(editor, text);
}

void typeInto(TxtField* field, const QString& text) {
    if (field) typeInto(field->editor(), text);
}

bool pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers, std::source_location at) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) {
        QTest::qFail("no widget has the keyboard focus", at.file_name(), int(at.line()));
        return false;
    }
    QTest::keyClick(focus, key, modifiers);
    return true;
}

bool holdKey(Qt::Key key, int repeats, Qt::KeyboardModifiers modifiers, Repeats how,
             std::source_location at) {
    // Focus is looked up again before every event, so a dialog opened by the first press receives
    // the repeats and the release.
    const auto focus = [&]() -> QWidget* {
        QWidget* w = QApplication::focusWidget();
        if (!w) QTest::qFail("no widget has the keyboard focus", at.file_name(), int(at.line()));
        return w;
    };
    // Only Return, Enter and Space carry text; other keys send an empty text.
    const QString text = key == Qt::Key_Return || key == Qt::Key_Enter ? QStringLiteral("\r")
                         : key == Qt::Key_Space                        ? QStringLiteral(" ")
                                                                       : QString();
    const bool asX = how == Repeats::asX;
    // The X server's clock, in milliseconds.
    quint64 now = 1000000;
    const auto send = [&](QEvent::Type type, bool repeat) {
        QWidget* w = focus();
        if (!w) return false;
        QKeyEvent k(type, key, modifiers, text, repeat);
        if (asX) k.setTimestamp(now);
        QApplication::sendEvent(w, &k);
        return true;
    };
    // In marked mode, the first press and the last release go through QTest; only the pairs are
    // built by hand with autorep set.
    if (asX) {
        if (!send(QEvent::KeyPress, false)) return false;
    } else {
        QWidget* w = focus();
        if (!w) return false;
        QTest::keyPress(w, key, modifiers);
    }
    for (int i = 0; i < repeats; ++i) {
        // About as often as a keyboard repeats, so what the first press started (a
        // question asked after a look at the records) comes up while the key is held.
        QTest::qWait(30);
        now += 30;
        // In asX mode, every pair with i % 3 == 1 is left unmarked: with 12 repeats, pairs 1, 4, 7
        // and 10, so 4 of 12.
        const bool marked = !asX || i % 3 != 1;
        if (!send(QEvent::KeyRelease, marked) || !send(QEvent::KeyPress, marked)) return false;
    }
    // Work queued by the repeats runs before the final release, so handlers see the key still
    // held.
    QCoreApplication::processEvents();
    now += 30;
    if (asX) {
        if (!send(QEvent::KeyRelease, false)) return false;
    } else {
        QWidget* w = focus();
        if (!w) return false;
        QTest::keyRelease(w, key, modifiers);
    }
    QCoreApplication::processEvents();
    return true;
}

QList<QWidget*> tabWalk(const QWidget* last, int limit) {
    QList<QWidget*> out;
    // Stops when `last` gains focus, after `limit` presses, or when nothing has focus. If `last`
    // already has focus, the list is empty.
    for (int i = 0; i < limit && QApplication::focusWidget() != last; ++i) {
        if (!pressKey(Qt::Key_Tab)) break;
        out << QApplication::focusWidget();
    }
    return out;
}

QList<QWidget*> readingOrder(QWidget* root) {
    QList<QWidget*> out;
    if (!root) return out;
    const auto reachable = [](const QWidget* w) {
        // A widget with a focus proxy is skipped because Tab lands on the proxy, which is listed
        // on its own if reachable.
        return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
    };
    if (reachable(root)) out << root;
    for (QWidget* w : root->findChildren<QWidget*>())
        if (reachable(w)) out << w;
    QWidget* top = root->window();
    // Positions are compared in top-window coordinates, y first. A 1-pixel lower neighbour
    // therefore comes after a widget further right. stable_sort keeps tree order for widgets at
    // the same point.
    std::stable_sort(out.begin(), out.end(), [top](const QWidget* a, const QWidget* b) {
        const QPoint pa = a->mapTo(top, QPoint(0, 0));
        const QPoint pb = b->mapTo(top, QPoint(0, 0));
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return out;
}

QStringList namesOf(const QList<QWidget*>& widgets) {
    QStringList out;
    for (const QWidget* w : widgets) {
        QStringList parts;
        // Walks up from the widget and keeps at most two non-empty names. An unnamed widget thus
        // shows its named ancestors, and one with none shows an empty string.
        for (const QWidget* p = w; p && parts.size() < 2; p = p->parentWidget())
            if (!p->objectName().isEmpty()) parts << p->objectName();
        out << parts.join(QStringLiteral(" < "));
    }
    return out;
}

void snap(QWidget* w, const QString& name) {
    // The settled look, not a page's leaving picture half faded.
    if (w) {
        QWidget* top = w->window();
        // The window itself may be a Navigator, and findChildren does not include it, so it is
        // finished separately.
        if (auto* n = qobject_cast<Navigator*>(top)) n->finishTransition();
        for (Navigator* n : top->findChildren<Navigator*>()) n->finishTransition();
    }
    // The short wait lets pending layout and paint events run. A null `w` still reaches shot().
    QTest::qWait(30);
    shot(w, name);
}

QStringList visibleLabelTexts(const QWidget* w) {
    QStringList out;
    for (QLabel* l : w->findChildren<QLabel*>())
        if (!l->text().isEmpty() && l->isVisibleTo(w)) out << l->text();
    return out;
}

bool showsOneElidedLine(QLabel* label) {
    if (!label) return false;
    const QFontMetrics fm(label->font());
    const int width = label->contentsRect().width();
    // A text that fits would not be elided, so nothing can be judged.
    if (fm.horizontalAdvance(label->text()) <= width) {
        qWarning("the label's text fits in its %d pixels: nothing to cut", width);
        return false;
    }
    // Two line spacings of height could show a wrapped second line instead of an ellipsis.
    if (label->height() >= 2 * fm.lineSpacing()) {
        qWarning("the label is %d high: more than one line of %d", label->height(), fm.lineSpacing());
        return false;
    }
    const QImage shot = label->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The ground is the colour most pixels have; ink is what clearly differs from it.
    QHash<QRgb, int> counts;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) ++counts[shot.pixel(x, y)];
    QRgb ground = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(ground, -1)) ground = it.key();
    const auto ink = [&](int x, int y) {
        // A pixel is ink when its summed difference from the ground over all four channels exceeds
        // 160.
        const QRgb c = shot.pixel(x, y);
        return std::abs(qRed(c) - qRed(ground)) + std::abs(qGreen(c) - qGreen(ground)) +
                   std::abs(qBlue(c) - qBlue(ground)) + std::abs(qAlpha(c) - qAlpha(ground)) >
               160;
    };
    int top = shot.height(), bottom = -1, right = -1;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (ink(x, y)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                right = std::max(right, x);
            }
    if (bottom < 0) {
        qWarning("nothing is painted");
        return false;
    }
    // Ink on the first or last row means glyphs were clipped; ink taller than the font's height
    // means more than one line.
    if (top == 0 || bottom == shot.height() - 1 || bottom - top + 1 > fm.height()) {
        qWarning("the ink spans rows %d to %d of %d: not one whole line of %d", top, bottom, shot.height(),
                 fm.height());
        return false;
    }
    // The ellipsis' last dot: ink only low in the line, where no letter ends.
    const int dot = std::max(1, fm.horizontalAdvance(QChar(0x2026)) / 3);
    int dotTop = shot.height();
    for (int x = std::max(0, right - dot); x <= right; ++x)
        for (int y = 0; y < shot.height(); ++y)
            if (ink(x, y)) dotTop = std::min(dotTop, y);
    // Letters reach up into the upper half of the cap height; dots stay below it.
    if (dotTop <= top + fm.capHeight() / 2) {
        qWarning("the last thing painted reaches row %d, high in the line (%d to %d): no ellipsis", dotTop,
                 top, bottom);
        return false;
    }
    return true;
}

}  // namespace tankora::testing
