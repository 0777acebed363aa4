#include "support/gui_test.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include "widgets/fields.h"
#include "widgets/nav.h"
#include "widgets/style.h"
#include "widgets/toast.h"

namespace tankora::testing {

void useAppStyle() {
    static bool applied = false;
    if (applied) return;
    applied = true;
    style::apply(*qApp);
}

GuiWindow::GuiWindow(QSize size) : win(std::make_unique<QWidget>()) {
    useAppStyle();
    win->resize(size);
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
    if (!page) {
        page = new QWidget;
        page->setObjectName(QStringLiteral("home"));
    }
    home = open(page);
}

namespace detail {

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
    return label ? label->text() : QString();
}

bool click(const QObject* root, const QString& name, std::source_location at) {
    auto* w = child<QWidget>(root, name, at);
    if (!w) return false;
    QTest::mouseClick(w, Qt::LeftButton);
    return true;
}

void typeInto(QWidget* editor, const QString& text) {
    if (!editor) return;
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

void snap(QWidget* w, const QString& name) {
    // The settled look, not a page's leaving picture half faded.
    if (w) {
        QWidget* top = w->window();
        if (auto* n = qobject_cast<Navigator*>(top)) n->finishTransition();
        for (Navigator* n : top->findChildren<Navigator*>()) n->finishTransition();
    }
    QTest::qWait(30);
    shot(w, name);
}

QStringList visibleLabelTexts(const QWidget* w) {
    QStringList out;
    for (QLabel* l : w->findChildren<QLabel*>())
        if (!l->text().isEmpty() && l->isVisibleTo(w)) out << l->text();
    return out;
}

}  // namespace tankora::testing
