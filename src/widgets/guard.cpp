#include "widgets/guard.h"

#include <QApplication>
#include <QWidget>

#include <stdexcept>

#include "core/strings.h"
#include "widgets/toast.h"

namespace tankora::common {

QString failureText(std::exception_ptr e) {
    try {
        if (e) std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return QString::fromUtf8(ex.what());
    } catch (...) {
    }
    return strings::t("unknown_error");
}

void reportFailure(QObject* ctx, std::exception_ptr e) {
    const QString text = failureText(e);
    qWarning("%s", qUtf8Printable(text));
    QWidget* w = qobject_cast<QWidget*>(ctx);
    if (!w) w = QApplication::activeWindow();
    if (w) showToast(w, text, true);
}

void throwCancelled() {
    throw std::runtime_error(strings::t("unknown_error").toStdString());
}

}  // namespace tankora::common
