#include "widgets/list_view.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "core/strings.h"
#include "core/theme.h"
#include "widgets/button.h"
#include "widgets/cards.h"
#include "widgets/click.h"
#include "widgets/debouncer.h"
#include "widgets/fields.h"
#include "widgets/text_label.h"

namespace tankora {
namespace {

class Band : public QWidget {
  public:
    explicit Band(QRgb color) : color_(color) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromRgba(color_));
    }

  private:
    QRgb color_;
};

}  // namespace

ListViewBase::ListViewBase(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("listView"));
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(0, 0, 0, 0);
    outer_->setSpacing(0);

    toolbar_ = new Band(theme::white);
    toolbar_->setObjectName(QStringLiteral("listToolbar"));
    toolbarRows_ = new QVBoxLayout(toolbar_);
    toolbarRows_->setContentsMargins(12, 12, 12, 10);
    toolbarRows_->setSpacing(10);
    toolbar_->hide();
    outer_->addWidget(toolbar_);
    divider_ = new Band(theme::line);
    divider_->setFixedHeight(1);
    divider_->hide();
    outer_->addWidget(divider_);

    // Owned by the list until the loader view shows it (a list closed before its first
    // load ends must not leak it).
    content_ = new QWidget(this);
    content_->hide();
    content_->setObjectName(QStringLiteral("listBody"));
    AsyncViewBase::keep(content_);
    auto* cl = new QVBoxLayout(content_);
    cl->setContentsMargins(0, 0, 0, 0);
    body_ = new QStackedWidget;
    cl->addWidget(body_);
    tablePage_ = new QWidget;
    auto* tl = new QVBoxLayout(tablePage_);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(0);
    common::LabelOptions no;
    no.align = Qt::AlignHCenter;
    note_ = common::label(QString(), theme::bodySmall, no);
    note_->setObjectName(QStringLiteral("listCutNote"));
    note_->setContentsMargins(12, 8, 12, 10);
    note_->hide();
    tl->addWidget(note_);
    body_->addWidget(tablePage_);
    emptyPage_ = new QWidget;
    auto* el = new QVBoxLayout(emptyPage_);
    el->setContentsMargins(0, 0, 0, 0);
    body_->addWidget(emptyPage_);
}

void ListViewBase::setTable(DeskTableBase* table) {
    tableBase_ = table;
    auto* tl = static_cast<QVBoxLayout*>(tablePage_->layout());
    tl->insertWidget(0, table, 1);
}

void ListViewBase::setView(AsyncViewBase* view) {
    view_ = view;
    outer_->addWidget(view, 1);
}

SearchBox* ListViewBase::addSearch(const QString& hint, int debounceMs) {
    auto* box = new SearchBox(hint);
    box->setObjectName(QStringLiteral("listSearch"));
    useSearch(box, debounceMs);
    toolbarRows_->insertWidget(0, box);
    toolbar_->show();
    divider_->show();
    return box;
}

void ListViewBase::useSearch(SearchBox* box, int debounceMs) {
    search_ = box;
    // A box placed by the screen may go before the list does.
    searchAlive_ = box;
    searchEdit_ = box->lineEdit();
    debouncer_ = new Debouncer(
        debounceMs,
        [this] {
            if (searchAlive_) searchChanged(search_->text().trimmed());
        },
        this);
    connect(search_, &SearchBox::changed, this, [this] { debouncer_->poke(); });
    // Enter in the search box does not wait for the pause.
    connect(search_->lineEdit(), &QLineEdit::returnPressed, this, [this] { debouncer_->flush(); });
    // Down from the search box goes on to the rows, the first one current.
    search_->lineEdit()->installEventFilter(this);
}

bool ListViewBase::eventFilter(QObject* o, QEvent* e) {
    // Compared by address only: the box may be half destroyed when its editor's last
    // events pass through here.
    if (o == searchEdit_ && searchAlive_ && e->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(e)->key() == Qt::Key_Down && tableBase_ && showsTable() &&
        tableBase_->rowCount() > 0) {
        tableBase_->view()->setFocus(Qt::TabFocusReason);
        if (tableBase_->currentRow() < 0) tableBase_->setCurrentRow(0);
        return true;
    }
    return QWidget::eventFilter(o, e);
}

QHBoxLayout* ListViewBase::toolRow() {
    if (!toolRow_) {
        // Filters from the left, tools from the right, the free width between them.
        toolRow_ = new QHBoxLayout;
        toolRow_->setSpacing(8);
        toolRow_->addStretch(1);
        toolbarRows_->addLayout(toolRow_);
    }
    toolbar_->show();
    divider_->show();
    return toolRow_;
}

void ListViewBase::addFilter(QWidget* chips) {
    toolRow()->insertWidget(0, chips, 0);
}

void ListViewBase::addTool(QWidget* tool) {
    toolRow()->addWidget(tool, 0);
}

void ListViewBase::addBand(QWidget* band) {
    const int at = view_ ? outer_->indexOf(view_) : outer_->count();
    outer_->insertWidget(at, band);
}

QWidget* ListViewBase::emptyStateWidget() const {
    return empty_;
}

bool ListViewBase::showsTable() const {
    return body_->currentWidget() == tablePage_;
}

void ListViewBase::showCount(int count, const EmptySpec& spec) {
    if (count > 0) {
        body_->setCurrentWidget(tablePage_);
        if (spec.button) spec.button->deleteLater();
    } else {
        // The empty state is passive: a new one for each empty result whose text changed.
        const QString key = QString::number(spec.icon) + QLatin1Char('|') + spec.text;
        if (!empty_ || key != emptyKey_ || spec.button) {
            delete empty_;
            empty_ = new EmptyState(spec.icon, spec.text, spec.button);
            emptyPage_->layout()->addWidget(empty_);
            emptyKey_ = key;
        }
        body_->setCurrentWidget(emptyPage_);
    }
    const bool cut = count >= limit_;
    note_->setVisible(cut);
    if (cut) note_->setText(strings::t(noteKey_, {{"n", QString::number(count)}}));
    if (more_) more_->setVisible(cut);
    emit rowsShown(count);
}

QAbstractButton* ListViewBase::addMore(std::function<void()> onMore) {
    if (!more_) {
        auto* b = new Button(Button::Kind::outlined, strings::t("show_more"), icons::expand_more);
        b->setObjectName(QStringLiteral("showMoreButton"));
        b->hide();
        static_cast<QVBoxLayout*>(note_->parentWidget()->layout())->addWidget(b, 0, Qt::AlignHCenter);
        note_->parentWidget()->layout()->setContentsMargins(0, 0, 0, 12);
        more_ = b;
    }
    // No callback: the caller connects the button itself (it needs the button first).
    if (onMore) common::onClick(more_, this, std::move(onMore));
    return more_;
}

void ListViewBase::showMore(int count, bool full, const EmptySpec& empty) {
    // A reload (any change of the shop's records) reads as many rows as are shown now;
    // after the list's last page one more, so the list stays uncut until a new row comes.
    limit_ = full ? count : count + 1;
    showCount(count, empty);
}

}  // namespace tankora
