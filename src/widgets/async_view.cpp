/*
 * Implements the loader view as a three-page stack: a spinner, an error text and the content.
 * Loads start from checkBus(), when the bus version changes, or from setReloadKey(), when the key
 * changes. Each load gets a ticket from serial_, and the subclass reports back through succeeded()
 * or failed() only while its ticket is still current. The bus is found lazily: first one set
 * directly, then one published on an ancestor, then the process-wide default.
 */
#include "widgets/async_view.h"

#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "core/theme.h"
#include "widgets/nav.h"
#include "widgets/page_chrome.h"
#include "widgets/paint_util.h"

namespace tankora {
namespace {
// A weak pointer, so a destroyed default bus reads as null instead of dangling.
QPointer<DataBus> g_defaultBus;
const char* const kBusProperty = "tankoraDataBus";
const char* const kKeepProperty = "tankoraAsyncKeep";
}  // namespace

AsyncViewBase::AsyncViewBase(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("asyncView"));
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);

    spinnerPage_ = new QWidget;
    auto* sl = new QVBoxLayout(spinnerPage_);
    sl->addStretch();
    sl->addWidget(new Spinner, 0, Qt::AlignCenter);
    sl->addStretch();
    stack_->addWidget(spinnerPage_);

    auto* errorPage = new QWidget;
    auto* el = new QVBoxLayout(errorPage);
    el->setContentsMargins(24, 24, 24, 24);
    errorLabel_ = new QLabel;
    errorLabel_->setObjectName(QStringLiteral("loadError"));
    errorLabel_->setTextFormat(Qt::PlainText);
    errorLabel_->setWordWrap(true);
    errorLabel_->setAlignment(Qt::AlignCenter);
    errorLabel_->setFont(paint::font(13.5, QFont::Normal));
    paint::textColor(errorLabel_, theme::color(theme::ink));
    el->addWidget(errorLabel_);
    stack_->addWidget(errorPage);

    contentPage_ = new QWidget;
    auto* cl = new QVBoxLayout(contentPage_);
    cl->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(contentPage_);
    // The spinner is the first page shown, and it stays until a first outcome arrives.
    stack_->setCurrentWidget(spinnerPage_);

    // The first load waits until the screen has finished setting the view up (its
    // reload key, its bus), so one load serves the first configuration.
    QMetaObject::invokeMethod(this, &AsyncViewBase::checkBus, Qt::QueuedConnection);
}

QWidget* AsyncViewBase::keep(QWidget* content) {
    if (content) content->setProperty(kKeepProperty, true);
    return content;
}

void AsyncViewBase::setDefaultBus(DataBus* bus) {
    g_defaultBus = bus;
}

void AsyncViewBase::publishBus(QWidget* root, DataBus* bus) {
    if (root) root->setProperty(kBusProperty, QVariant::fromValue<QObject*>(bus));
}

void AsyncViewBase::setBus(DataBus* bus) {
    // Setting a bus directly marks it resolved, so resolveBus() never replaces it with an
    // ancestor's or the default bus.
    if (bus_) disconnect(bus_, nullptr, this, nullptr);
    bus_ = bus;
    busResolved_ = true;
    if (bus_) connect(bus_, &DataBus::changed, this, &AsyncViewBase::checkBus);
    // If the new bus's version equals the version already seen, no load starts.
    if (started_) checkBus();
}

DataBus* AsyncViewBase::resolveBus() {
    if (!busResolved_) {
        busResolved_ = true;
        // The walk stops at the nearest ancestor that published a bus.
        for (QWidget* w = parentWidget(); w && !bus_; w = w->parentWidget())
            bus_ = qobject_cast<DataBus*>(w->property(kBusProperty).value<QObject*>());
        if (!bus_) bus_ = g_defaultBus;
        if (bus_) connect(bus_, &DataBus::changed, this, &AsyncViewBase::checkBus);
    }
    return bus_;
}

void AsyncViewBase::checkBus() {
    started_ = true;
    DataBus* bus = resolveBus();
    // With no bus the version is 0. Because seenVersion_ starts at -1, the first checkBus always
    // loads, and later calls do not load again while the version stays at 0.
    const qint64 v = bus ? bus->version() : 0;
    if (v == seenVersion_) return;
    seenVersion_ = v;
    startLoad();
}

void AsyncViewBase::setReloadKey(const QVariant& key) {
    // Before the first checkBus, the key is only stored, so the queued first load already uses it.
    if (key == key_) return;
    key_ = key;
    if (started_) startLoad();
}

void AsyncViewBase::startLoad() {
    // Every start raises serial_. A load still running with ticket 3 fails current() once ticket 4
    // exists, so its outcome is dropped.
    const int ticket = ++serial_;
    emit loadStarted(ticket);
    runLoad(ticket);
}

AsyncViewBase::Showing AsyncViewBase::showing() const {
    if (loaded_) return Showing::content;
    // loaded_ is never cleared, so a failure after any success still reports content.
    return error_.isEmpty() ? Showing::spinner : Showing::error;
}

void AsyncViewBase::succeeded(QWidget* content) {
    loaded_ = true;
    error_.clear();
    // If the builder returns the same widget it refreshed in place, the widget is neither re-added
    // nor deleted.
    if (content != content_) {
        if (content_) {
            // A kept widget may come back with a later result (a list's table beside its
            // empty state), and its builder still holds it: hide it, never delete it.
            if (content_->property(kKeepProperty).toBool()) {
                content_->hide();
            } else {
                content_->deleteLater();
            }
        }
        content_ = content;
        if (content_) {
            if (content_->parentWidget() != contentPage_) contentPage_->layout()->addWidget(content_);
            content_->show();
        }
    }
    stack_->setCurrentWidget(contentPage_);
    // A slot connected to applied may delete this view, so firstOutcome runs only if the view
    // still exists.
    const QPointer<AsyncViewBase> self(this);
    emit applied();
    if (self) firstOutcome();
}

void AsyncViewBase::holdKeysUntilLoaded() {
    // Has an effect only before the first outcome; after it, keys are not held again.
    if (!outcome_) nav::setReady(this, false);
}

void AsyncViewBase::firstOutcome() {
    if (outcome_) return;
    outcome_ = true;
    nav::setReady(this, true);
}

void AsyncViewBase::failed(const QString& text) {
    error_ = text;
    // After content has loaded once, a failure only records error_, and the content stays visible.
    if (!loaded_) {
        errorLabel_->setText(text);
        // Index 1 is the error page, the second page added in the constructor.
        stack_->setCurrentIndex(1);
    }
    const QPointer<AsyncViewBase> self(this);
    emit applied();
    if (self) firstOutcome();
}

}  // namespace tankora
