#pragma once
// First-run setup: the language, then either the shop's name, the owner's name and an
// optional phone to start working offline, or the way to log in to an online shop.
// Setup sets no PIN.
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace tankora {

class AppState;
class Button;
class PhoneField;
class SegmentedChoice;
class TxtField;

class SetupPage : public QWidget {
    Q_OBJECT
  public:
    explicit SetupPage(AppState* app, QWidget* parent = nullptr);

    // What the log-in choice does once the language is stored. By default it opens the
    // sync screen above this page while the page is still shown; the root view sets its
    // own, since storing a new language rebuilds the screen tree.
    void setOpenSync(std::function<void()> fn) { openSync_ = std::move(fn); }

    // The chosen language, "en" or "ur".
    QString chosenLang() const { return lang_; }
    void chooseLang(const QString& code);
    // Its controls are named langEnglish and langUrdu, shopField, ownerField and
    // phoneField, startButton and loginButton.

    QSize sizeHint() const override { return {1280, 800}; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    void start();
    void logIn();
    void retranslate();

    AppState* app_;
    QString lang_;
    std::function<void()> openSync_;
    bool busy_ = false;

    QLabel* sub_ = nullptr;
    QLabel* noAccount_ = nullptr;
    QLabel* onlineQ_ = nullptr;
    QLabel* offlineNote_ = nullptr;
    TxtField* shop_ = nullptr;
    TxtField* owner_ = nullptr;
    PhoneField* phone_ = nullptr;
    Button* start_ = nullptr;
    Button* login_ = nullptr;
    SegmentedChoice* langChoice_ = nullptr;
};

}  // namespace tankora
