#pragma once
// The main window of a shop that has finished setup and is not locked: a dark sidebar
// of ten sections, a white top bar with the new-sale button, and a content area with
// its own navigator, in which every section page and everything opened from one
// lives. F2 opens a new sale from anywhere inside the shell (not from a dialog, the
// lock or a screen over the whole window, which lie outside it).
#include <QDate>
#include <QAbstractButton>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

#include "widgets/icons.h"
#include "widgets/nav.h"

class QLabel;
class QStackedWidget;
class QVBoxLayout;
class QScrollArea;

namespace tankora {

class AppState;
class Navigator;

namespace desktop_shell {

// One sidebar section.
struct Section {
    QString key;  // "home", "customers", ...
    icons::Icon icon;
    const char* labelKey;            // the sidebar label, looked up when shown
    QString group;                   // "inventory", "more" or empty
    bool managerOnly;                // shown, and opened, only while the role may manage
    std::function<QWidget*()> page;  // builds the section's page afresh
};

// The ten sections in sidebar order.
const std::vector<Section>& sections();

// The keys of the sections a user sees: every one while `canManage`, else those not
// kept for managers.
QStringList visibleKeys(bool canManage);

// The language toggle's label: the current language's name (fixed texts).
QString languageName(const QString& lang);

// The frame of an embedded section page: a title bar (the title, no back arrow, the
// header buttons at its right end), and under it the page clipped to rounded corners.
class TabPage : public QWidget {
    Q_OBJECT
  public:
    struct HeaderButton {
        icons::Icon icon;
        const char* labelKey;
        // Called with the button itself, which lies inside the content navigator.
        std::function<void(QWidget*)> action;
    };
    TabPage(const char* titleKey, QWidget* page, std::vector<HeaderButton> buttons = {},
            QWidget* parent = nullptr);
    QString title() const { return title_; }
    QWidget* page() const { return page_; }

  private:
    QString title_;
    QWidget* page_;
};

// The product's name at the top of the sidebar: "Tank" white and "ora" orange, 18 px
// of the black weight, painted as two runs.
class WordMark : public QWidget {
  public:
    explicit WordMark(QWidget* parent = nullptr);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QFont font_;
};

}  // namespace desktop_shell

class DesktopShell : public QWidget {
    Q_OBJECT
  public:
    explicit DesktopShell(AppState* app, QWidget* parent = nullptr);
    ~DesktopShell() override;

    // The key of the current section.
    QString current() const { return current_; }
    Navigator* contentNavigator() const { return content_; }
    // The section keys shown in the sidebar, in order.
    QStringList visibleSections() const;

    // Opens a section: the same one again goes back to its first page; another one
    // replaces the whole content stack at once, without asking any guard. A section
    // kept for managers is refused (error toast) while the role may not manage.
    void open(const QString& key);
    // Pushes a new-sale screen onto the content area (each call another one).
    void newSale();

    // The sidebar row of a section key (also "help" and "lock"), and the texts shown.
    // The language toggle is named languageToggle, the new-sale button newSaleButton.
    QAbstractButton* navRow(const QString& key) const;
    QStringList groupCaptions() const;
    QString shopText() const;
    QString initials() const;

    QSize sizeHint() const override { return {1280, 800}; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

  private:
    const desktop_shell::Section* section(const QString& key) const;
    void refresh();
    void rebuildSidebar();
    void refreshTopBar();
    void toggleLanguage();
    void showHelp();
    void lockNow();
    // The download panel until a download join has brought the whole shop (with why the
    // last run stopped, and Try again, when it did), else the content.
    void showDownload();
    // A toast once a day, at the first sync that finds this computer's clock far off the
    // service's.
    void warnClock();

    AppState* app_;
    QString current_ = QStringLiteral("home");
    Navigator* content_ = nullptr;
    QStackedWidget* areaStack_ = nullptr;
    QWidget* downloadPanel_ = nullptr;
    QLabel* downloadText_ = nullptr;
    QWidget* downloadSpinner_ = nullptr;
    QLabel* downloadReason_ = nullptr;
    QWidget* downloadRetry_ = nullptr;
    // The content's control that had the focus when the panel came over it, and where
    // hiding the content put the focus then (no choice of the user's).
    Navigator::FocusNote beforeDownload_;
    QPointer<QWidget> movedByDownload_;
    QDate clockWarnedOn_;

    QLabel* brandShop_ = nullptr;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    std::vector<std::pair<QString, QAbstractButton*>> navRows_;
    QStringList captions_;
    QAbstractButton* langToggle_ = nullptr;

    QLabel* topShop_ = nullptr;
    QLabel* topDate_ = nullptr;
    QWidget* avatar_ = nullptr;
    QAbstractButton* newSale_ = nullptr;
    bool focusedOnce_ = false;
};

}  // namespace tankora
